// What the tests ask of a piece of audio: the same samples bit for bit, its
// peak, whether it is all finite. Header-only, so the in-process tests and
// the tests of the built bundles (which link JUCE builds of their own) share
// them.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstring>

namespace kv7test
{

// Whether two buffers hold the same samples, bit for bit (a's samples against
// b's from offsetInB on, over length samples or all of a).
inline bool
    identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int offsetInB = 0, int length = -1)
{
    const auto n = length < 0 ? a.getNumSamples() : length;
    if (a.getNumChannels() != b.getNumChannels() || n > a.getNumSamples() || offsetInB + n > b.getNumSamples()
        || (length < 0 && offsetInB == 0 && a.getNumSamples() != b.getNumSamples()))
        return false;

    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        if (std::memcmp (a.getReadPointer (channel),
                         b.getReadPointer (channel, offsetInB),
                         sizeof (float) * static_cast<size_t> (n))
            != 0)
            return false;

    return true;
}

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
