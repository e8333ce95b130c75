// All signal arithmetic is single precision with the standard float exp, tanh
// and pow, in the order written here: the sound is defined to the bit by it.
#include "FuzzChain.h"

#include <algorithm>
#include <cmath>
#include <functional>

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

float highPassCoefficient (float rate, float cutoffHz) noexcept { return rate / (rate + twoPi * cutoffHz); }

// One-pole high-pass: c * (previous output + input - previous input).
float highPass (float x, float c, float& lastIn, float& lastOut) noexcept
{
    const auto y = c * ((lastOut + x) - lastIn);
    lastIn = x;
    lastOut = y;
    return y;
}

// One step of a one-pole smoother (the controls' and the tone's low-pass).
float smoothedStep (float value, float target, float step) noexcept { return value + (target - value) * step; }

// The chain's formulas, each used by the chunk whose controls move and by the
// one whose controls have settled.
float driveFor (float sustain) noexcept { return std::pow (sustain, sustainCurveExponent); }
float stageGain (float slope, float drive) noexcept { return 1.0f + slope * drive; }

// The bias makes the second stage asymmetric; subtracting its tanh keeps
// silence silent.
float secondStage (float x, float gain, float tanhOfBias) noexcept
{
    return std::tanh (gain * x + secondStageBias) - tanhOfBias;
}

// More sustain means more level from the stages, so the make-up gain falls
// as sustain rises; volume is a square law.
float makeUpGainFor (float sustain) noexcept { return 1.0f / (1.0f + makeUpSlope * sustain); }
float volumeGainFor (float volume) noexcept { return volume * volume * volumeScale; }

// The tone blend of the fuzzed sample, then the volume stage.
float toneAndVolume (float fuzzed,
                     float toneKnob,
                     float darkShare,
                     float makeUpGain,
                     float volumeGain,
                     ChannelState& m,
                     const ChainCoefficients& c) noexcept
{
    m.toneLowPass = smoothedStep (m.toneLowPass, fuzzed, c.toneLowPassStep);
    const auto bright = highPass (fuzzed, c.toneHighPass, m.toneHpLastIn, m.toneHpLastOut);
    const auto blend = toneKnob * bright + darkShare * m.toneLowPass;
    return (blend * outputTrim * makeUpGain) * volumeGain;
}
} // namespace

void ChannelState::clearFilterMemories() noexcept
{
    inHpLastIn = inHpLastOut = 0.0f;
    midHpLastIn = midHpLastOut = 0.0f;
    toneLowPass = 0.0f;
    toneHpLastIn = toneHpLastOut = 0.0f;
}

void ChannelState::startControlsAt (KnobValues knobs) noexcept
{
    sustainSmoothed = knobs.sustain;
    toneSmoothed = knobs.tone;
    volumeSmoothed = knobs.volume;
}

ChainCoefficients ChainCoefficients::forHostRate (double hostSampleRate) noexcept
{
    const auto rate = static_cast<float> (hostSampleRate * oversamplingFactor);

    ChainCoefficients c{};
    c.smoothingStep = 1.0f - std::exp (-1.0f / (smoothingTimeSeconds * rate));
    c.tanhOfBias = std::tanh (secondStageBias);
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

    const auto limited =
        limiterThreshold + limiterKneeWidth * std::tanh ((magnitude - limiterThreshold) / limiterKneeWidth);
    return std::copysign (limited, y);
}

