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

// Adds the LV2 presets (Source/Lv2Presets.h) to the bundle, for the plug-in
// its manifest names (the stereo or the mono pedal). Returns the reason on
// failure.
juce::String writeLv2Presets (const juce::File& lv2Bundle);

} // namespace kv7render
