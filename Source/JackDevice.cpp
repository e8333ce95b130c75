#include "JackDevice.h"

#include "FootController.h"
#include "JackClients.h"

#include <iostream>
#include <limits>
#include <optional>
#include <pthread.h>
#include <utility>
#include <vector>

namespace
{
// PipeWire's JACK layer marks ports physical as PipeWire does, which is no
// guide to what a device is: 0.3.65 (Debian 12) marks every port a node
// whose media.class names a sink or a source has in the node's own
// direction, so a virtual source's (or a loopback's) input_ ports are
// physical, and an app that plays into them hears itself again from the
// source's capture_ ports; 1.4.2 (Debian 13) marks only those the node's
// driver says are (ALSA's), not a null sink's (pipewire-pulse's dummy
// output) nor a virtual source's. The JACK layer shows no media.class, but
// both versions name the ports by it: a sink's (and a duplex device's)
// inputs playback_*, a source's outputs capture_*, a sink's monitors
// monitor_*, a virtual source's inputs input_*, and an application's
// streams input_*, output_* and monitor_*.
bool namedAsPipeWireDevicePort (const juce::String& shortName, bool input)
{
    return shortName.startsWith (input ? "playback_" : "capture_");
}

// Whether a port is a sound device's: one the pedal's outputs may play into
// (a playback device's input) or its inputs may take (a capture device's
// output). Under jackd those are the physical ports; a monitor, another
// application's port or the app's own never is one.
bool isDevicePort (const char* portName, int flags)
{
    if (! libJack()->isPipeWire)
        return (flags & JackPortIsPhysical) != 0;

    const auto shortName = juce::String::fromUTF8 (portName).fromFirstOccurrenceOf (":", false, false);
    return namedAsPipeWireDevicePort (shortName, (flags & JackPortIsInput) != 0);
}

// The graph's sound devices' audio ports that take audio (inputs) or give
// it (outputs).
class PortList
{
public:
    PortList (jack_client_t* client, bool inputs)
    {
        if (client == nullptr)
            return;

        auto& jack = *libJack();
        auto** names =
            jack.getPorts (client, nullptr, JACK_DEFAULT_AUDIO_TYPE, inputs ? JackPortIsInput : JackPortIsOutput);

        for (auto** name = names; name != nullptr && *name != nullptr; ++name)
        {
            auto* port = jack.portByName (client, *name);
            const auto flags = port != nullptr ? jack.portFlags (port) : 0;

            if (isDevicePort (*name, flags))
                ports.push_back ({ juce::String::fromUTF8 (*name), (flags & JackPortIsPhysical) != 0 });
            else
                applications.addIfNotAlreadyThere (clientOf (juce::String::fromUTF8 (*name)));
        }

        if (names != nullptr)
            jack.free (names);
    }

    // Calls fn with the full name of each port of the named client, and the
    // port's index among that client's.
    template <typename Fn>
    void forEachOf (const juce::String& clientName, Fn&& fn) const
    {
        auto index = 0;

        for (const auto& port : ports)
            if (clientOf (port.name) == clientName)
                fn (port.name.toRawUTF8(), index++);
    }

    juce::StringArray clients() const
    {
        juce::StringArray result;

        for (const auto& port : ports)
            result.addIfNotAlreadyThere (clientOf (port.name));

        return result;
    }

    // Whether the named client is there with no device's ports: another
    // application (or another of the app's own clients).
    bool isApplication (const juce::String& clientName) const
    {
        return applications.contains (clientName) && ! clients().contains (clientName);
    }

    // The device to play through when the player chose any: the first with
    // physical ports (a sound card's, where PipeWire tells them apart), else
    // the first there is, else none.
    juce::String defaultClient() const
    {
        for (const auto& port : ports)
            if (port.physical)
                return clientOf (port.name);

        return ports.empty() ? juce::String() : clientOf (ports.front().name);
    }

private:
    static juce::String clientOf (const juce::String& portName)
    {
        return portName.upToFirstOccurrenceOf (":", false, false);
    }

