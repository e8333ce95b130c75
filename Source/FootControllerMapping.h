// Which MIDI controls play the app's pedal: a controller number for the
// footswitch and each knob, how the footswitch behaves, whether Program
// Change picks the factory presets, and the MIDI channel listened to. Kept
// with the app's settings as one line of text ("footswitch=80 latching;
// sustain=81; tone=82; volume=83; programs=on; channel=3"), which a player
// can read and edit.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kv7
{

// What a controller can play, in the order the app lists them.
enum class ControlTarget
{
    footswitch,
    sustain,
    tone,
    volume
};

inline constexpr std::array<ControlTarget, 4> controlTargets{
    ControlTarget::footswitch, ControlTarget::sustain, ControlTarget::tone, ControlTarget::volume
};

constexpr int numControlTargets = static_cast<int> (controlTargets.size());

// The name a target has in the settings line and in the window.
std::string_view targetName (ControlTarget target) noexcept;

// A latching footswitch sends 64 or more while down (the pedal on) and less
// while up (bypassed); a momentary one sends 64 or more at each press, which
// switches the pedal over.
enum class FootswitchMode
{
    latching,
    momentary
};

inline constexpr int noController = -1;
inline constexpr int numControllers = 128;

// A MIDI channel, 1 to 16, or any.
inline constexpr int anyChannel = 0;
inline constexpr int numChannels = 16;

struct FootControllerMapping
{
    // A controller number (0 to 127) for each target, or noController.
    std::array<int, numControlTargets> controllers{ 80, 81, 82, 83 };
    FootswitchMode footswitchMode = FootswitchMode::latching;
    // Program Change 0 to 7 picks the factory presets in the menu's order.
    bool programsPickPresets = true;
    // The channel listened to; the others are ignored, learning included.
    int channel = anyChannel;

    int& controllerFor (ControlTarget target) noexcept { return controllers[static_cast<size_t> (target)]; }
    int controllerFor (ControlTarget target) const noexcept { return controllers[static_cast<size_t> (target)]; }

    // Gives the target the controller, and takes it from any other target
    // (one control moves one thing): that target, if there was one.
    std::optional<ControlTarget> assign (ControlTarget target, int controller) noexcept;

    bool operator== (const FootControllerMapping& other) const noexcept
    {
        return controllers == other.controllers && footswitchMode == other.footswitchMode
               && programsPickPresets == other.programsPickPresets && channel == other.channel;
    }
};

// The mapping's line. Any channel is left out of it, as 1.0.0 wrote it, so
// that a mapping 1.0.0 could make still reads there.
std::string toText (const FootControllerMapping& mapping);

// The mapping a line of text describes, or nothing when the line is not one
// (an unknown name, a controller or channel out of range, text that is no
// setting). A setting the line leaves out keeps its default: a line of
// 1.0.0, which had no channel, listens to any.
std::optional<FootControllerMapping> mappingFromText (std::string_view text);

} // namespace kv7
