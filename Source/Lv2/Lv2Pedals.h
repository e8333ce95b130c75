// The two LV2 pedals, stereo and mono, as hosts know them: their URIs and
// names (from cmake/Identity.cmake), and every port, its index, symbol,
// range and default, in one table that both the plug-in and its Turtle
// description (kv7-lv2-bundle) are made from. Kept free of JUCE and of the
// LV2 headers so the description writer shares it as it stands.
#pragma once

#include "Controls.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kv7::lv2
{

struct Pedal
{
    std::string_view uri;
    std::string_view name;
    int channels;
};

// Hosts store the URIs and port symbols in their sessions: they never change.
inline constexpr Pedal stereoPedal{ KV7_LV2_URI, KV7_PRODUCT, 2 };
inline constexpr Pedal monoPedal{ KV7_MONO_LV2_URI, KV7_MONO_PRODUCT, 1 };
inline constexpr std::array<Pedal, 2> pedals{ stereoPedal, monoPedal };

// The release as the LV2 core reads it: an even minor version above zero and
// an even micro version are a release (odd ones, or a minor version of zero,
// a development version). Hosts (mod-ui keys its cached pictures on it) take
// a higher version as a new plug-in: it goes up with every change of the
// ports or of the face.
inline constexpr int minorVersion = KV7_LV2_MINOR_VERSION;
inline constexpr int microVersion = KV7_LV2_MICRO_VERSION;
static_assert (minorVersion > 0 && minorVersion % 2 == 0 && microVersion % 2 == 0,
               "the LV2 core takes an odd or zero minor version, or an odd micro version, as a development release");

// The ports after the audio ports (an input and an output per channel), in
// the order of their indices: the atom ports for patch messages, the latency
// report, the host's freewheeling and enabled (its bypass), then one control
// input per parameter of the pedal.
enum class Port : uint32_t
{
    atomIn,
    atomOut,
    latency,
    freeWheeling,
    enabled,
    firstParameter
};

// A parameter of the pedal: the processor's, in its order, as a control port
// and as a patch:Set property (the pedal's URI, a colon, the ID).
struct Parameter
{
    const char* id;
    const char* name;
    float defaultValue;
    bool toggle;
};

inline constexpr std::array<Parameter, 4> parameters{ {
    { ParamIDs::sustain, ParamNames::sustain, defaultKnobs.sustain, false },
    { ParamIDs::tone, ParamNames::tone, defaultKnobs.tone, false },
    { ParamIDs::volume, ParamNames::volume, defaultKnobs.volume, false },
    { ParamIDs::bypass, ParamNames::bypass, 0.0f, true },
} };

// Every parameter's value runs from 0 to 1.
inline constexpr float parameterMinimum = 0.0f;
inline constexpr float parameterMaximum = 1.0f;

constexpr uint32_t audioInputPort (const Pedal&, int channel) noexcept { return static_cast<uint32_t> (channel); }
constexpr uint32_t audioOutputPort (const Pedal& pedal, int channel) noexcept
{
    return static_cast<uint32_t> (pedal.channels + channel);
}
constexpr uint32_t portIndex (const Pedal& pedal, Port port) noexcept
{
    return static_cast<uint32_t> (2 * pedal.channels) + static_cast<uint32_t> (port);
}
constexpr uint32_t parameterPort (const Pedal& pedal, size_t parameter) noexcept
{
    return portIndex (pedal, Port::firstParameter) + static_cast<uint32_t> (parameter);
}

// The URIs made from the pedal's own: its parameters' (patch:Set
// properties), its UI's, its saved state's key and its program's key (the
// "Default" preset stores the program's number under it).
inline std::string parameterUri (const Pedal& pedal, const Parameter& parameter)
{
    return std::string (pedal.uri) + ":" + parameter.id;
}
inline std::string uiUri (const Pedal& pedal) { return std::string (pedal.uri) + ":UI"; }
inline std::string stateKeyUri (const Pedal& pedal) { return std::string (pedal.uri) + ":StateString"; }
inline std::string programKeyUri (const Pedal& pedal) { return std::string (pedal.uri) + ":Program"; }

// A patch:Set of one parameter on the atom output, with the event's header:
// the output's declared minimum size holds one for every parameter, and room
// to spare.
inline constexpr uint32_t patchSetEventBytes = 72;
inline constexpr uint32_t atomPortMinimumBytes = parameters.size() * patchSetEventBytes + 8192;

} // namespace kv7::lv2