    struct Port
    {
        juce::String name;
        bool physical;
    };

    std::vector<Port> ports;
    juce::StringArray applications;
};

// The ports the app gives a device it has no ports of to count: the pedal's
// two channels.
constexpr int stereo = 2;

// libjack stops its threads with pthread_cancel, asynchronously: at any
// instruction. Inside JUCE's code or ours that would leave a lock held, or
// unwind through a noexcept function and end the process. So the code run
// on JACK's threads runs with cancellation held off; a cancel that came
// meanwhile takes effect as it returns, in libjack's own frames. (Restored by
// a plain call, not a destructor: the cancel unwinds from that call.)
template <typename Fn>
void withoutCancellation (Fn&& fn)
{
    int previous = 0;
    pthread_setcancelstate (PTHREAD_CANCEL_DISABLE, &previous);
    fn();
    pthread_setcancelstate (previous, nullptr);
}

// libjack prints its errors by default (a refused connection at every scan
// while no server runs); the app reports what matters itself.
void ignoreJackError (const char*) {}

// A port the command line named that was not there when the device opened,
// said once for the run (the device opens again with each server).
void reportMissingPort (const juce::String& named, const juce::String& ownPort)
{
    static juce::StringArray reported;

    if (reported.contains (named))
        return;

    reported.add (named);
    std::cerr << "KV-7 Fuzz: there is no JACK port \"" << named << "\" (yet); " << ownPort
              << " is wired to it as soon as it appears.\n";
}

// A connection the command line named, between a port of the device's own
// and the named one.
struct Wire
{
    juce::String source, destination, named;
    bool there = false; // whether the named port was there at the last look

