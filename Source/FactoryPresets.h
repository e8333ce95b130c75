// The factory presets: sounds to start from, each a setting of the three
// knobs with the footswitch up (the pedal on). Everything that offers them
// (the VST3 preset files, the LV2 presets, kv7-render and the app's menu) is
// made from this table; docs/presets.md lists them for players. Hosts and
// players know a preset by its name, so a released name never changes.
#pragma once

#include "Controls.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace kv7
{

struct FactoryPreset
{
    std::string_view name;
    std::string_view sound; // one line on what it is for
    KnobValues knobs;
};

// On stage a player steps through these by Program Change, so they are level
// matched: on the demo riff each is 0.9 LU (EBU R128) quieter than the default
// knobs and peaks below -1 dBFS. The default knobs peak above full scale there,
// so a preset has to be a little quieter, and squash its peaks a little more,
// than they do; a nearly clean sound cannot, which is why the lightest preset
// rolls its top off. benchmarks/preset_sounds.py --match -0.9 finds each
// Volume for its Sustain and Tone.
inline constexpr std::array<FactoryPreset, 8> factoryPresets{ {
    { "Edge of Breakup", "a light crunch with the top rolled off, for rhythm", { 0.35f, 0.1f, 0.892f } },
    { "Unity Fuzz", "full fuzz with the tone at noon", { 0.6f, 0.5f, 0.627f } },
    { "Warm Rhythm", "a round, moderate fuzz that sits under a band", { 0.45f, 0.25f, 0.795f } },
    { "Classic Lead", "singing sustain with a clear top", { 0.75f, 0.6f, 0.553f } },
    { "Bright Sputter", "a thin, spitting fuzz that cuts through", { 0.6f, 0.95f, 0.455f } },
    { "Screaming Top", "high sustain with every treble left in", { 0.85f, 0.85f, 0.456f } },
    { "Dark Doom", "heavy, dark fuzz for low riffs", { 0.9f, 0.15f, 0.639f } },
    { "Wall of Fuzz", "everything on: the thickest fuzz the pedal makes", { 1.0f, 0.5f, 0.584f } },
} };

// The controls a preset sets: its knobs, with the footswitch up.
constexpr std::array<ControlValue, 4> controlValues (const FactoryPreset& preset) noexcept
{
    return controlValues (preset.knobs, false);
}

// A letter of a preset's name in lower case (the names are ASCII).
constexpr char lowerCase (char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char> (c - 'A' + 'a') : c; }

// The factory preset of that name, in any case, or null.
inline const FactoryPreset* findFactoryPreset (std::string_view name) noexcept
{
    for (const auto& preset : factoryPresets)
        if (preset.name.size() == name.size()
            && std::equal (name.begin(),
                           name.end(),
                           preset.name.begin(),
                           [] (char a, char b) { return lowerCase (a) == lowerCase (b); }))
            return &preset;
    return nullptr;
}

// The preset's name in lower case with dashes for spaces ("classic-lead"):
// the demo's file of each preset and its LV2 preset's URI carry it.
inline std::string fileStem (const FactoryPreset& preset)
{
    std::string stem (preset.name);
    for (auto& c : stem)
        c = c == ' ' ? '-' : lowerCase (c);
    return stem;
}

} // namespace kv7
