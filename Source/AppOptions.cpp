/*
 * Turns the words after the program's name into either the options to run with or a text and exit
 * status to end with. CLI11 parses into local variables first; only then are the values checked
 * and the given ones copied into AppOptions, so an option left out keeps the header's default.
 * Help, version and the preset list end with status 0, a bad word or value with status 2 on
 * standard error. Nothing is printed here: the caller gets the text and which stream it is for.
 */
#include "AppOptions.h"

#include "LibJack.h"

#include <CLI/CLI.hpp>

namespace kv7
{

namespace
{
constexpr auto programName = "kv7-fuzz";

// PipeWire's own bounds on a quantum (its quantum-limit is 8192).
constexpr int minimumPeriod = 16;
// Both ends are allowed: --period takes 16 and 8192 and refuses 15 and 8193.
constexpr int maximumPeriod = 8192;

juce::String presetList()
{
    juce::String list;
    // The names and sounds are string views, which need not end in a null character, so their
    // sizes go along.
    for (const auto& preset : factoryPresets)
        list << juce::String (preset.name.data(), preset.name.size()) << ": "
             << juce::String (preset.sound.data(), preset.sound.size()) << "\n";
    return list;
}

// A set exitStatus is what marks a result as text to print; its options are just the defaults.
AppCommandLine exitWith (int status, const juce::String& text, bool toStandardError = false)
{
    AppCommandLine result;
    result.exitStatus = status;
    result.text = text;
    result.toStandardError = toStandardError;
    return result;
}

AppCommandLine badCommandLine (const juce::String& reason)
{
    return exitWith (2, juce::String (programName) + ": " + reason + "\n", true);
}
} // namespace

AppCommandLine parseAppCommandLine (const juce::StringArray& args)
{
    CLI::App app ("kv7-fuzz: the KV-7 Fuzz guitar pedal as an app of its own, through JACK (or PipeWire's JACK\n"
                  "layer) or ALSA. Without options it opens the pedal's window, as it was left, the input\n"
                  "muted until \"Mute audio input\" is unticked.\n",
                  programName);
    app.get_formatter()->column_width (30);
    app.set_help_flag ("-h,--help", "print this help");

    // CLI11 writes to these by reference during the parse, so they have to outlive it. Their
    // starting values do not show whether an option was given; app.count does that further down.
    bool version = false, listPresets = false, headless = false;
    std::string preset, input, server, midiDevices;
    int period = 0;
    std::vector<std::string> inputs, outputs, midi;
    app.add_flag ("--version", version, "print the version and exit");
    app.add_flag ("--headless", headless, "play without a window, even where there is a display");
    app.add_option ("--preset", preset, "start at the factory preset NAME (see --list-presets)")->type_name ("NAME");
    app.add_option ("--input",
                    input,
                    "start with the input live (on) or muted (off), for this run only;\n"
                    "without it, as the window left it (muted at first)")
        ->type_name ("on|off");
    app.add_option ("--server",
                    server,
                    "the JACK server to play through (default: $JACK_DEFAULT_SERVER,\n"
                    "else JACK's default)")
        ->type_name ("NAME");
    // Each use takes exactly one word, and the uses add up in order: --connect-input a
    // --connect-input b gives a to in_1 and b to in_2.
    app.add_option ("--connect-input",
                    inputs,
                    "wire the next of the pedal's inputs (in_1, then in_2) to\n"
                    "this JACK port, in place of the capture ports, as soon as\n"
                    "it is there; repeatable")
        ->type_name ("PORT")
        ->expected (1)
        ->multi_option_policy (CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args (false);
    app.add_option ("--connect-output",
                    outputs,
                    "wire the next of the pedal's outputs (out_1, then out_2) to\n"
                    "this JACK port, in place of the playback ports, as soon as\n"
                    "it is there; repeatable")
        ->type_name ("PORT")
        ->expected (1)
        ->multi_option_policy (CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args (false);
    app.add_option ("--connect-midi",
                    midi,
                    "wire this JACK MIDI port (a foot controller's) to the pedal's\n"
                    "midi_in, as soon as it is there; repeatable")
        ->type_name ("PORT")
        ->expected (1)
        ->multi_option_policy (CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args (false);
    app.add_option ("--midi-devices",
                    midiDevices,
                    "wire every physical JACK MIDI capture port (a foot controller\n"
                    "plugged in, now or later) to midi_in: on (the default) or off")
        ->type_name ("on|off");
    // The 1000.0 keeps the division in floating point: 256 frames at a rate of 48000 would read
    // 5.3 ms.
    app.add_option ("--period",
                    period,
                    "the period to ask PipeWire for, in frames at 48 kHz (default "
                        + std::to_string (defaultPipeWirePeriod) + ",\nabout "
                        + juce::String (1000.0 * defaultPipeWirePeriod / pipeWirePeriodRate, 1).toStdString()
                        + " ms; PIPEWIRE_LATENCY, where set, over the default):\n"
                          "PipeWire runs at the smallest period its clients ask for,\n"
                          "within its limits; a JACK server keeps its own")
        ->type_name ("FRAMES");
    app.add_flag ("--list-presets", listPresets, "list the factory presets and exit");
    app.footer ("\nExamples:\n"
                "  kv7-fuzz --headless --preset \"Classic Lead\" --input on\n"
                "  kv7-fuzz --headless --input on --connect-input system:capture_1 \\\n"
                "           --connect-output system:playback_1 --connect-output system:playback_2");

    // CLI11 takes the words last to first.
    std::vector<std::string> words;
    // "--input on" is handed over as "on", "--input". Without arguments the loop does not run.
    for (int i = args.size(); --i >= 0;)
        words.push_back (args[i].toStdString());

    // CLI11 reports a request for help as an exception too, and its type derives from ParseError.
    // It has to be caught first, or --help would end as an error with status 2.
    try
    {
        app.parse (words);
    }
    catch (const CLI::CallForHelp&)
    {
        return exitWith (0, app.help());
    }
    catch (const CLI::ParseError& error)
    {
        return badCommandLine (juce::String (error.what()) + " (see " + programName + " --help)");
    }

    // Both flags are answered before the values are checked, so --version --input maybe still
    // prints the version.
    if (version)
        return exitWith (0, juce::String (programName) + " " + JucePlugin_VersionString + "\n");
    if (listPresets)
        return exitWith (0, presetList());

    AppCommandLine result;
    auto& options = result.options;
    options.headless = headless;
    if (app.count ("--preset") > 0)
    {
        // The pointer leads into the constant factoryPresets table, so it stays valid for the
        // whole run. Case does not matter but the whole name does: "classic lead" is found,
        // "classic" is not.
        options.preset = findFactoryPreset (preset);
        if (options.preset == nullptr)
            return badCommandLine ("there is no factory preset '" + juce::String (preset) + "' (" + programName
                                   + " --list-presets lists them)");
    }
    if (app.count ("--input") > 0)
    {
        // The match is exact, so "ON" or "yes" is refused.
        if (input != "on" && input != "off")
            return badCommandLine ("--input takes on or off, not '" + juce::String (input) + "'");
        // Left empty when --input is not given, which is not the same as off: the saved mute then
        // applies.
        options.inputLive = input == "on";
    }
    if (app.count ("--server") > 0)
    {
        // An empty name would look the same as no --server at all, since an empty server in
        // AppOptions stands for the default.
        if (server.empty())
            return badCommandLine ("--server needs the name of a JACK server");
        options.server = server;
    }
    if (app.count ("--midi-devices") > 0)
    {
        if (midiDevices != "on" && midiDevices != "off")
            return badCommandLine ("--midi-devices takes on or off, not '" + juce::String (midiDevices) + "'");
        options.midiDevices = midiDevices == "on";
    }
    if (app.count ("--period") > 0)
    {
        // Words that are not whole numbers have already failed in the parse; this checks the range
        // only.
        if (period < minimumPeriod || period > maximumPeriod)
            return badCommandLine ("--period takes " + juce::String (minimumPeriod) + " to "
                                   + juce::String (maximumPeriod) + " frames, not " + juce::String (period));
        // Set even when it equals the default, so that a period asked for can be told from none.
        options.period = period;
    }
    // A port's place in the list decides which input it is wired to, so the order is kept. Whether
    // the port exists is not checked, as it may appear later.
    for (const auto& port : inputs)
        options.inputConnections.add (port);
    for (const auto& port : outputs)
        options.outputConnections.add (port);
    for (const auto& port : midi)
        options.midiConnections.add (port);
    // exitStatus is still empty here, which tells the caller to start the pedal.
    return result;
}

} // namespace kv7