    juce::String ownPortName() const { return source == named ? destination : source; }
    juce::String ownPort() const { return ownPortName().fromFirstOccurrenceOf (":", false, false); }
};

//==============================================================================
class JackDevice final : public juce::AudioIODevice, private juce::AsyncUpdater
{
public:
    // Plays through the device type's client, which its server runs (the
    // server counted as JackClients counts them).
    JackDevice (jack_client_t* typesClient,
                int clientsServer,
                const juce::String& inName,
                const juce::String& outName,
                const kv7::JackWiring& portsToWire,
                kv7::FootController* footController,
                std::function<int()> pedalLatencyNow,
                std::function<void()> onChannelsChanged) :
        AudioIODevice (outName.isEmpty() ? inName : outName, kv7::jackDeviceTypeName),
        inputName (inName),
        outputName (outName),
        wiring (portsToWire),
        client (typesClient),
        server (clientsServer),
        latencyOfPedal (std::move (pedalLatencyNow)),
        channelsChanged (std::move (onChannelsChanged))
    {
        if (liveClient() == nullptr)
            return;

        const auto registerPorts = [this] (juce::Array<jack_port_t*>& ports, int count, const char* prefix, auto flags)
        {
            for (int i = 1; i <= count; ++i)
                ports.add (libJack()->portRegister (client,
                                                    (prefix + juce::String (i)).toRawUTF8(),
                                                    JACK_DEFAULT_AUDIO_TYPE,
                                                    flags,
                                                    0));
        };

        inputChannelNames = channelNames (inputName, false);
        outputChannelNames = channelNames (outputName, true);
        registerPorts (inputPorts, inputChannelNames.size(), "in_", JackPortIsInput);
        registerPorts (outputPorts, outputChannelNames.size(), "out_", JackPortIsOutput);
        inputBuffers.calloc (inputPorts.size() + 1);
        outputBuffers.calloc (outputPorts.size() + 1);

        if (footController != nullptr)
        {
            midiPort = libJack()->portRegister (client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
            midiInput.emplace (*footController);
        }
    }

    // The client stays with the device type, without the device's ports,
    // for the next device to register its own.
    ~JackDevice() override
    {
        cancelPendingUpdate();
        close();

        if (auto* live = liveClient())
        {
            for (auto* port : inputPorts)
                libJack()->portUnregister (live, port);
            for (auto* port : outputPorts)
                libJack()->portUnregister (live, port);
            if (midiPort != nullptr)
                libJack()->portUnregister (live, midiPort);
        }
    }

    // The channels are the ports of the chosen device as the device opened:
    // its outputs feed the app's inputs, and its inputs take the app's
    // outputs (two of each for any device, or one not there yet).
    juce::StringArray getOutputChannelNames() override { return outputChannelNames; }
    juce::StringArray getInputChannelNames() override { return inputChannelNames; }

    juce::Array<double> getAvailableSampleRates() override
    {
        if (auto* live = liveClient())
            return { static_cast<double> (libJack()->getSampleRate (live)) };

        return {};
    }

    juce::Array<int> getAvailableBufferSizes() override
    {
        if (auto* live = liveClient())
            return { static_cast<int> (libJack()->getBufferSize (live)) };

        return {};
    }

    int getDefaultBufferSize() override { return getCurrentBufferSizeSamples(); }

    int getCurrentBufferSizeSamples() override
    {
        auto* live = liveClient();
        return live != nullptr ? static_cast<int> (libJack()->getBufferSize (live)) : 0;
    }

    double getCurrentSampleRate() override
    {
        auto* live = liveClient();
        return live != nullptr ? static_cast<double> (libJack()->getSampleRate (live)) : 0.0;
    }

    juce::String open (const juce::BigInteger& inputChannels,
                       const juce::BigInteger& outputChannels,
                       double /* the server's */,
                       int /* the server's */) override
    {
        if (liveClient() == nullptr)
            return lastError = "No JACK client running";

        lastError.clear();
        close();

        xruns = 0;
        auto& jack = *libJack();
        jack.setProcessCallback (client, processCallback, this);
        jack.setPortConnectCallback (client, portConnectCallback, this);
        jack.setPortRegistrationCallback (client, portRegistrationCallback, this);
        jack.setLatencyCallback (client, latencyCallback, this);
        jack.setBufferSizeCallback (client, bufferSizeCallback, this);
        jack.onShutdown (client, shutdownCallback, this);
        jack.setXrunCallback (client, xrunCallback, this);
        jack.activate (client);
        deviceIsOpen = true;

        openInputChannels = inputChannels;
        openOutputChannels = outputChannels;
        wireFreePorts();

        namedWires.clear();
        for (int i = 0; i < wiring.inputs.size(); ++i)
            if (inputChannels[i] && i < inputPorts.size())
                namedWires.push_back ({ wiring.inputs[i], jack.portName (inputPorts[i]), wiring.inputs[i], false });
        for (int i = 0; i < wiring.outputs.size(); ++i)
            if (outputChannels[i] && i < outputPorts.size())
                namedWires.push_back ({ jack.portName (outputPorts[i]), wiring.outputs[i], wiring.outputs[i], false });
        if (midiPort != nullptr)
            for (const auto& source : wiring.midi)
                namedWires.push_back ({ source, jack.portName (midiPort), source, false });

        for (const auto& wire : namedWires)
            if (jack.portByName (client, wire.named.toRawUTF8()) == nullptr)
                reportMissingPort (wire.named, wire.ownPort());

        midiDevicesSeen.clear();
        wireWhatIsThere();
        updateActivePorts();
        return lastError;
    }

    void close() override
    {
        stop();

        if (auto* live = liveClient())
        {
            auto& jack = *libJack();
            jack.deactivate (live);
            jack.setXrunCallback (live, xrunCallback, nullptr);
            jack.setProcessCallback (live, processCallback, nullptr);
            jack.setPortConnectCallback (live, portConnectCallback, nullptr);
            jack.setPortRegistrationCallback (live, portRegistrationCallback, nullptr);
            jack.setLatencyCallback (live, latencyCallback, nullptr);
            jack.setBufferSizeCallback (live, bufferSizeCallback, nullptr);
            jack.onShutdown (live, shutdownCallback, nullptr);
        }

        deviceIsOpen = false;
    }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (! deviceIsOpen || newCallback == callback)
            return;

        if (newCallback != nullptr)
        {
            newCallback->audioDeviceAboutToStart (this);

            // The pedal is prepared now: its delay joins its ports' latency.
            if (latencyOfPedal != nullptr && liveClient() != nullptr)
            {
                pedalLatency = latencyOfPedal();
                libJack()->recomputeTotalLatencies (client);
            }
        }

        auto* const oldCallback = callback;

        {
            const juce::SpinLock::ScopedLockType swapping (callbackLock);
            callback = newCallback;
        }

        if (oldCallback != nullptr)
            oldCallback->audioDeviceStopped();
    }

