// The pedal's controls as every part of the product sees them: their IDs (the
// LV2 port symbols too) and names, the three knobs' values as the pedal
// comes, the footswitch's rule, and what the controls are set to for a
// setting of the knobs. Kept free of JUCE so the chain and the tools can
// share it.
#pragma once

#include <array>

namespace kv7
{

// Hosts store these with their projects, so they never change.
namespace ParamIDs
{
inline constexpr const char* sustain = "sustain";
inline constexpr const char* tone = "tone";
inline constexpr const char* volume = "volume";
inline constexpr const char* bypass = "bypass";
} // namespace ParamIDs

// The names hosts show (and find a hosted pedal's parameters by).
namespace ParamNames
{
inline constexpr const char* sustain = "Sustain";
inline constexpr const char* tone = "Tone";
inline constexpr const char* volume = "Volume";
inline constexpr const char* bypass = "Bypass";
} // namespace ParamNames

// The three knobs, each from 0 to 1.
struct KnobValues
{
    float sustain;
    float tone;
    float volume;
};

// The knobs as the pedal comes out of the box.
inline constexpr KnobValues defaultKnobs{ 0.5f, 0.5f, 0.7f };

// What the pedal is set to: its knobs, and its footswitch (down: bypassed).
struct Setting
{
    KnobValues knobs = defaultKnobs;
    bool bypass = false;
};

// The footswitch is down (the pedal bypassed) for a Bypass value strictly
// above one half, wherever the value is read.
inline constexpr float bypassThreshold = 0.5f;

constexpr bool isBypassed (float bypassValue) noexcept { return bypassValue > bypassThreshold; }

// One control's value, by its ID and by its name.
struct ControlValue
{
    const char* id;
    const char* name;
    float value;
};

// The four controls set to these knobs, the footswitch down or up: a factory
// preset, a kv7-render setting and the app's menu all set the pedal so.
constexpr std::array<ControlValue, 4> controlValues (const KnobValues& knobs, bool bypassed) noexcept
{
    return { { { ParamIDs::sustain, ParamNames::sustain, knobs.sustain },
               { ParamIDs::tone, ParamNames::tone, knobs.tone },
               { ParamIDs::volume, ParamNames::volume, knobs.volume },
               { ParamIDs::bypass, ParamNames::bypass, bypassed ? 1.0f : 0.0f } } };
}

} // namespace kv7
