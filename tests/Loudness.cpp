/*
 * Turns an audio buffer into two figures through libebur128: the samples go in interleaved in one
 * call, then the integrated loudness and the sample peak of each channel are read back. The
 * library's results are checked with REQUIRE, so a failure ends the calling test rather than
 * giving a figure.
 */
#include "Loudness.h"

#include <algorithm>
#include <catch2/catch.hpp>
#include <ebur128.h>
#include <memory>
#include <vector>

namespace kv7test
{

Loudness measureLoudness (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    const auto channels = static_cast<unsigned> (audio.getNumChannels());
    const auto frames = static_cast<size_t> (audio.getNumSamples());
    // ebur128_destroy wants the address of the pointer, so it gets that of the lambda's own copy.
    const auto destroy = [] (ebur128_state* state) { ebur128_destroy (&state); };
    const std::unique_ptr<ebur128_state, decltype (destroy)> state (
        ebur128_init (channels, static_cast<unsigned long> (sampleRate), EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK),
        destroy);
    REQUIRE (state != nullptr);

    std::vector<float> interleaved (frames * channels);
    for (size_t i = 0; i < frames; ++i)
        for (unsigned c = 0; c < channels; ++c)
            interleaved[i * channels + c] = audio.getSample (static_cast<int> (c), static_cast<int> (i));
    REQUIRE (ebur128_add_frames_float (state.get(), interleaved.data(), frames) == EBUR128_SUCCESS);

    double loudness = 0.0, peak = 0.0;
    REQUIRE (ebur128_loudness_global (state.get(), &loudness) == EBUR128_SUCCESS);
    for (unsigned c = 0; c < channels; ++c)
    {
        double channelPeak = 0.0;
        REQUIRE (ebur128_sample_peak (state.get(), c, &channelPeak) == EBUR128_SUCCESS);
        peak = std::max (peak, channelPeak);
    }
    // A peak of 0.5 gives about -6.02 dBFS; digital silence, which has no logarithm, gives the
    // floor of -1000.
    return { loudness, juce::Decibels::gainToDecibels (peak, -1000.0) };
}

} // namespace kv7test