    void stop() override { start (nullptr); }

    bool isOpen() override { return deviceIsOpen; }
    bool isPlaying() override { return callback != nullptr; }
    int getCurrentBitDepth() override { return 32; }
    juce::String getLastError() override { return lastError; }
    int getXRunCount() const noexcept override { return xruns.load (std::memory_order_relaxed); }

    juce::BigInteger getActiveOutputChannels() const override { return activeOutputChannels; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputChannels; }

    int getOutputLatencyInSamples() override { return latencyOf (outputPorts, JackPlaybackLatency); }
    int getInputLatencyInSamples() override { return latencyOf (inputPorts, JackCaptureLatency); }

    const juce::String inputName, outputName;

private:
    const kv7::JackWiring wiring;

    // The device a direction plays through now: the chosen one, or for any
    // device the graph's first. A choice that names an application is any
    // device's: the app's first version took the client whose ports sorted
    // first where there was no device, and saved it.
    static juce::String deviceFor (const juce::String& chosen, bool anyChosen, const PortList& ports)
    {
        return anyChosen || ports.isApplication (chosen) ? ports.defaultClient() : chosen;
    }

    juce::StringArray channelNames (const juce::String& chosen, bool inputs) const
    {
        juce::StringArray names;
        const auto anyChosen = chosen == (inputs ? kv7::anyPlaybackDevice : kv7::anyCaptureDevice);

        if (! anyChosen)
        {
            const PortList ports (liveClient(), inputs);
            ports.forEachOf (deviceFor (chosen, anyChosen, ports),
                             [&] (const char* port, int)
                             { names.add (juce::String::fromUTF8 (port).fromFirstOccurrenceOf (":", false, false)); });
        }

        if (names.isEmpty())
            for (int i = 1; i <= stereo; ++i)
                names.add (juce::String (i));

        return names;
    }

    // Wires each of the app's ports that is wired to nothing to the chosen
    // device's port of its number, in a direction the command line named no
    // ports for (wireWhatIsThere wires those). At open, and whenever ports
    // come or go: a device that appears later (a source, a sink, a USB
    // interface plugged in again) is taken, while a port the player wired
    // elsewhere stays so.
    void wireFreePorts()
    {
        if (liveClient() == nullptr || ! deviceIsOpen)
            return;

        auto& jack = *libJack();
        const auto wireInput = [&] (const char* source, int index)
        {
            if (openInputChannels[index] && index < inputPorts.size() && jack.portConnected (inputPorts[index]) == 0)
                jack.connect (client, source, jack.portName (inputPorts[index]));
        };
        const auto wireOutput = [&] (const char* destination, int index)
        {
            if (openOutputChannels[index] && index < outputPorts.size() && jack.portConnected (outputPorts[index]) == 0)
                jack.connect (client, jack.portName (outputPorts[index]), destination);
        };

        if (wiring.inputs.isEmpty())
        {
            const PortList sources (client, false);
            sources.forEachOf (deviceFor (inputName, inputName == kv7::anyCaptureDevice, sources), wireInput);
        }

        if (wiring.outputs.isEmpty())
        {
            const PortList destinations (client, true);
            destinations.forEachOf (deviceFor (outputName, outputName == kv7::anyPlaybackDevice, destinations),
                                    wireOutput);
        }
    }

