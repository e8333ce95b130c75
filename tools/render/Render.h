// Audio in and out of kv7-render: reading files, running them through the
// hosted plug-in, and writing the result without ever leaving a partial file.
#pragma once

#include "RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace kv7render
{

struct Audio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
};

// Reads a WAV or AIFF file; on failure returns the reason.
juce::String readAudio (const juce::File& file, Audio& result);

// Turns the pedal's knobs and footswitch to the settings; on failure returns
// the reason.
juce::String setKnobs (juce::AudioPluginInstance& pedal, const Settings& settings);

// Loads the pedal from the bundle, set up for the file's channels and rate and
// turned to the given settings.
std::unique_ptr<juce::AudioPluginInstance> loadPedal (const juce::File& bundle,
                                                      double sampleRate,
                                                      int numChannels,
                                                      int blockSize,
                                                      const Settings& settings,
                                                      juce::String& error);

// Runs the audio through the pedal in blocks. Aligned, the output lines up
// with the input sample for sample: the delay the pedal adds is cut from the
// start and its end is flushed.
juce::AudioBuffer<float> runThrough (juce::AudioPluginInstance& pedal,
                                     const juce::AudioBuffer<float>& input,
                                     int blockSize,
                                     bool aligned,
                                     const std::function<void (float)>& progress = {});

struct WriteReport
{
    juce::int64 clippedSamples = 0;
    float peak = 0.0f;
};

// Writes a WAV through a temporary file moved into place at the end, so a
// failure leaves any existing file untouched. Returns the reason on failure.
juce::String writeWav (const juce::File& file,
                       const juce::AudioBuffer<float>& audio,
                       double sampleRate,
                       int bitsPerSample,
                       WriteReport& report);

} // namespace kv7render
