// The factory presets as the app offers them in its Options menu: choosing one
// turns the knobs to it with the footswitch up, as a player would.
#pragma once

#include "FactoryPresets.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace kv7
{

// Sets the pedal's knobs to the preset and its footswitch up, each as one
// complete edit a host records.
void applyFactoryPreset (juce::AudioProcessor& pedal, const FactoryPreset& preset);

// One item per preset, the one the pedal stands at ticked.
juce::PopupMenu factoryPresetMenu (juce::AudioProcessor& pedal);

} // namespace kv7