    int latencyOf (const juce::Array<jack_port_t*>& ports, jack_latency_callback_mode_t mode) const
    {
        jack_nframes_t latency = 0;

        if (liveClient() != nullptr)
        {
            for (auto* port : ports)
            {
                jack_latency_range_t range{};
                libJack()->portGetLatencyRange (port, mode, &range);
                latency = std::max (latency, range.max);
            }
        }

        return static_cast<int> (latency);
    }

    // The client, unless its server has gone: libjack must not be asked
    // anything about a client whose server has gone (once another client of
    // the process opens, libjack frees the remains of the old server's, and a
    // query then aborts the process).
    jack_client_t* liveClient() const { return serverGone || ! JackClients::isCurrent (server) ? nullptr : client; }

    //==============================================================================
    // On the audio thread. The callback is swapped on the message thread under
    // the lock; a period that meets the swap plays silence rather than wait.
    void process (jack_nframes_t frames)
    {
        auto& jack = *libJack();

        // The period's MIDI first, so that what it sets plays from this
        // period on. JACK hands over whole messages, each read in turn.
        if (midiPort != nullptr)
        {
            if (auto* events = jack.portGetBuffer (midiPort, frames))
            {
                const auto count = jack.midiGetEventCount (events);

                for (std::uint32_t i = 0; i < count; ++i)
                {
                    jack_midi_event_t event{};
                    if (jack.midiEventGet (&event, events, i) == 0)
                        midiInput->take (event.buffer, event.size);
                }
            }
        }

        const juce::SpinLock::ScopedTryLockType playing (callbackLock);

        // Without a callback (or while it is swapped) the app's outputs are
        // silent. The active channels are read only with a callback: the
        // message thread changes them while the callback is stopped.
        if (! playing.isLocked() || callback == nullptr)
        {
            for (auto* port : outputPorts)
                if (auto* out = static_cast<float*> (jack.portGetBuffer (port, frames)))
                    juce::zeromem (out, frames * sizeof (float));

            return;
        }

        int numInputs = 0, numOutputs = 0;

        for (int i = 0; i < inputPorts.size(); ++i)
            if (activeInputChannels[i])
                if (auto* in = static_cast<float*> (jack.portGetBuffer (inputPorts.getUnchecked (i), frames)))
                    inputBuffers[numInputs++] = in;

        for (int i = 0; i < outputPorts.size(); ++i)
            if (activeOutputChannels[i])
                if (auto* out = static_cast<float*> (jack.portGetBuffer (outputPorts.getUnchecked (i), frames)))
                    outputBuffers[numOutputs++] = out;

        if (numInputs + numOutputs > 0)
            callback->audioDeviceIOCallbackWithContext (inputBuffers.getData(),
                                                        numInputs,
                                                        outputBuffers,
                                                        numOutputs,
                                                        static_cast<int> (frames),
                                                        {});
    }

    // On the message thread: after a change of the port connections, a port
    // that came or went, or once the server has gone. Then the device stops
    // and stays closed, and its client is closed (or left, see JackClients.h)
    // before the next one opens; a new device, on a client of its own, plays
    // through the next server.
    void handleAsyncUpdate() override
    {
        if (serverGone)
        {
            close();
        }
        else if (portsCameOrWent.exchange (false) && deviceIsOpen)
        {
            wireWhatIsThere();
            wireFreePorts();
        }

        if (latencyAsked.exchange (false) && liveClient() != nullptr)
            for (auto mode : { JackCaptureLatency, JackPlaybackLatency })
                passLatencyOn (mode);

        // The app says the period it plays at (PipeWire changes it as
        // clients come and go).
        if (periodChanged.exchange (false) && channelsChanged != nullptr)
            channelsChanged();

        updateActivePorts();
    }

