/*
 * Runs each block through a fuzz at a higher sample rate: clean the input, upsample, pass each
 * sample through two tanh stages with filters between and after them, then downsample in place.
 * prepare must come first, with a positive block size. process then derives the shared
 * coefficients that processSample reads, while each channel keeps its own filter memories and
 * smoothed controls from block to block.
 */
#include "ReferenceFuzz.h"

#include "FuzzChain.h"

namespace kv7test
{

ReferenceFuzz::ReferenceFuzz() :
    oversampler (2, kv7::oversamplingStages, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false)
{
}

void ReferenceFuzz::prepare (double sampleRate, int maximumBlockSize)
{
    hostRate = sampleRate;
    maxBlock = maximumBlockSize;
    oversampler.initProcessing (static_cast<size_t> (maximumBlockSize));
    oversampler.reset();

    // Only the filter memories are cleared: the smoothed controls and started survive, so after a
    // second prepare the knobs glide on from their earlier values.
    for (auto& c : channels)
        c.inHpLastIn = c.inHpLastOut = c.midHpLastIn = c.midHpLastOut = c.toneLowPass = c.toneHpLastIn =
            c.toneHpLastOut = 0.0f;
}

void ReferenceFuzz::processSample (float& x, Channel& c, const kv7::KnobValues& knobs) const
{
    c.sustain = c.sustain + (knobs.sustain - c.sustain) * (1.0f - smoothingPole);
    c.tone = c.tone + (knobs.tone - c.tone) * (1.0f - smoothingPole);
    const auto s = c.sustain, t = c.tone;

    const auto h1 = highPass90 * ((c.inHpLastOut + x) - c.inHpLastIn);
    c.inHpLastIn = x;
    c.inHpLastOut = h1;

    // Sustain 0.25 gives p = 0.125, hence gains of 1.875 here and 2.375 in the second stage.
    const auto p = std::pow (s, 1.5f);
    const auto d1 = std::tanh ((1.0f + 7.0f * p) * h1);

    const auto h2 = highPass160 * ((c.midHpLastOut + d1) - c.midHpLastIn);
    c.midHpLastIn = d1;
    c.midHpLastOut = h2;

    // The bias makes the clipping asymmetric; subtracting its tanh keeps silence at zero.
    const auto d2 = std::tanh ((1.0f + 11.0f * p) * h2 + 0.1f) - tanhOfBias;

    c.toneLowPass = c.toneLowPass + (d2 - c.toneLowPass) * lowPassStep450;
    const auto l = c.toneLowPass;

    const auto h3 = highPass3200 * ((c.toneHpLastOut + d2) - c.toneHpLastIn);
    c.toneHpLastIn = d2;
    c.toneHpLastOut = h3;

    c.volume = c.volume + (knobs.volume - c.volume) * (1.0f - smoothingPole);
    const auto v = c.volume;

    // Tone 0 leaves just the low-pass, tone 1 just the high-pass.
    const auto m = t * h3 + (1.0f - t) * l;
    auto y = (m * 1.55f * (1.0f / (1.0f + 0.55f * s))) * (v * v * 1.8f);

    // Bends the peaks towards 1 without a jump at 0.85: a y of 1.0 becomes about 0.964.
    if (std::abs (y) > 0.85f)
        y = std::copysign (0.85f + 0.15f * std::tanh ((std::abs (y) - 0.85f) / 0.15f), y);

    x = y;
}

void ReferenceFuzz::process (juce::AudioBuffer<float>& buffer, const kv7::Setting& setting)
{
    juce::ScopedNoDenormals noDenormals;

    // Bypassed blocks stay untouched and freeze all state, started included.
    if (setting.bypass)
        return;

    const auto numChannels = juce::jmin (2, buffer.getNumChannels());

    if (! started)
    {
        for (auto& c : channels)
        {
            c.sustain = setting.knobs.sustain;
            c.tone = setting.knobs.tone;
            c.volume = setting.knobs.volume;
        }
        started = true;
    }

    // The negated test catches NaN, which fails every comparison and would otherwise stay in the
    // recursive filters.
    for (int channel = 0; channel < numChannels; ++channel)
        for (auto& sample :
             juce::Span{ buffer.getWritePointer (channel), static_cast<size_t> (buffer.getNumSamples()) })
            if (! (std::abs (sample) <= 1000.0f)) // NaN, infinities and more than 60 dB above full scale
                sample = 0.0f;

    const auto rate = static_cast<float> (hostRate * kv7::oversamplingFactor);
    smoothingPole = std::exp (-1.0f / (0.005f * rate));
    tanhOfBias = std::tanh (0.1f);
    highPass90 = rate / (rate + 565.486694f);
    highPass160 = rate / (rate + 1005.30969f);
    lowPassStep450 = 1.0f - std::exp (-2827.43335f / rate);
    highPass3200 = rate / (rate + 20106.1934f);

    juce::dsp::AudioBlock<float> whole (buffer);
    whole = whole.getSubsetChannelBlock (0, static_cast<size_t> (numChannels));

    // With maxBlock 512, 1000 samples run as 512 and 488, within what the oversampler was prepared
    // for.
    for (int start = 0; start < buffer.getNumSamples(); start += maxBlock)
    {
        const auto length = juce::jmin (maxBlock, buffer.getNumSamples() - start);
        auto block = whole.getSubBlock (static_cast<size_t> (start), static_cast<size_t> (length));
        auto up = oversampler.processSamplesUp (block);

        for (int channel = 0; channel < numChannels; ++channel)
            for (size_t i = 0; i < up.getNumSamples(); ++i)
                processSample (up.getChannelPointer (static_cast<size_t> (channel))[i],
                               channels[channel],
                               setting.knobs);

        oversampler.processSamplesDown (block);
    }
}

} // namespace kv7test
