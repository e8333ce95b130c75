// Which ports the standalone app wires itself to, as devices come and go:
// under a JACK server on its dummy driver, with a JACK client of the test's
// standing for another application; and under a PipeWire daemon of the
// test's own whose sink and source the test makes and removes while the app
// runs. Also the period the app asks PipeWire for, and its ports' latency.
#include "BundleHelpers.h"
#include "lv2/Lv2Host.h"
#include "standalone/JackServer.h"
#include "support/Waiting.h"

#include <catch2/catch.hpp>
#include <jack/jack.h>

#include <atomic>
#include <cmath>
#include <sys/stat.h>

using namespace kv7test;

namespace
{
const juce::String appClient = "KV-7 Fuzz";
const juce::String appSanitizerOptions = "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:verify_asan_link_order=0";

// A JACK client of the test's that stands for another application: its
// ports are no device's (not physical, and named as PipeWire names a
// stream's). It plays a tone from its outputs, as an application playing
// does, and can play a burst instead and tell how loud its inputs were
// during the burst and after it.
class OtherApplication
{
public:
    // Joins the named JACK server, or with none named, the one libjack finds
    // by itself (PipeWire's, under its JACK layer).
    explicit OtherApplication (const juce::String& server)
    {
        // PipeWire's JACK layer (0.3.65, 1.4.2) holds the graph's quantum
        // where it is while any JACK client is active (node.lock-quantum):
        // this one lets it change, as a stream (pw-play) does.
        setenv ("PIPEWIRE_PROPS", "{ node.lock-quantum = false }", 1);
        jack_status_t status{};
        auto* const reportError = jack_error_callback;
        jack_set_error_function ([] (const char*) {});
        waitUntil (
            [&]
            {
                client = server.isEmpty()
                             ? jack_client_open ("kv7-other", JackNoStartServer, &status)
                             : jack_client_open ("kv7-other",
                                                 static_cast<jack_options_t> (JackNoStartServer | JackServerName),
                                                 &status,
                                                 server.toRawUTF8());
                return client != nullptr;
            });
        jack_set_error_function (reportError);
        unsetenv ("PIPEWIRE_PROPS");
        REQUIRE (client != nullptr);
        for (int c = 0; c < 2; ++c)
        {
            const std::string channel = c == 0 ? "FL" : "FR";
            outs[c] = jack_port_register (client,
                                          ("output_" + channel).c_str(),
                                          JACK_DEFAULT_AUDIO_TYPE,
                                          JackPortIsOutput,
                                          0);
            ins[c] =
                jack_port_register (client, ("input_" + channel).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        }
        jack_set_process_callback (client, process, this);
        REQUIRE (jack_activate (client) == 0);
    }

    ~OtherApplication()
    {
        jack_deactivate (client);
        jack_client_close (client);
    }

    OtherApplication (const OtherApplication&) = delete;
    OtherApplication& operator= (const OtherApplication&) = delete;

    // The ports a port of the graph is wired to.
    juce::StringArray connectionsOf (const juce::String& port) const
    {
        juce::StringArray names;
        if (auto* found = jack_port_by_name (client, port.toRawUTF8()))
        {
            auto** connected = jack_port_get_all_connections (client, found);
            for (auto** other = connected; other != nullptr && *other != nullptr; ++other)
                names.add (*other);
            jack_free (connected);
        }
        return names;
    }

    bool hasPort (const juce::String& port) const { return jack_port_by_name (client, port.toRawUTF8()) != nullptr; }

    void connect (const juce::String& from, const juce::String& to)
    {
        INFO (from << " to " << to);
        REQUIRE (jack_connect (client, from.toRawUTF8(), to.toRawUTF8()) == 0);
    }

    int period() const { return static_cast<int> (jack_get_buffer_size (client)); }

    jack_latency_range_t latencyOf (const juce::String& port, jack_latency_callback_mode_t mode) const
    {
        jack_latency_range_t range{};
        if (auto* found = jack_port_by_name (client, port.toRawUTF8()))
            jack_port_get_latency_range (found, mode, &range);
        return range;
    }

    // Plays a burst of this many frames in place of the tone, then listens
    // for as many again after a pause for the graph's links (silence) of
    // as many once more.
    void playBurst (int frames)
    {
        burstFrames = frames;
        peakDuring = 0.0f;
        peakAfter = 0.0f;
        framesDone = 0;
        bursting = true;
    }

    bool burstHeard() const { return ! bursting.load(); }
    float loudestDuringBurst() const { return peakDuring.load(); }
    float loudestAfterBurst() const { return peakAfter.load(); }

private:
    static int process (jack_nframes_t frames, void* self)
    {
        auto& me = *static_cast<OtherApplication*> (self);
        const auto bursting = me.bursting.load();
        const auto burst = me.burstFrames.load();
        auto done = me.framesDone.load();
        auto peakDuring = me.peakDuring.load(), peakAfter = me.peakAfter.load();

        for (int c = 0; c < 2; ++c)
        {
            auto* out = static_cast<float*> (jack_port_get_buffer (me.outs[c], frames));
            const auto* in = static_cast<const float*> (jack_port_get_buffer (me.ins[c], frames));
            for (jack_nframes_t i = 0; i < frames; ++i)
            {
                const auto at = done + static_cast<int> (i);
                const auto phase = static_cast<float> ((me.toneFrames + i) % 100) / 100.0f;
                const auto tone = 0.25f * std::sin (juce::MathConstants<float>::twoPi * phase);
                out[i] = ! bursting ? tone : (at < burst ? 2.0f * tone : 0.0f);
                if (bursting && at < burst)
                    peakDuring = std::max (peakDuring, std::abs (in[i]));
                else if (bursting && at >= 2 * burst)
                    peakAfter = std::max (peakAfter, std::abs (in[i]));
            }
        }

        me.toneFrames += frames;
        if (bursting)
        {
            done += static_cast<int> (frames);
            me.framesDone = done;
            me.peakDuring = peakDuring;
            me.peakAfter = peakAfter;
            if (done >= 3 * burst)
                me.bursting = false;
        }
        return 0;
    }

    jack_client_t* client = nullptr;
    jack_port_t* outs[2]{};
    jack_port_t* ins[2]{};
    jack_nframes_t toneFrames = 0; // the process thread's alone
    std::atomic<bool> bursting{ false };
    std::atomic<int> burstFrames{ 0 }, framesDone{ 0 };
    std::atomic<float> peakDuring{ 0.0f }, peakAfter{ 0.0f };
};

// Waits until the app's log says this (a count of times), or the app ends.
bool appSays (Background& app, const juce::File& log, const juce::String& text, int times = 1)
{
    return waitUntil (
        [&]
        {
            const auto printed = log.loadFileAsString();
            int found = 0;
            for (auto at = printed.indexOf (text); at >= 0; at = printed.indexOf (at + 1, text))
                ++found;
            return found >= times || ! app.running();
        });
}

constexpr auto noCapture = "has no capture device to play from";
constexpr auto noPlayback = "has no playback device to play into";

// The app's saved JACK device choice, as the settings file holds it.
juce::String savedDeviceChoice (const juce::File& home, const char* attribute)
{
    const auto settings = juce::XmlDocument::parse (home.getChildFile (".config/KV-7 Fuzz.settings"));
    REQUIRE (settings != nullptr);
    for (auto* value : settings->getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == "audioSetup")
            if (const auto* setup = value->getChildByName ("DEVICESETUP"))
                return setup->getStringAttribute (attribute);
    return {};
}

juce::StringArray portsOf (const juce::String& client, const char* names)
{
    juce::StringArray ports;
    for (const auto& name : juce::StringArray::fromTokens (names, " ", ""))
        ports.add (client + ":" + name);
    return ports;
}
} // namespace

TEST_CASE ("standalone: under JACK the app wires itself to the sound card alone, never to another application "
           "nor to a second app, says which side has no device, and carries the pedal's delay in its ports' latency",
           "[standalone][routing]")
{
    const Workspace work;
    removeWhatAKilledServerLeft();
    // A sound card with playback ports and no capture ports.
    auto jackd = startJack (work.file ("jackd.log"), { "-C", "0" });
    OtherApplication other (serverName);

    const auto environment = [&] (const char* home)
    {
        auto names = jackEnvironment;
        names.addArray ({ appSanitizerOptions, "HOME=" + work.file (home).getFullPathName() });
        return names;
    };
    const auto firstLog = work.file ("app.log"), secondLog = work.file ("second-app.log");
    Background first (environment ("home"), { KV7_STANDALONE_APP, "--headless", "--input", "on" }, firstLog);
    REQUIRE (appSays (first, firstLog, noCapture));
    Background second (environment ("home-2"), { KV7_STANDALONE_APP, "--headless", "--input", "on" }, secondLog);
    REQUIRE (appSays (second, secondLog, noCapture));
    INFO (logsIn (work.folder));
    REQUIRE (first.running());
    REQUIRE (second.running());

    // Each app's outputs play into the sound card alone; their inputs take
    // nothing: not the other application's outputs, nor the other app's.
    for (const auto& app : { appClient, appClient + "-01" })
    {
        INFO (app);
        CHECK (other.connectionsOf (app + ":out_1") == juce::StringArray ("system:playback_1"));
        CHECK (other.connectionsOf (app + ":out_2") == juce::StringArray ("system:playback_2"));
        CHECK (other.connectionsOf (app + ":in_1").isEmpty());
        CHECK (other.connectionsOf (app + ":in_2").isEmpty());
    }
    CHECK (! firstLog.loadFileAsString().contains (noPlayback));

    // The playback latency of the sound card's ports reaches the app's
    // inputs with the pedal's own delay added.
    const auto pedalDelay =
        static_cast<jack_nframes_t> (kv7lv2::reportedLatency (KV7_LV2_BUNDLE, KV7_LV2_URI, jackSampleRate));
    const auto card = other.latencyOf ("system:playback_1", JackPlaybackLatency);
    jack_latency_range_t app{};
    waitUntil (
        [&]
        {
            app = other.latencyOf (appClient + ":in_1", JackPlaybackLatency);
            return app.max == card.max + pedalDelay || ! first.running();
        });
    INFO ("the pedal's delay is " << pedalDelay << " samples, the card's playback latency " << card.min << " to "
                                  << card.max);
    CHECK (pedalDelay > 0);
    CHECK (app.min == card.min + pedalDelay);
    CHECK (app.max == card.max + pedalDelay);

    CHECK (second.terminate() == 0);
    CHECK (first.terminate() == 0);
    CHECK (jackd->terminate() == 0);
}

#if defined(KV7_PIPEWIRE) && defined(KV7_PW_CLI)
namespace
{
// A PipeWire daemon of the test's own with no sink or source
// (tests/fixtures/pipewire-devices.conf), its socket in a runtime folder of
// its own, where the test makes and removes null sinks and sources with
// pw-cli, as a USB interface plugged in and pulled out comes and goes.
class DevicesDaemon
{
public:
    explicit DevicesDaemon (const Workspace& work) : folder (work.folder), runtime (work.file ("runtime"))
    {
        REQUIRE (runtime.createDirectory());
        chmod (runtime.getFullPathName().toRawUTF8(), 0700);
        daemon = std::make_unique<Background> (juce::StringArray{ "XDG_RUNTIME_DIR=" + runtime.getFullPathName() },
                                               juce::StringArray{ KV7_PIPEWIRE, "-c", KV7_PIPEWIRE_DEVICES_CONFIG },
                                               work.file ("pipewire.log"));
        const auto socket = runtime.getChildFile ("pipewire-0");
        REQUIRE (waitUntil ([&] { return socket.exists() || ! daemon->running(); }));
        INFO (work.file ("pipewire.log").loadFileAsString());
        REQUIRE (daemon->running());
        setenv ("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);
    }

    ~DevicesDaemon() { CHECK (daemon->terminate() == 0); }

    // What a desktop session gives the app: the daemon's runtime folder, and
    // no library path of PipeWire's JACK layer (the app finds it itself).
    juce::StringArray appEnvironment (const juce::File& home) const
    {
        return { "-u",
                 "LD_LIBRARY_PATH",
                 "-u",
                 "PIPEWIRE_LATENCY",
                 "XDG_RUNTIME_DIR=" + runtime.getFullPathName(),
                 "HOME=" + home.getFullPathName(),
                 appSanitizerOptions };
    }

    // A null sink (kv7-sink: playback_ ports, and monitor_ ports) or a
    // virtual source (kv7-source: what is played into its input_ ports comes
    // out of its capture_ ports), as pipewire-null.conf makes them.
    void add (const juce::String& name, const juce::String& mediaClass) const
    {
        pwCli ({ "create-node",
                 "adapter",
                 "{ factory.name = support.null-audio-sink node.name = " + name + " media.class = " + mediaClass
                     + " audio.position = [ FL FR ] object.linger = true adapter.auto-port-config = { mode = dsp "
                       "monitor = true position = preserve } }" });
    }

    void remove (const juce::String& name) const { pwCli ({ "destroy", name }); }

private:
    void pwCli (const juce::StringArray& args) const
    {
        juce::StringArray command{ "env", "XDG_RUNTIME_DIR=" + runtime.getFullPathName(), KV7_PW_CLI };
        command.addArray (args);
        const auto run = runProgram (command, folder);
        INFO ("pw-cli " << args.joinIntoString (" ") << " printed: " << run.output);
        REQUIRE (run.exitCode == 0);
    }

    juce::File folder, runtime;
    std::unique_ptr<Background> daemon;
};
} // namespace

TEST_CASE ("pipewire: the app plays only from a source and into a sink, takes one that comes later, wires a sink "
           "again that went and came back, never feeds back, saves no empty choice, and asks for a short period",
           "[pipewire-devices]")
{
    const Workspace work;
    const DevicesDaemon pipeWire (work);
    const auto home = work.file ("home");
    const auto appLog = work.file ("app.log");
    const auto wiredTo = [&] (const OtherApplication& graph, const char* ports)
    {
        juce::StringArray wired;
        for (const auto& port : portsOf (appClient, ports))
            wired.addArray (graph.connectionsOf (port));
        return wired;
    };

    // Another application plays, and there is no device: the app wires
    // nothing, and says so for each side.
    auto other = std::make_unique<OtherApplication> (juce::String());
    {
        Background app (pipeWire.appEnvironment (home), { KV7_STANDALONE_APP, "--headless", "--input", "on" }, appLog);
        const auto saysSo = appSays (app, appLog, noCapture) && appSays (app, appLog, noPlayback);
        INFO (logsIn (work.folder));
        REQUIRE (saysSo);
        REQUIRE (app.running());
        CHECK (wiredTo (*other, "in_1 in_2 out_1 out_2").isEmpty());

        // PipeWire runs the graph at the period the app asks for (the other
        // application asks for none: alone, it runs at 1024).
        CHECK (waitUntil ([&] { return other->period() <= 128 || ! app.running(); }));
        CHECK (other->period() == 128);
        CHECK (appSays (app, appLog, "plays at 128 frames a period (2.7 ms at 48000 Hz)"));
        CHECK (app.terminate() == 0);
    }

    // The choice saved is any device, not none.
    CHECK (savedDeviceChoice (home, "audioInputDeviceName") == "Any capture device");
    CHECK (savedDeviceChoice (home, "audioOutputDeviceName") == "Any playback device");

    // Where the app's first version started with no device, it saved another
    // application as the output and no input: those are any device's too.
    {
        const auto file = home.getChildFile (".config/KV-7 Fuzz.settings");
        auto settings = juce::XmlDocument::parse (file);
        REQUIRE (settings != nullptr);
        for (auto* value : settings->getChildWithTagNameIterator ("VALUE"))
            if (auto* setup = value->getChildByName ("DEVICESETUP"))
            {
                setup->setAttribute ("audioOutputDeviceName", "kv7-other");
                setup->setAttribute ("audioInputDeviceName", "");
            }
        REQUIRE (settings->writeTo (file));
    }

    // Started again, at a period of its choice, still with no device.
    const auto againLog = work.file ("app-again.log");
    Background app (pipeWire.appEnvironment (home),
                    { KV7_STANDALONE_APP, "--headless", "--input", "on", "--period", "256" },
                    againLog);
    {
        const auto saysSo = appSays (app, againLog, noCapture);
        INFO (logsIn (work.folder));
        REQUIRE (saysSo);
    }
    CHECK (waitUntil ([&] { return other->period() == 256 || ! app.running(); }));
    CHECK (appSays (app, againLog, "plays at 256 frames a period (5.3 ms at 48000 Hz)"));

    // A source comes: its capture ports feed the app's inputs; its input
    // ports are no playback device, so the outputs stay unwired.
    pipeWire.add ("kv7-source", "Audio/Source/Virtual");
    const auto sourceTaken = waitUntil ([&] { return wiredTo (*other, "in_1 in_2").size() == 2 || ! app.running(); });
    INFO (logsIn (work.folder));
    REQUIRE (sourceTaken);
    CHECK (other->connectionsOf (appClient + ":in_1") == juce::StringArray ("kv7-source:capture_FL"));
    CHECK (other->connectionsOf (appClient + ":in_2") == juce::StringArray ("kv7-source:capture_FR"));
    CHECK (appSays (app, againLog, "inputs are wired to a capture device again"));
    CHECK (wiredTo (*other, "out_1 out_2").isEmpty());

    // The source's capture latency reaches the app's outputs with the
    // pedal's delay added.
    const auto pedalDelay =
        static_cast<jack_nframes_t> (kv7lv2::reportedLatency (KV7_LV2_BUNDLE, KV7_LV2_URI, jackSampleRate));
    const auto carried = waitUntil (
        [&]
        {
            const auto source = other->latencyOf ("kv7-source:capture_FL", JackCaptureLatency);
            const auto out = other->latencyOf (appClient + ":out_1", JackCaptureLatency);
            return (out.min == source.min + pedalDelay && out.max == source.max + pedalDelay) || ! app.running();
        });
    CHECK (carried);

    // A burst into the source comes back from its capture ports while it
    // plays, and is gone after it: nothing goes round through the app.
    for (const auto* channel : { "FL", "FR" })
    {
        other->connect (juce::String ("kv7-other:output_") + channel, juce::String ("kv7-source:input_") + channel);
        other->connect (juce::String ("kv7-source:capture_") + channel, juce::String ("kv7-other:input_") + channel);
    }
    // (PipeWire makes the links on its own loop: the burst is played again
    // until it comes through them.)
    for (int attempt = 0; attempt < 20 && other->loudestDuringBurst() < 0.1f; ++attempt)
    {
        other->playBurst (jackSampleRate / 5);
        REQUIRE (waitUntil ([&] { return other->burstHeard(); }));
    }
    CHECK (other->loudestDuringBurst() > 0.1f);
    CHECK (other->loudestAfterBurst() < 1.0e-4f);
    CHECK (wiredTo (*other, "out_1 out_2").isEmpty());

    // A sink comes: the outputs play into it. It goes, and comes back (a USB
    // interface pulled out and plugged in again): wired again.
    const juce::StringArray sinkPorts{ "kv7-sink:playback_FL", "kv7-sink:playback_FR" };
    for (int time = 1; time <= 2; ++time)
    {
        INFO ("the sink's coming number " << time);
        pipeWire.add ("kv7-sink", "Audio/Sink");
        REQUIRE (waitUntil ([&] { return wiredTo (*other, "out_1 out_2") == sinkPorts || ! app.running(); }));
        CHECK (appSays (app, againLog, "outputs are wired to a playback device again", time));
        pipeWire.remove ("kv7-sink");
        REQUIRE (waitUntil ([&] { return ! other->hasPort ("kv7-sink:playback_FL"); }));
        CHECK (appSays (app, againLog, noPlayback, time + 1));
        CHECK (wiredTo (*other, "out_1 out_2").isEmpty());
    }
    CHECK (other->connectionsOf (appClient + ":in_1") == juce::StringArray ("kv7-source:capture_FL"));
    INFO (logsIn (work.folder));
    CHECK (app.running());
    other = nullptr;
    CHECK (app.terminate() == 0);
}
#endif

TEST_CASE ("standalone: the app's --period is in its help, and a period PipeWire cannot run is refused",
           "[standalone][routing]")
{
    const Workspace work;
    const struct
    {
        juce::StringArray args;
        int exitCode;
        juce::String printed;
    } cases[] = {
        { { "--help" }, 0, "--period FRAMES" },
        { { "--period", "8" }, 2, "--period takes 16 to 8192 frames, not 8" },
        { { "--period", "short" }, 2, "--period" },
    };
    for (const auto& c : cases)
    {
        juce::StringArray command{ "env",
                                   "HOME=" + work.folder.getFullPathName(),
                                   appSanitizerOptions,
                                   KV7_STANDALONE_APP };
        command.addArray (c.args);
        INFO ("kv7-fuzz " << c.args.joinIntoString (" "));
        const auto run = runProgram (command, work.folder);
        CHECK (run.exitCode == c.exitCode);
        CHECK (run.output.contains (c.printed));
    }
}
