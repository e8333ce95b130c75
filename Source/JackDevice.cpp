#include "JackDevice.h"

#include "FootController.h"
#include "JackClients.h"

#include <iostream>
#include <optional>
#include <pthread.h>
#include <vector>

namespace
{
// Whether an output port is a monitor of a sink: PipeWire's JACK layer gives
// each sink ports named monitor_FL, monitor_FR... that carry back what is
// played into it (the app's own output, once it plays there). No physical
// port is one.
bool isMonitor (const char* portName, int flags)
{
    const auto shortName = juce::String::fromUTF8 (portName).fromFirstOccurrenceOf (":", false, false);
    return (flags & JackPortIsPhysical) == 0 && shortName.startsWith ("monitor_");
}

// The graph's audio ports that take audio (inputs) or give it (outputs), but
// monitors: those are no source for the pedal's inputs.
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

            if (inputs || ! isMonitor (*name, flags))
                ports.push_back ({ juce::String::fromUTF8 (*name), (flags & JackPortIsPhysical) != 0 });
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

    // The client to play through by default: the first with physical ports
    // (a sound card's), else the first whose ports are named as a capture's
    // (system:capture_1, or a PipeWire source's capture_FL, physical or not),
    // else none.
    juce::String defaultClient() const
    {
        for (const auto& port : ports)
            if (port.physical)
                return clientOf (port.name);

        for (const auto& port : ports)
            if (port.name.fromFirstOccurrenceOf (":", false, false).startsWith ("capture_"))
                return clientOf (port.name);

        return {};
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
};

// The name the app's client has in the graph (JACK gives a second app on the
// same server a name of its own); the message thread's alone.
juce::String ownClientName;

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

