// The factory presets as the app offers them in its Options menu: choosing one
// turns the knobs to it with the footswitch up, as a player would. The menu
// ticks the preset the knobs stand at, and the window's title names the one
// the pedal plays.
#pragma once

#include "FactoryPresets.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace kv7
{

// Sets the pedal's knobs to the preset and its footswitch up, each as one
// complete edit a host records.
void applyFactoryPreset (juce::AudioProcessor& pedal, const FactoryPreset& preset);

// The preset whose knobs the pedal's knobs stand at, or null. The footswitch
// is no part of it: stomping on a preset keeps it.
const FactoryPreset* presetStoodAt (juce::AudioProcessor& pedal);

// One item per preset, the one the pedal stands at ticked.
juce::PopupMenu factoryPresetMenu (juce::AudioProcessor& pedal);

// The preset the pedal plays, as a player thinks of it: the last one its
// knobs stood at (chosen from the menu, by Program Change or on the command
// line), edited once a knob has moved off it, and itself again when the
// knobs are back.
class ActivePreset
{
public:
    // Looks at the knobs again; true when what the window says changed.
    bool update (juce::AudioProcessor& pedal);

    const FactoryPreset* preset() const noexcept { return current; }
    bool edited() const noexcept { return isEdited; }

    // The app's window title: the preset's name, when there is one, and the
    // app's ("Classic Lead (edited) – KV-7 Fuzz").
    juce::String windowTitle (const juce::String& appName) const;

private:
    const FactoryPreset* current = nullptr;
    bool isEdited = false;
};

} // namespace kv7