    // Makes each named connection as its named port appears, or while the
    // app's port of it is wired to nothing (the named port gone and back
    // between two looks, its application started again), as wireFreePorts
    // does a device's; and wires each physical MIDI capture port to midi_in
    // once as it appears, so one the player unwired stays so until it is
    // plugged in again.
    void wireWhatIsThere()
    {
        auto* live = liveClient();

        if (live == nullptr)
            return;

        auto& jack = *libJack();

        for (auto& wire : namedWires)
        {
            const auto wasThere = std::exchange (wire.there, jack.portByName (live, wire.named.toRawUTF8()) != nullptr);
            auto* const ownPort = jack.portByName (live, wire.ownPortName().toRawUTF8());
            const auto ownPortFree = ownPort != nullptr && jack.portConnected (ownPort) == 0;

            if (wire.there && (! wasThere || ownPortFree))
                jack.connect (live, wire.source.toRawUTF8(), wire.destination.toRawUTF8());
        }

        if (midiPort == nullptr || ! wiring.midiDevices)
            return;

        juce::StringArray midiDevices;
        auto** names = jack.getPorts (live, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput | JackPortIsPhysical);

        for (auto** port = names; port != nullptr && *port != nullptr; ++port)
        {
            midiDevices.add (juce::String::fromUTF8 (*port));

            if (! midiDevicesSeen.contains (midiDevices.strings.getLast()))
                jack.connect (live, *port, jack.portName (midiPort));
        }

        if (names != nullptr)
            jack.free (names);

        midiDevicesSeen = midiDevices;
    }

    // Only the ports wired to something are passed to the pedal.
    void updateActivePorts()
    {
        auto* live = liveClient();

        if (live == nullptr)
            return;

        const auto connected = [] (const juce::Array<jack_port_t*>& ports)
        {
            juce::BigInteger channels;

            for (int i = 0; i < ports.size(); ++i)
                if (libJack()->portConnected (ports.getUnchecked (i)) > 0)
                    channels.setBit (i);

            return channels;
        };

        const auto newOutputs = connected (outputPorts);
        const auto newInputs = connected (inputPorts);

        if (newOutputs == activeOutputChannels && newInputs == activeInputChannels)
            return;

        auto* const playingCallback = callback;
        stop();
        activeOutputChannels = newOutputs;
        activeInputChannels = newInputs;

        if (playingCallback != nullptr)
            start (playingCallback);

        if (channelsChanged != nullptr)
            channelsChanged();
    }

    // The callbacks are left registered with a null device once it closes.
    static int processCallback (jack_nframes_t frames, void* device)
    {
        if (device != nullptr)
            withoutCancellation ([&] { static_cast<JackDevice*> (device)->process (frames); });

        return 0;
    }

    static int xrunCallback (void* device)
    {
        if (device != nullptr)
            ++static_cast<JackDevice*> (device)->xruns;

        return 0;
    }

    static void portConnectCallback (jack_port_id_t, jack_port_id_t, int, void* device)
    {
        if (device != nullptr)
            withoutCancellation ([&] { static_cast<JackDevice*> (device)->triggerAsyncUpdate(); });
    }

    static int bufferSizeCallback (jack_nframes_t, void* device)
    {
        if (auto* self = static_cast<JackDevice*> (device))
        {
            self->periodChanged = true;
            withoutCancellation ([&] { self->triggerAsyncUpdate(); });
        }

        return 0;
    }

    static void portRegistrationCallback (jack_port_id_t, int, void* device)
    {
        if (auto* self = static_cast<JackDevice*> (device))
        {
            self->portsCameOrWent = true;
            withoutCancellation ([&] { self->triggerAsyncUpdate(); });
        }
    }

    // On one of JACK's threads: the latency of what comes in (capture) goes
    // on to the outputs, and what the outputs play into (playback) back to
    // the inputs, each with the pedal's own delay added.
    static void latencyCallback (jack_latency_callback_mode_t mode, void* device)
    {
        auto* self = static_cast<JackDevice*> (device);
        if (self == nullptr)
            return;

        if (setsLatencyInItsCallback())
        {
            withoutCancellation ([&] { self->passLatencyOn (mode); });
            return;
        }

        self->latencyAsked = true;
        withoutCancellation ([&] { self->triggerAsyncUpdate(); });
    }

