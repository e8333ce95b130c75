// The command line of kv7-render, parsed and checked before any work starts.
#pragma once

#include "Controls.h"
#include "FactoryPresets.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace kv7render
{

struct Options
{
    juce::Array<juce::File> inputs; // files or folders of them; none: render the demo
    juce::File output;              // -o: where the one input's result goes
    juce::File outputFolder;        // --out-dir: where the inputs' results go, or the demo
    kv7::Setting setting;
    const kv7::FactoryPreset* preset = nullptr; // the one --preset named
    bool listPresets = false;
    juce::File vst3PresetFolder; // --write-vst3-presets
    juce::File lv2PresetBundle;  // --write-lv2-presets
    int blockSize = 512;
    std::optional<int> bits; // none: the output format's own depth
    int jobs = 0;            // files rendered at once; 0: one per core
    bool quiet = false;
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
