// What the kv7-fuzz app is told on its command line: how a headless rig (a
// Raspberry Pi pedalboard, a service started at boot) starts the pedal
// without a window to set it in.
#pragma once

#include "FactoryPresets.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace kv7
{

struct AppOptions
{
    bool headless = false;                 // no window, even where there is a display
    const FactoryPreset* preset = nullptr; // the knobs to start at, over the saved ones
    std::optional<bool> inputLive;         // this run's input mute, over the saved one
    juce::String server;                   // the JACK server, when not the default
    juce::StringArray inputConnections;    // the JACK ports in_1, in_2... are wired to
    juce::StringArray outputConnections;   // the JACK ports out_1, out_2... are wired to
    juce::StringArray midiConnections;     // the JACK MIDI ports midi_in is wired to
    bool midiDevices = true;               // the physical MIDI capture ports wired to midi_in too
    std::optional<int> period;             // the period to ask PipeWire for, in frames at 48 kHz
};

// The options, or, when the app is only to print something (its help, its
// version, the presets, or why the command line is wrong), what to print,
// where, and the exit status.
struct AppCommandLine
{
    AppOptions options;
    std::optional<int> exitStatus;
    juce::String text;
    bool toStandardError = false;
};

// args are the words after the program's name.
AppCommandLine parseAppCommandLine (const juce::StringArray& args);

} // namespace kv7