namespace
{
// The chain works through the oversampled block in chunks small enough for
// its scratch arrays to live on the stack and in the first-level cache.
constexpr int chunkSize = 64;

// Whether a step of the smoothing leaves every control of every channel as it
// is. From then on it does so at every sample: the controls are constants
// until the knobs move.
template <int numChannels>
bool controlsHaveSettled (const ChannelState* mem, const ChainCoefficients& c, ChainTargets targets) noexcept
{
    const auto stays = [&c] (float smoothed, float target)
    { return std::equal_to<float>() (smoothedStep (smoothed, target, c.smoothingStep), smoothed); };

    for (int ch = 0; ch < numChannels; ++ch)
        if (! stays (mem[ch].sustainSmoothed, targets.sustain) || ! stays (mem[ch].toneSmoothed, targets.tone)
            || ! stays (mem[ch].volumeSmoothed, targets.volume))
            return false;

    return true;
}

// The chunk with settled controls, most of the pedal's time: every
// subexpression of the chain that depends on the controls alone is computed
// once, in the same order and precision as the per-sample chain does, so
// every sample comes out to the same bits.
void processSettledChannel (float* x, int n, ChannelState& state, const ChainCoefficients& coefficients) noexcept
{
    // Copies, which the compiler keeps in registers: fields behind a
    // reference it would load and store at every sample, as the samples it
    // writes might alias them.
    auto m = state;
    const auto c = coefficients;

    const auto drive = driveFor (m.sustainSmoothed);
    const auto firstStageGain = stageGain (firstStageGainSlope, drive);
    const auto secondStageGain = stageGain (secondStageGainSlope, drive);
    const auto toneKnob = m.toneSmoothed;
    const auto darkShare = 1.0f - toneKnob;
    const auto makeUpGain = makeUpGainFor (m.sustainSmoothed);
    const auto volumeGain = volumeGainFor (m.volumeSmoothed);

    for (int i = 0; i < n; ++i)
        x[i] = highPass (x[i], c.inputHighPass, m.inHpLastIn, m.inHpLastOut);

    for (int i = 0; i < n; ++i)
        x[i] = std::tanh (firstStageGain * x[i]);

    for (int i = 0; i < n; ++i)
        x[i] = highPass (x[i], c.interstageHighPass, m.midHpLastIn, m.midHpLastOut);

    for (int i = 0; i < n; ++i)
        x[i] = secondStage (x[i], secondStageGain, c.tanhOfBias);

    for (int i = 0; i < n; ++i)
        x[i] = toneAndVolume (x[i], toneKnob, darkShare, makeUpGain, volumeGain, m, c);

    for (int i = 0; i < n; ++i)
        x[i] = softLimit (x[i]);

    state = m;
}

// Every sample goes through exactly the arithmetic of the per-sample chain,
// but stage by stage across a chunk: the recursive filters and smoothers run
// as tight loops, and the pow and tanh calls of the stages between them do
// not depend on each other, so the processor overlaps them instead of waiting
// on each in turn. Both channels share each pass.
template <int numChannels>
void processChunk (float* const* x, int n, ChannelState* mem, const ChainCoefficients& c, ChainTargets targets) noexcept
{
    if (controlsHaveSettled<numChannels> (mem, c, targets))
    {
        for (int ch = 0; ch < numChannels; ++ch)
            processSettledChannel (x[ch], n, mem[ch], c);
        return;
    }

    using Scratch = float[static_cast<size_t> (numChannels)][static_cast<size_t> (chunkSize)];
    Scratch sustain, tone, volume, drive;

    // Control smoothing and the input high-pass.
    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto& m = mem[ch];
            m.sustainSmoothed = smoothedStep (m.sustainSmoothed, targets.sustain, c.smoothingStep);
            m.toneSmoothed = smoothedStep (m.toneSmoothed, targets.tone, c.smoothingStep);
            m.volumeSmoothed = smoothedStep (m.volumeSmoothed, targets.volume, c.smoothingStep);
            sustain[ch][i] = m.sustainSmoothed;
            tone[ch][i] = m.toneSmoothed;
            volume[ch][i] = m.volumeSmoothed;
            x[ch][i] = highPass (x[ch][i], c.inputHighPass, m.inHpLastIn, m.inHpLastOut);
        }

    // One drive curve feeds both stages. Once the smoothing has settled,
    // sustain repeats exactly, and so would its power: it is reused instead.
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto lastSustain = -1.0f;
        auto lastDrive = 0.0f;

        for (int i = 0; i < n; ++i)
        {
            if (! std::equal_to<float>() (sustain[ch][i], lastSustain))
            {
                lastSustain = sustain[ch][i];
                lastDrive = driveFor (lastSustain);
            }

            drive[ch][i] = lastDrive;
        }
    }

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < n; ++i)
            x[ch][i] = std::tanh (stageGain (firstStageGainSlope, drive[ch][i]) * x[ch][i]);

    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < numChannels; ++ch)
            x[ch][i] = highPass (x[ch][i], c.interstageHighPass, mem[ch].midHpLastIn, mem[ch].midHpLastOut);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < n; ++i)
            x[ch][i] = secondStage (x[ch][i], stageGain (secondStageGainSlope, drive[ch][i]), c.tanhOfBias);

    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto toneKnob = tone[ch][i];
            x[ch][i] = toneAndVolume (x[ch][i],
                                      toneKnob,
                                      1.0f - toneKnob,
                                      makeUpGainFor (sustain[ch][i]),
                                      volumeGainFor (volume[ch][i]),
                                      mem[ch],
                                      c);
        }

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < n; ++i)
            x[ch][i] = softLimit (x[ch][i]);
}

template <int numChannels>
void processAll (float* const* channels,
                 int numSamples,
                 ChannelState* states,
                 const ChainCoefficients& c,
                 ChainTargets targets) noexcept
{
    // The states are copied into locals for the whole block: the compiler
    // cannot keep struct fields behind a pointer in registers while it writes
    // samples that might alias them. A mono block has no second state; its
    // slot is a copy that is never stored.
    ChannelState mem[2] = { states[0], states[numChannels - 1] };

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        float* chunk[static_cast<size_t> (numChannels)];
        for (int ch = 0; ch < numChannels; ++ch)
            chunk[ch] = channels[ch] + start;

        processChunk<numChannels> (chunk, std::min (chunkSize, numSamples - start), mem, c, targets);
    }

    for (int ch = 0; ch < numChannels; ++ch)
        states[ch] = mem[ch];
}
} // namespace

void processChannels (float* const* channels,
                      int numChannels,
                      int numSamples,
                      ChannelState* states,
                      const ChainCoefficients& coefficients,
                      ChainTargets targets) noexcept
{
    if (numChannels >= 2)
        processAll<2> (channels, numSamples, states, coefficients, targets);
    else if (numChannels == 1)
        processAll<1> (channels, numSamples, states, coefficients, targets);
}

} // namespace kv7
