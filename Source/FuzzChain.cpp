// All signal arithmetic is single precision with the standard float exp, tanh
// and pow, in the order written here: the sound is defined to the bit by it.
#include "FuzzChain.h"

#include <cmath>

namespace kv7
{

namespace
{
constexpr float twoPi = 6.283185307179586f;

constexpr float smoothingTimeSeconds = 0.005f;
constexpr float inputHighPassHz = 90.0f;
constexpr float interstageHighPassHz = 160.0f;
constexpr float toneLowPassHz = 450.0f;
constexpr float toneHighPassHz = 3200.0f;

constexpr float sustainCurveExponent = 1.5f;
constexpr float firstStageGainSlope = 7.0f;
constexpr float secondStageGainSlope = 11.0f;
constexpr float secondStageBias = 0.1f;
constexpr float makeUpSlope = 0.55f;
constexpr float outputTrim = 1.55f;
constexpr float volumeScale = 1.8f;

float highPassCoefficient (float rate, float cutoffHz) noexcept
{
    return rate / (rate + twoPi * cutoffHz);
}

// One-pole high-pass: c * (previous output + input - previous input).
float highPass (float x, float c, float& lastIn, float& lastOut) noexcept
{
    const auto y = c * ((lastOut + x) - lastIn);
    lastIn = x;
    lastOut = y;
    return y;
}
} // namespace

void ChannelState::clearFilterMemories() noexcept
{
    inHpLastIn = inHpLastOut = 0.0f;
    midHpLastIn = midHpLastOut = 0.0f;
    toneLowPass = 0.0f;
    toneHpLastIn = toneHpLastOut = 0.0f;
}

ChainCoefficients ChainCoefficients::forHostRate (double hostSampleRate) noexcept
{
    const auto rate = static_cast<float> (hostSampleRate * 2.0);

    ChainCoefficients c{};
    c.smoothingStep = 1.0f - std::exp (-1.0f / (smoothingTimeSeconds * rate));
    c.bias = std::tanh (secondStageBias);
    c.inputHighPass = highPassCoefficient (rate, inputHighPassHz);
    c.interstageHighPass = highPassCoefficient (rate, interstageHighPassHz);
    c.toneLowPassStep = 1.0f - std::exp (-(twoPi * toneLowPassHz) / rate);
    c.toneHighPass = highPassCoefficient (rate, toneHighPassHz);
    return c;
}

float softLimit (float y) noexcept
{
    const auto magnitude = std::abs (y);

    if (magnitude <= limiterThreshold)
        return y;

    const auto limited = limiterThreshold
                         + limiterKneeWidth * std::tanh ((magnitude - limiterThreshold) / limiterKneeWidth);
    return std::copysign (limited, y);
}

void processChannel (float* samples, int numSamples, ChannelState& st, const ChainCoefficients& c, ChainTargets targets) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = samples[i];

        st.sustainSmoothed = st.sustainSmoothed + (targets.sustain - st.sustainSmoothed) * c.smoothingStep;
        st.toneSmoothed = st.toneSmoothed + (targets.tone - st.toneSmoothed) * c.smoothingStep;
        const auto s = st.sustainSmoothed;
        const auto t = st.toneSmoothed;

        const auto h1 = highPass (x, c.inputHighPass, st.inHpLastIn, st.inHpLastOut);

        // One drive curve feeds both stages.
        const auto p = std::pow (s, sustainCurveExponent);
        const auto d1 = std::tanh ((1.0f + firstStageGainSlope * p) * h1);

        const auto h2 = highPass (d1, c.interstageHighPass, st.midHpLastIn, st.midHpLastOut);

        // The bias makes the stage asymmetric; subtracting its tanh keeps
        // silence silent.
        const auto d2 = std::tanh ((1.0f + secondStageGainSlope * p) * h2 + secondStageBias) - c.bias;

        st.toneLowPass = st.toneLowPass + (d2 - st.toneLowPass) * c.toneLowPassStep;
        const auto l = st.toneLowPass;
        const auto h3 = highPass (d2, c.toneHighPass, st.toneHpLastIn, st.toneHpLastOut);

        st.volumeSmoothed = st.volumeSmoothed + (targets.volume - st.volumeSmoothed) * c.smoothingStep;
        const auto v = st.volumeSmoothed;

        const auto m = t * h3 + (1.0f - t) * l;

        // More sustain means more level from the stages, so the make-up gain
        // falls as sustain rises; volume is a square law.
        const auto y = (m * outputTrim * (1.0f / (1.0f + makeUpSlope * s))) * (v * v * volumeScale);

        samples[i] = softLimit (y);
    }
}

} // namespace kv7
