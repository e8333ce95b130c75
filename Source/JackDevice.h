// The app's JACK device type, which the app adds to its device manager: the
// app plays through a JACK server (or PipeWire's JACK layer) as the JACK
// client the player sees, its ports in_1, in_2, out_1 and out_2 wired to
// the chosen sound device's ports (and to a device that appears later), and
// a MIDI port, midi_in, for a foot controller.
//
// What it does beyond a plain JACK client is survive its server: when the
// server shuts down, the device only notes it on JACK's thread, asks libjack
// nothing more about its client, and stops on the message thread; the app's
// device watch then plays through a new device once a server runs again
// (see JackClients.h for how a gone server's client is closed, or left).
// The app is one client in the graph: the device type scans the graph
// through the client its devices then play through.
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

namespace kv7
{
class FootController;

inline constexpr auto jackDeviceTypeName = "JACK";

// The devices the player may choose first in each list: whichever capture
// (playback) device the graph has, now or once one comes. The app's inputs
// are wired only from a capture device's ports (a sound card's, a PipeWire
// source's) and its outputs only to a playback device's (a sound card's, a
// PipeWire sink's): never from or to another application, a monitor, or
// another of the app's own clients.
inline constexpr auto anyCaptureDevice = "Any capture device";
inline constexpr auto anyPlaybackDevice = "Any playback device";

// The ports the app's inputs (in_1, in_2...) and outputs (out_1, out_2...)
// are wired to, in their order, in place of the chosen client's; a direction
// with none named is wired to the chosen client's ports. The MIDI ports named
// are wired to midi_in, and so, unless midiDevices is off, is every physical
// MIDI capture port (a foot controller plugged in), now or when it appears.
// A port named is wired as it appears, when the device opens or later, and
// again each time it comes back.
struct JackWiring
{
    juce::StringArray inputs, outputs, midi;
    bool midiDevices = true;
};

// clientName is the name the app's client has in the JACK graph; the MIDI
// that comes in at midi_in plays the foot controller, if one is given; and
// pedalLatency, asked once the pedal is prepared, is its delay in samples,
// which the ports' latency ranges carry.
std::unique_ptr<juce::AudioIODeviceType> createJackDeviceType (const juce::String& clientName,
                                                               JackWiring wiring = {},
                                                               FootController* footController = nullptr,
                                                               std::function<int()> pedalLatency = {});

// A JACK audio setup saved with no device on a side (as a start while that
// side had none saved it, before there was any device to choose) takes any
// device there.
void chooseAnyDeviceForEmptyChoices (juce::XmlElement& audioSetup);

// Which sides of an open JACK device are wired to nothing.
struct JackWiringState
{
    bool noInput = false, noOutput = false;
    bool operator== (const JackWiringState& other) const
    {
        return noInput == other.noInput && noOutput == other.noOutput;
    }
};
JackWiringState jackWiringOf (juce::AudioIODevice& device);
} // namespace kv7
