// What the tests of the built bundle share: running a program as a user runs
// it, WAV files in and out, and a folder of their own.
#pragma once

#include "Controls.h"
#include "support/AudioChecks.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace kv7test
{

struct Run
{
    int exitCode;
    juce::String output;
};

// How a program ended (its wait status) and everything it printed.
struct Ended
{
    int status;
    juce::String output;
};

// Runs a program from a folder (relative paths are the user's) until it ends,
// however it ends.
Ended runToEnd (const juce::StringArray& command, const juce::File& folder);

// Runs a program from a folder until it ends, and returns its exit code with
// everything it printed; one killed by a signal fails the test, showing what
// it printed.
Run runProgram (const juce::StringArray& command, const juce::File& folder);

// The VST3 bundle this build produced.
juce::File builtBundle();

// kv7-render, the one this build produced.
Run runRender (const juce::StringArray& args, const juce::File& folder);

// The options that set kv7-render's knobs to these.
juce::StringArray knobOptions (const kv7::KnobValues& knobs);

// What kv7-render makes of an input file in the folder with these options:
// rendered into a file of its own beside it, and read back.
juce::AudioBuffer<float>
    renderedBy (const juce::File& folder, const juce::String& input, const juce::StringArray& options);

struct Wav
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    int bits = 0;
};

// Read by JUCE, as hosts built on it read.
Wav readWav (const juce::File& file);

// 32-bit float, written by kv7-render's own writer: a WAV for a .wav name.
void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate = 48000.0);

// The demo riff (mono, 48 kHz) as kv7-render writes it, and a stereo pair
// made of it: the riff on the left and a quieter, later copy on the right, so
// that a swap or a copy of channels shows.
struct Riffs
{
    juce::AudioBuffer<float> mono, stereo;
};

// Renders the demo into folder/demo and reads its riff.
Riffs demoRiffs (const juce::File& folder);

// A fresh folder, removed with everything in it at the end of the test.
struct Workspace
{
    juce::TemporaryFile folderName;
    juce::File folder{ folderName.getFile() };
    Workspace() { folder.createDirectory(); }
    ~Workspace() { folder.deleteRecursively(); }
    juce::File file (const char* name) const { return folder.getChildFile (name); }
};

} // namespace kv7test
