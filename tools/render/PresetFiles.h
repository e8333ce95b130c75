// The factory presets as the files hosts read: VST3 preset files saved by the
// plug-in itself, and LV2 presets inside the LV2 bundle.
#pragma once

#include "FactoryPresets.h"

#include <juce_core/juce_core.h>

namespace kv7render
{

// Loads the pedal from the VST3 bundle once per preset, turns its knobs to the
// preset and writes what it saves, in Steinberg's preset file format, to
// folder/NAME.vstpreset. Returns the reason on failure.
juce::String writeVst3Presets (const juce::File& vst3Bundle, const juce::File& folder);

// Describes each preset's control port values in presets.ttl inside the LV2
// bundle, for the plug-in its manifest names (the stereo or the mono pedal),
// and lists them in its manifest, so any LV2 host finds them. Running
// it again replaces what an earlier run added. Returns the reason on failure.
juce::String writeLv2Presets (const juce::File& lv2Bundle);

// The preset's resource in the LV2 world, for the plug-in with this URI.
juce::String lv2PresetUri (const juce::String& pluginUri, const kv7::FactoryPreset& preset);

} // namespace kv7render
