// The pedal's controls as every part of the product sees them: their IDs (the
// LV2 port symbols too), the three knobs' values as the pedal comes, and the
// footswitch's rule. Kept free of JUCE so the chain and the tools can share it.
#pragma once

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

// The three knobs, each from 0 to 1.
struct KnobValues
{
    float sustain;
    float tone;
    float volume;
};

// The knobs as the pedal comes out of the box.
inline constexpr KnobValues defaultKnobs{ 0.5f, 0.5f, 0.7f };

// The footswitch is down (the pedal bypassed) for a Bypass value strictly
// above one half, wherever the value is read.
inline constexpr float bypassThreshold = 0.5f;

constexpr bool isBypassed (float bypassValue) noexcept { return bypassValue > bypassThreshold; }

} // namespace kv7
