// Which MIDI controls play the app's pedal: a controller number for the
// footswitch and each knob, how the footswitch behaves, and whether Program
// Change picks the factory presets. Kept with the app's settings as one line
// of text ("footswitch=80 latching; sustain=81; tone=82; volume=83;
// programs=on"), which a player can read and edit.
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

struct FootControllerMapping
{
    // A controller number (0 to 127) for each target, or noController.
    std::array<int, numControlTargets> controllers{ 80, 81, 82, 83 };
    FootswitchMode footswitchMode = FootswitchMode::latching;
    // Program Change 0 to 7 picks the factory presets in the menu's order.
    bool programsPickPresets = true;

    int& controllerFor (ControlTarget target) noexcept { return controllers[static_cast<size_t> (target)]; }
    int controllerFor (ControlTarget target) const noexcept { return controllers[static_cast<size_t> (target)]; }

    // Gives the target the controller, and takes it from any other target:
    // one control moves one thing.
    void assign (ControlTarget target, int controller) noexcept;

    bool operator== (const FootControllerMapping& other) const noexcept
    {
        return controllers == other.controllers && footswitchMode == other.footswitchMode
               && programsPickPresets == other.programsPickPresets;
    }
};

std::string toText (const FootControllerMapping& mapping);

// The mapping a line of text describes, or nothing when the line is not one
// (an unknown name, a controller out of range, text that is no setting).
// A setting the line leaves out keeps its default.
std::optional<FootControllerMapping> mappingFromText (std::string_view text);

} // namespace kv7
