// The command line of kv7-render, parsed and checked before any work starts.
#pragma once

#include "Controls.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace kv7render
{

struct Settings
{
    float sustain = kv7::defaultKnobs.sustain;
    float tone = kv7::defaultKnobs.tone;
    float volume = kv7::defaultKnobs.volume;
    bool bypass = false;
};

struct Options
{
    juce::File input; // none: render the demo
    juce::File output;
    juce::File outputFolder{ "out" };
    Settings settings;
    int blockSize = 512;
    int bits = 32;
    bool keepLatency = false;
    juce::File plugin; // none: the bundle this build produced
    juce::File snapshot;
    bool snapshotBypassed = false;
    juce::File plot;
    bool help = false;
    bool version = false;
};

// The options, or the one-line reason they are not usable.
struct ParseResult
{
    std::optional<Options> options;
    juce::String error;
};

ParseResult parseCommandLine (const juce::StringArray& args);

juce::String helpText();

} // namespace kv7render
