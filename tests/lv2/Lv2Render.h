// A pedal played through the lilv host as kv7-render renders: in kv7-render's
// default blocks, settled on a second of silence, then the input, then the
// latency flushed as a block of its own and cut from the start. The pedal's
// last bits depend on where blocks end, so the LV2 tests that compare with
// kv7-render all play so.
#pragma once

#include "lv2/Lv2Host.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace kv7lv2
{

inline constexpr uint32_t renderBlock = 512;
inline constexpr double renderSampleRate = 48000.0;

// Runs samples [start, start + length) of the two channels through, in
// blocks of renderBlock, in place.
inline void runBlocks (Lv2Pedal& pedal, juce::AudioBuffer<float>& audio, int start, int length)
{
    for (int offset = start; offset < start + length; offset += (int) renderBlock)
    {
        const auto n = juce::jmin ((int) renderBlock, start + length - offset);
        const float* in[] = { audio.getReadPointer (0, offset), audio.getReadPointer (1, offset) };
        float* out[] = { audio.getWritePointer (0, offset), audio.getWritePointer (1, offset) };
        pedal.run (in, out, (uint32_t) n);
    }
}

// The input through the pedal; the output has the plug-in's channels.
inline juce::AudioBuffer<float> render (Lv2Pedal& pedal, const juce::AudioBuffer<float>& input, int channels = 2)
{
    pedal.activate();
    juce::AudioBuffer<float> silence (2, (int) renderSampleRate);
    silence.clear();
    runBlocks (pedal, silence, 0, silence.getNumSamples());

    const auto latency = pedal.latency();
    const auto length = input.getNumSamples();
    juce::AudioBuffer<float> audio (2, length + latency);
    audio.clear();
    for (int c = 0; c < 2; ++c)
        audio.copyFrom (c, 0, input, juce::jmin (c, input.getNumChannels() - 1), 0, length);
    runBlocks (pedal, audio, 0, length);
    runBlocks (pedal, audio, length, latency);
    pedal.deactivate();

    juce::AudioBuffer<float> output (channels, length);
    for (int c = 0; c < channels; ++c)
        output.copyFrom (c, 0, audio, c, latency, length);
    return output;
}

} // namespace kv7lv2