    juce::String ownPort() const
    {
        return (source == named ? destination : source).fromFirstOccurrenceOf (":", false, false);
    }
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
                std::function<void()> onChannelsChanged) :
        AudioIODevice (outName.isEmpty() ? inName : outName, kv7::jackDeviceTypeName),
        inputName (inName),
        outputName (outName),
        wiring (portsToWire),
        client (typesClient),
        server (clientsServer),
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

        registerPorts (inputPorts, getInputChannelNames().size(), "in_", JackPortIsInput);
        registerPorts (outputPorts, getOutputChannelNames().size(), "out_", JackPortIsOutput);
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

    // The channels are the ports of the chosen client: its outputs feed the
    // app's inputs, and its inputs take the app's outputs.
    juce::StringArray getOutputChannelNames() override { return channelNames (outputName, true); }
    juce::StringArray getInputChannelNames() override { return channelNames (inputName, false); }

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
        jack.onShutdown (client, shutdownCallback, this);
        jack.setXrunCallback (client, xrunCallback, this);
        jack.activate (client);
        deviceIsOpen = true;

        const auto wireInput = [&] (const char* source, int index)
        {
            if (inputChannels[index] && index < inputPorts.size())
                jack.connect (client, source, jack.portName (inputPorts[index]));
        };
        const auto wireOutput = [&] (const char* destination, int index)
        {
            if (outputChannels[index] && index < outputPorts.size())
                jack.connect (client, jack.portName (outputPorts[index]), destination);
        };

        // The ports the app was told to wire, else the chosen client's (never
        // the app's own: its output would come back into its input).
        if (wiring.inputs.isEmpty() && inputName != ownClientName)
            PortList (client, false).forEachOf (inputName, wireInput);
        if (wiring.outputs.isEmpty())
            PortList (client, true).forEachOf (outputName, wireOutput);

        namedWires.clear();
        for (int i = 0; i < wiring.inputs.size(); ++i)
            if (inputChannels[i] && i < inputPorts.size())
                namedWires.push_back ({ wiring.inputs[i], jack.portName (inputPorts[i]), wiring.inputs[i] });
        for (int i = 0; i < wiring.outputs.size(); ++i)
            if (outputChannels[i] && i < outputPorts.size())
                namedWires.push_back ({ jack.portName (outputPorts[i]), wiring.outputs[i], wiring.outputs[i] });
        if (midiPort != nullptr)
            for (const auto& source : wiring.midi)
                namedWires.push_back ({ source, jack.portName (midiPort), source });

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
            jack.onShutdown (live, shutdownCallback, nullptr);
        }

        deviceIsOpen = false;
    }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (! deviceIsOpen || newCallback == callback)
            return;

        if (newCallback != nullptr)
            newCallback->audioDeviceAboutToStart (this);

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

    juce::StringArray channelNames (const juce::String& clientName, bool inputs) const
    {
        juce::StringArray names;
        PortList (liveClient(), inputs)
            .forEachOf (clientName,
                        [&] (const char* port, int)
                        { names.add (juce::String::fromUTF8 (port).fromFirstOccurrenceOf (":", false, false)); });
        return names;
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
            close();
        else if (deviceIsOpen)
            wireWhatIsThere();

        updateActivePorts();
    }

    // Makes the named connections whose ports are there, once each, and wires
    // each physical MIDI capture port to midi_in once as it appears (so one
    // the player unwired stays so until it is plugged in again).
    void wireWhatIsThere()
    {
        auto* live = liveClient();

        if (live == nullptr)
            return;

        auto& jack = *libJack();

        for (auto wire = namedWires.begin(); wire != namedWires.end();)
        {
            if (jack.portByName (live, wire->named.toRawUTF8()) == nullptr)
            {
                ++wire;
                continue;
            }

            jack.connect (live, wire->source.toRawUTF8(), wire->destination.toRawUTF8());
            wire = namedWires.erase (wire);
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

    static void portRegistrationCallback (jack_port_id_t, int, void* device)
    {
        if (device != nullptr)
            withoutCancellation ([&] { static_cast<JackDevice*> (device)->triggerAsyncUpdate(); });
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

    std::vector<Wire> namedWires;      // the named connections still to make
    juce::StringArray midiDevicesSeen; // the physical MIDI capture ports seen so far

    jack_client_t* const client;
    const int server;
    std::atomic<bool> serverGone{ false };
    bool deviceIsOpen = false;
    juce::String lastError;

    juce::AudioIODeviceCallback* callback = nullptr;
    juce::SpinLock callbackLock;

    juce::Array<jack_port_t*> inputPorts, outputPorts;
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
    JackDeviceType (const juce::String& appClientName, kv7::JackWiring portsToWire, kv7::FootController* controller) :
        AudioIODeviceType (kv7::jackDeviceTypeName),
        clientName (appClientName),
        wiring (std::move (portsToWire)),
        footController (controller)
    {
    }

    ~JackDeviceType() override
    {
        JackClients::close (client);
        JackClients::closeClientsOfGoneServer();
    }

    // The devices are the graph's clients that have audio ports, but the
    // app's own.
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
            {
                ownClientName = juce::String::fromUTF8 (libJack()->getClientName (client));
                libJack()->onShutdown (client, serverShutdown, nullptr);
            }
        }

        if (client == nullptr)
            return;

        const PortList sources (client, false), destinations (client, true);
        inputNames = sources.clients();
        outputNames = destinations.clients();

        for (auto* names : { &inputNames, &outputNames })
        {
            names->removeString (clientName);
            names->removeString (ownClientName);
        }

        // A sound card or a source first, where there is one, before other
        // apps' clients: a PipeWire graph lists them all in no set order.
        defaultInput = juce::jmax (0, inputNames.indexOf (sources.defaultClient()));
        defaultOutput = juce::jmax (0, outputNames.indexOf (destinations.defaultClient()));
    }

    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        jassert (hasScanned);
        return wantInputNames ? inputNames : outputNames;
    }

    int getDefaultDeviceIndex (bool forInput) const override { return forInput ? defaultInput : defaultOutput; }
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
                               [this] { callDeviceChangeListeners(); });
    }

private:
    // While no device plays through the client (a device's own callback
    // takes over while it does).
    static void serverShutdown (void*) { JackClients::serverHasGone(); }

    const juce::String clientName;
    const kv7::JackWiring wiring;
    kv7::FootController* const footController;
    juce::StringArray inputNames, outputNames;
    int defaultInput = 0, defaultOutput = 0;
    bool hasScanned = false;
    jack_client_t* client = nullptr;
    int server = 0;

    JUCE_DECLARE_NON_COPYABLE (JackDeviceType)
};
} // namespace

namespace kv7
{
std::unique_ptr<juce::AudioIODeviceType>
    createJackDeviceType (const juce::String& clientName, JackWiring wiring, FootController* footController)
{
    return std::make_unique<JackDeviceType> (clientName, std::move (wiring), footController);
}
} // namespace kv7
