// Audio in and out of kv7-render: reading files, running them through the
// hosted plug-in, and writing the result without ever leaving a partial file.
#pragma once

#include "RenderOptions.h"
#include "SoundFiles.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace kv7render
{

struct Audio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
};

// Reads a whole audio file; on failure returns the reason.
juce::String readAudio (const juce::File& file, Audio& result);

// Turns the pedal's knobs and footswitch to the setting; on failure returns
// the reason.
juce::String setKnobs (juce::AudioPluginInstance& pedal, const kv7::Setting& setting);

// Loads the pedal from the bundle, set up for the file's channels and rate and
// turned to the given setting.
std::unique_ptr<juce::AudioPluginInstance> loadPedal (const juce::File& bundle,
                                                      double sampleRate,
                                                      int numChannels,
                                                      int blockSize,
                                                      const kv7::Setting& setting,
                                                      juce::String& error);

// Fills the start of the block it is handed with the next samples of a stream
// and returns how many it filled: fewer than the block holds only at the end
// of the stream, none after it, -1 when it cannot read.
using ReadBlock = std::function<int (juce::AudioBuffer<float>& block)>;

// Takes the next block of output; false when it cannot.
using WriteBlock = std::function<bool (const juce::AudioBuffer<float>& block)>;

// Runs a stream through the pedal a block at a time, so memory stays the same
// whatever its length. Aligned, the output lines up with the input sample for
// sample: the delay the pedal adds is cut from the start and its end is
// flushed. Returns false when reading or writing failed.
bool streamThrough (juce::AudioPluginInstance& pedal,
                    int numChannels,
                    int blockSize,
                    bool aligned,
                    const ReadBlock& read,
                    const WriteBlock& write);

// The same for audio held in memory.
juce::AudioBuffer<float>
    runThrough (juce::AudioPluginInstance& pedal, const juce::AudioBuffer<float>& input, int blockSize, bool aligned);

struct WriteReport
{
    juce::int64 clippedSamples = 0;
    float peak = 0.0f;
};

// "12 samples clipped, peak +0.8 dBFS"
juce::String clippingText (const WriteReport& report);

// Writes audio through a temporary file moved into place at the end, so a
// failure leaves any existing file untouched. Returns the reason on failure.
juce::String writeAudio (const juce::File& file,
                         const juce::AudioBuffer<float>& audio,
                         double sampleRate,
                         const OutputFormat& format,
                         WriteReport& report);

// Hears how many samples of the input were read since it last heard; false
// stops the render.
using RenderProgress = std::function<bool (int samplesRead)>;

// Runs `input` through the pedal into `output` a block at a time, written as
// writeAudio writes, in the options' block size and alignment. Returns the
// reason on failure, also when `progress` stopped it.
juce::String renderFile (juce::AudioPluginInstance& pedal,
                         SoundFileReader& input,
                         const juce::File& output,
                         const OutputFormat& format,
                         const Options& options,
                         WriteReport& report,
                         const RenderProgress& progress = {});

} // namespace kv7render