    // PipeWire's JACK layer (0.3.65) runs the latency callback on its own
    // loop, and jack_port_set_latency_range called from there now and then
    // waited for good on a lock its caller held: the client's loop stopped,
    // and nothing more of the graph reached the app (a source that came
    // later was never taken). There the ranges are set from the message
    // thread once the callback has asked for them, which PipeWire takes at
    // any time; jackd wants them set inside the callback.
    static bool setsLatencyInItsCallback() { return ! libJack()->isPipeWire; }

    void passLatencyOn (jack_latency_callback_mode_t mode)
    {
        auto& jack = *libJack();
        const auto& from = mode == JackCaptureLatency ? inputPorts : outputPorts;
        const auto& to = mode == JackCaptureLatency ? outputPorts : inputPorts;

        jack_latency_range_t range{ std::numeric_limits<jack_nframes_t>::max(), 0 };
        for (auto* port : from)
        {
            jack_latency_range_t portRange{};
            jack.portGetLatencyRange (port, mode, &portRange);
            range.min = std::min (range.min, portRange.min);
            range.max = std::max (range.max, portRange.max);
        }
        range.min = std::min (range.min, range.max);

        const auto delay = static_cast<jack_nframes_t> (std::max (0, pedalLatency.load()));
        range.min += delay;
        range.max += delay;

        for (auto* port : to)
            jack.portSetLatencyRange (port, mode, &range);
    }

    // JACK calls this from a thread of its own, or from inside a call another
    // thread is making, once the server has gone. Nothing may call libjack
    // from here, nor use the client from now on: the message thread stops the
    // device and the client is closed before the next opens.
    static void shutdownCallback (void* device)
    {
        JackClients::serverHasGone();

        if (auto* self = static_cast<JackDevice*> (device))
        {
            self->serverGone = true;
            withoutCancellation ([&] { self->triggerAsyncUpdate(); });
        }
    }

    std::vector<Wire> namedWires;      // the connections the command line named
    juce::StringArray midiDevicesSeen; // the physical MIDI capture ports seen so far

    jack_client_t* const client;
    const int server;
    std::atomic<bool> serverGone{ false };
    bool deviceIsOpen = false;
    juce::String lastError;

    juce::AudioIODeviceCallback* callback = nullptr;
    juce::SpinLock callbackLock;

    juce::Array<jack_port_t*> inputPorts, outputPorts;
    juce::StringArray inputChannelNames, outputChannelNames;
    juce::BigInteger openInputChannels, openOutputChannels;
    std::atomic<bool> portsCameOrWent{ false }, periodChanged{ false }, latencyAsked{ false };
    const std::function<int()> latencyOfPedal;
    std::atomic<int> pedalLatency{ 0 };
    juce::HeapBlock<float*> inputBuffers, outputBuffers;
    jack_port_t* midiPort = nullptr;
    std::optional<kv7::FootController::Input> midiInput; // the process thread's alone
    juce::BigInteger activeInputChannels, activeOutputChannels;
    std::atomic<int> xruns{ 0 };

    std::function<void()> channelsChanged;

    JUCE_DECLARE_NON_COPYABLE (JackDevice)
};

//==============================================================================
class JackDeviceType final : public juce::AudioIODeviceType
{
public:
    JackDeviceType (const juce::String& appClientName,
                    kv7::JackWiring portsToWire,
                    kv7::FootController* controller,
                    std::function<int()> pedalLatencyNow) :
        AudioIODeviceType (kv7::jackDeviceTypeName),
        clientName (appClientName),
        wiring (std::move (portsToWire)),
        footController (controller),
        pedalLatency (std::move (pedalLatencyNow))
    {
    }

    ~JackDeviceType() override
    {
        JackClients::close (client);
        JackClients::closeClientsOfGoneServer();
    }

