// Rendering files as a session's worth of takes: each input's result written
// under its own name, several files at once, each through a pedal of its own,
// a failed file reported while the others go on.
#pragma once

#include "RenderOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

namespace kv7render
{

struct Job
{
    juce::File input, output;
    juce::String error; // known before it starts: it fails with this
};

// The jobs the options ask for, folders opened into their audio files. Fails
// with the reason when they cannot all be written as asked: two inputs to one
// name, or an output over an input.
juce::String planJobs (const Options& options, std::vector<Job>& jobs);

// Loads a pedal for a file's channels and rate, or says why it cannot.
using LoadPedal =
    std::function<std::unique_ptr<juce::AudioPluginInstance> (int numChannels, double sampleRate, juce::String& error)>;

// Renders the jobs, as many at once as the options say, printing each result
// (and each failure) as it ends. Pedals are loaded and released on this
// thread, the audio runs on a thread per file. Ctrl+C stops them: finished
// files stay, the unfinished leave nothing. Returns the exit status: 0 when
// every file was rendered.
int renderJobs (const std::vector<Job>& jobs, const Options& options, const LoadPedal& loadPedal);

} // namespace kv7render
