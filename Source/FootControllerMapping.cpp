/*
 * Reads a foot controller mapping from one line of text, writes it back, and moves a controller
 * from one target to another. Reading cuts the line at its semicolons and passes each trimmed
 * piece to readSetting, which writes into a mapping that starts from the defaults. A piece that
 * fails, or a controller shared by two targets, throws the whole mapping away, so the caller gets
 * a complete mapping or nothing. Both directions take the target names from targetName.
 */
#include "FootControllerMapping.h"

#include <charconv>

namespace kv7
{
namespace
{
constexpr std::string_view latchingWord = "latching", momentaryWord = "momentary";
constexpr std::string_view channelName = "channel", anyChannelWord = "any";

std::string_view trimmed (std::string_view text) noexcept
{
    const auto first = text.find_first_not_of (" \t");
    // Without this return, text of blanks alone would send substr a start past the end; its
    // exception would end the program, as this function is noexcept.
    if (first == std::string_view::npos)
        return {};
    // For " 80 " the first kept character is at 1 and the last at 2, so the length is 2 - 1 + 1 =
    // 2.
    return text.substr (first, text.find_last_not_of (" \t") - first + 1);
}

// A whole number from first to last, and nothing else.
std::optional<int> numberFromText (std::string_view text, int first, int last) noexcept
{
    int number = 0;
    // from_chars skips no blanks and stops at the first character that is no digit, so comparing
    // end with the text's end refuses "80x". A number too large for int comes back as an error.
    const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || number < first || number > last)
        return std::nullopt;
    return number;
}

std::optional<int> controllerFromText (std::string_view text) noexcept
{
    if (text == "none")
        return noController;
    // "-1" is out of range here although noController has that value: only the word "none" clears
    // a target.
    return numberFromText (text, 0, numControllers - 1);
}

std::optional<int> channelFromText (std::string_view text) noexcept
{
    if (text == anyChannelWord)
        return anyChannel;
    // The range starts at 1, so "0" is refused although anyChannel is 0; the word is the one way
    // to ask for any channel.
    return numberFromText (text, 1, numChannels);
}

std::string controllerText (int controller)
{
    return controller == noController ? "none" : std::to_string (controller);
}

// One "name=value" setting into the mapping; false when it is none.
bool readSetting (std::string_view setting, FootControllerMapping& mapping)
{
    const auto equals = setting.find ('=');
    if (equals == std::string_view::npos)
        return false;

    const auto name = trimmed (setting.substr (0, equals));
    auto value = trimmed (setting.substr (equals + 1));

    if (name == "programs")
    {
        // A word other than "on" or "off" stores false before the setting is refused. That does no
        // harm, as mappingFromText drops the mapping on failure; the channel below relies on the
        // same.
        mapping.programsPickPresets = value == "on";
        return value == "on" || value == "off";
    }

    if (name == channelName)
    {
        const auto channel = channelFromText (value);
        mapping.channel = channel.value_or (anyChannel);
        return channel.has_value();
    }

    for (const auto target : controlTargets)
    {
        if (name != targetName (target))
            continue;

        // The footswitch's controller may be followed by its mode.
        if (target == ControlTarget::footswitch)
        {
            // For "80 latching" the space is at 2: the mode is read from there on and the value
            // shrinks to "80". With no mode given, footswitchMode stays as it was.
            const auto space = value.find (' ');
            if (space != std::string_view::npos)
            {
                const auto mode = trimmed (value.substr (space));
                if (mode != latchingWord && mode != momentaryWord)
                    return false;
                mapping.footswitchMode = mode == latchingWord ? FootswitchMode::latching : FootswitchMode::momentary;
                value = value.substr (0, space);
            }
        }

        const auto controller = controllerFromText (value);
        if (! controller.has_value())
            return false;
        mapping.controllerFor (target) = *controller;
        return true;
    }

    return false;
}
} // namespace

std::string_view targetName (ControlTarget target) noexcept
{
    switch (target)
    {
        case ControlTarget::footswitch:
            return "footswitch";
        case ControlTarget::sustain:
            return "sustain";
        case ControlTarget::tone:
            return "tone";
        case ControlTarget::volume:
            return "volume";
    }
    // Reached only by a value outside the enumerators. With no default case, a compiler can warn
    // when a new target is not named here.
    return {};
}

std::optional<ControlTarget> FootControllerMapping::assign (ControlTarget target, int controller) noexcept
{
    std::optional<ControlTarget> takenFrom;

    // Several targets may have no controller at once, so clearing one takes nothing from the
    // others. From the defaults, giving tone 80 leaves the footswitch with none and returns
    // footswitch.
    if (controller != noController)
        for (const auto other : controlTargets)
            if (other != target && controllerFor (other) == controller)
            {
                controllerFor (other) = noController;
                takenFrom = other;
            }

    controllerFor (target) = controller;
    return takenFrom;
}

std::string toText (const FootControllerMapping& mapping)
{
    std::string text;

    for (const auto target : controlTargets)
    {
        text += std::string (targetName (target)) + "=" + controllerText (mapping.controllerFor (target));
        if (target == ControlTarget::footswitch)
            text +=
                " " + std::string (mapping.footswitchMode == FootswitchMode::latching ? latchingWord : momentaryWord);
        text += "; ";
    }

    text += std::string ("programs=") + (mapping.programsPickPresets ? "on" : "off");

    if (mapping.channel != anyChannel)
        text += "; " + std::string (channelName) + "=" + std::to_string (mapping.channel);

    return text;
}

std::optional<FootControllerMapping> mappingFromText (std::string_view text)
{
    // Settings the line leaves out still count in the check for shared controllers: "sustain=83"
    // alone is refused, because volume keeps its default 83.
    FootControllerMapping mapping;

    while (! text.empty())
    {
        const auto semicolon = text.find (';');
        // With no semicolon left, find gives npos and substr takes all the rest. The setting is a
        // view of the caller's characters, so moving text on does not disturb it.
        const auto setting = trimmed (text.substr (0, semicolon));
        text = semicolon == std::string_view::npos ? std::string_view() : text.substr (semicolon + 1);

        // Empty pieces are passed over, so a closing semicolon is accepted and an empty line gives
        // the defaults.
        if (! setting.empty() && ! readSetting (setting, mapping))
            return std::nullopt;
    }

    // Two targets on one controller is no mapping the window could make.
    for (size_t i = 0; i < mapping.controllers.size(); ++i)
        for (size_t j = i + 1; j < mapping.controllers.size(); ++j)
            if (mapping.controllers[i] != noController && mapping.controllers[i] == mapping.controllers[j])
                return std::nullopt;

    return mapping;
}

} // namespace kv7
