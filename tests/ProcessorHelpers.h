// Small helpers the processor tests share: signals, parameter setting and
// running audio through processBlock the way the host does.
#pragma once

#include "PluginProcessor.h"

#include <cmath>
#include <vector>

namespace kv7test
{

// Takes the value in the parameter's own units; convertTo0to1 turns it into the 0 to 1 value that
// setValueNotifyingHost expects. The id must name an existing parameter, because the pointer is
// used without a check.
inline void setParameter (Kv7Processor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

inline void setControls (Kv7Processor& processor, float sustain, float tone, float volume, bool bypass)
{
    setParameter (processor, "sustain", sustain);
    setParameter (processor, "tone", tone);
    setParameter (processor, "volume", volume);
    setParameter (processor, "bypass", bypass ? 1.0f : 0.0f);
}

// Reads back in the same units setParameter takes, not normalised, so the two can be compared
// directly.
inline float parameterValue (Kv7Processor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

// A guitar-like test signal: a decaying pluck of a few harmonics per channel,
// a little different on the right so the channels are distinguishable.
inline juce::AudioBuffer<float> pluckedSignal (int numChannels, int numSamples, double sampleRate, float level = 0.5f)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int channel = 0; channel < numChannels; ++channel)
    {
        // The second channel is one per cent higher: 111.1 Hz against 110 Hz.
        const auto f0 = 110.0 * (1.0 + 0.01 * channel);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto t = i / sampleRate;
            // The pluck starts again every half second, having fallen to exp (-1.5), about 0.22 of
            // its start.
            const auto envelope = std::exp (-3.0 * std::fmod (t, 0.5));
            double sample = 0.0;

            for (int harmonic = 1; harmonic <= 5; ++harmonic)
                sample += std::sin (juce::MathConstants<double>::twoPi * f0 * harmonic * t) / harmonic;

            // The harmonic weights add up to about 2.28, so the factor 0.5 keeps samples within
            // 1.15 times level.
            buffer.setSample (channel, i, static_cast<float> (level * envelope * sample * 0.5));
        }
    }

    return buffer;
}

// Processes the whole buffer in place in host blocks of blockSize samples.
inline void processInBlocks (Kv7Processor& processor, juce::AudioBuffer<float>& buffer, int blockSize)
{
    juce::MidiBuffer midi;

    // blockSize must be positive, or start would never advance.
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const auto length = juce::jmin (blockSize, buffer.getNumSamples() - start);
        // The block points into the buffer's own channels, so the processed samples land there
        // without a copy. The last one may be shorter: 1000 samples in blocks of 512 give 512 and
        // 488.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        processor.processBlock (block, midi);
    }
}

// Compares bytes, not values: 0.0 and -0.0 count as different, while NaNs with the same bits count
// as equal. Buffers of different size are never identical.
inline bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        if (std::memcmp (a.getReadPointer (channel),
                         b.getReadPointer (channel),
                         sizeof (float) * static_cast<size_t> (a.getNumSamples()))
            != 0)
            return false;

    return true;
}

// Looks from start onwards, so a test can leave out the first samples; with nothing to look at it
// gives 0. A NaN is passed over by std::max, so allFinite has to look for those.
inline float peak (const juce::AudioBuffer<float>& buffer, int start = 0)
{
    float result = 0.0f;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = start; i < buffer.getNumSamples(); ++i)
            result = std::max (result, std::abs (buffer.getSample (channel, i)));

    return result;
}

inline bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (channel, i)))
                return false;

    return true;
}

} // namespace kv7test