    // The devices are the graph's clients that are sound devices, after the
    // choice of any device (the first there is, whenever there is one).
    void scanForDevices() override
    {
        hasScanned = true;
        inputNames.clear();
        outputNames.clear();

        if (JackClients::library() == nullptr)
            return;

        libJack()->setErrorFunction (ignoreJackError);

        // The scan looks through the app's own client, which its devices then
        // play through: the graph shows the app once, under its name, and no
        // client of the app's comes and goes as it scans. It stays open while
        // its server runs. Closing a client cancels its notification thread,
        // even while that holds libjack's lock over the news of a client
        // joining (its own, just after it opened): every later client of the
        // process then waits for that lock forever (jackaudio/jack2#721 is a
        // relative). Once its server has gone, the client is long done with
        // such news, and is closed (or left) before the next opens.
        JackClients::closeClientsOfGoneServer();

        if (client == nullptr)
        {
            jack_status_t status{};
            server = JackClients::open (client, clientName.toRawUTF8(), status, nullptr);

            if (client != nullptr)
                libJack()->onShutdown (client, serverShutdown, nullptr);
        }

        if (client == nullptr)
            return;

        inputNames = PortList (client, false).clients();
        outputNames = PortList (client, true).clients();
        inputNames.insert (0, kv7::anyCaptureDevice);
        outputNames.insert (0, kv7::anyPlaybackDevice);
    }

    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        jassert (hasScanned);
        return wantInputNames ? inputNames : outputNames;
    }

    // Any device: one chosen while there is none is taken when it comes.
    int getDefaultDeviceIndex (bool) const override { return 0; }
    bool hasSeparateInputsAndOutputs() const override { return true; }

    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        if (auto* jackDevice = dynamic_cast<JackDevice*> (device))
            return asInput ? inputNames.indexOf (jackDevice->inputName) : outputNames.indexOf (jackDevice->outputName);

        return -1;
    }

    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override
    {
        jassert (hasScanned);

        if (! inputNames.contains (inputDeviceName) && ! outputNames.contains (outputDeviceName))
            return nullptr;

        return new JackDevice (client,
                               server,
                               inputDeviceName,
                               outputDeviceName,
                               wiring,
                               footController,
                               pedalLatency,
                               [this] { callDeviceChangeListeners(); });
    }

private:
    // While no device plays through the client (a device's own callback
    // takes over while it does).
    static void serverShutdown (void*) { JackClients::serverHasGone(); }

    const juce::String clientName;
    const kv7::JackWiring wiring;
    kv7::FootController* const footController;
    const std::function<int()> pedalLatency;
    juce::StringArray inputNames, outputNames;
    bool hasScanned = false;
    jack_client_t* client = nullptr;
    int server = 0;

    JUCE_DECLARE_NON_COPYABLE (JackDeviceType)
};
} // namespace

namespace kv7
{
std::unique_ptr<juce::AudioIODeviceType> createJackDeviceType (const juce::String& clientName,
                                                               JackWiring wiring,
                                                               FootController* footController,
                                                               std::function<int()> pedalLatency)
{
    return std::make_unique<JackDeviceType> (clientName, std::move (wiring), footController, std::move (pedalLatency));
}

void chooseAnyDeviceForEmptyChoices (juce::XmlElement& audioSetup)
{
    if (audioSetup.getStringAttribute ("deviceType") != jackDeviceTypeName
        || audioSetup.getStringAttribute ("audioDeviceName").isNotEmpty())
        return;

    for (const auto& [attribute, any] : { std::pair ("audioInputDeviceName", anyCaptureDevice),
                                          std::pair ("audioOutputDeviceName", anyPlaybackDevice) })
        if (audioSetup.getStringAttribute (attribute).isEmpty())
            audioSetup.setAttribute (attribute, any);
}

JackWiringState jackWiringOf (juce::AudioIODevice& device)
{
    return { device.getActiveInputChannels().isZero(), device.getActiveOutputChannels().isZero() };
}
} // namespace kv7
