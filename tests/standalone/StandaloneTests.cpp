// The standalone app as a player runs it: under a JACK server on its dummy
// driver, with a JACK client of the test's own playing the riff into the app
// and recording what comes out, also across a restart of the server; and
// with no audio device at all.
#include "BundleHelpers.h"
#include "FactoryPresets.h"
#include "lv2/Lv2Host.h"
#include "standalone/JackServer.h"
#include "standalone/XDisplay.h"
#include "support/Waiting.h"

#include <catch2/catch.hpp>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <csignal>
#include <exception>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kv7test;

namespace
{
constexpr int sampleRate = jackSampleRate;

// In the sanitizer build the app is checked for memory errors, but not for
// leaks: the audio libraries it loads and unloads again (ALSA's, JACK's)
// leave allocations LeakSanitizer can only trace to unknown modules. The
// pedal's own code is leak-checked in the in-process and bundle tests. The
// tests' crash library comes before the sanitizer's runtime in the app.
const juce::String appSanitizerOptions = "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:verify_asan_link_order=0";
constexpr int period = jackPeriod;
const juce::String appClient = "KV-7 Fuzz";

// The test's JACK client: plays a stereo signal into the app and records the
// app's output over the same cycles, and sends the app MIDI at the start of a
// take. The server freewheels while it is there:
// cycles then follow one another as soon as every client is done, with no
// deadline, so a busy machine (or a sanitizer build) slows the run down but
// never drops a cycle.
class PlayAndRecord
{
public:
    // Joins the named JACK server, or with none named, the one libjack
    // finds by itself (PipeWire's, under its JACK layer).
    explicit PlayAndRecord (const juce::AudioBuffer<float>& signal, const juce::String& server = serverName) :
        play (signal), recorded (2, signal.getNumSamples())
    {
        recorded.clear();
        // A server that has just started again, and that the app has already
        // joined, refused the test's client once in CI on a busy machine: the
        // client asks again, each time the server answers, until it is let in.
        jack_status_t status{};
        int refusals = 0;
        auto* const reportError = jack_error_callback;
        jack_set_error_function ([] (const char*) {});
        const auto joined = waitUntil (
            [&]
            {
                client = server.isEmpty()
                             ? jack_client_open ("kv7-player", JackNoStartServer, &status)
                             : jack_client_open ("kv7-player",
                                                 static_cast<jack_options_t> (JackNoStartServer | JackServerName),
                                                 &status,
                                                 server.toRawUTF8());
                refusals += client == nullptr ? 1 : 0;
                return client != nullptr;
            });
        jack_set_error_function (reportError);
        INFO ("jack_client_open returned null " << refusals << " times, its status last 0x" << std::hex
                                                << static_cast<int> (status));
        REQUIRE (joined);
        if (refusals > 0)
            WARN ("the JACK server refused the test's client " << refusals << " times before letting it in");
        for (int c = 0; c < 2; ++c)
        {
            const auto n = std::to_string (c + 1);
            outs[c] = jack_port_register (client, ("play_" + n).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            ins[c] = jack_port_register (client, ("record_" + n).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        }
        midiOut = jack_port_register (client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback (client, process, this);
        REQUIRE (jack_activate (client) == 0);
    }

    ~PlayAndRecord()
    {
        // After a failed check the server may be stuck, and jackd 1.9.21 can
        // then loop for ever over the connections of a client that closes:
        // the client is left to end with the server.
        if (std::uncaught_exceptions() > 0)
            return;

        jack_set_freewheel (client, 0);
        jack_deactivate (client);
        jack_client_close (client);
    }

    // Whether the app has opened its JACK device: JUCE connects the device's
    // ports to the server's own once the client is active, and opens no
    // other client after that. (A client that opens or closes while the
    // server freewheels can stall JACK 1.9.21.)
    bool appIsUp() const
    {
        auto* port = jack_port_by_name (client, (appClient + ":out_2").toRawUTF8());
        return port != nullptr && jack_port_connected (port) > 0;
    }

    // Wires the app between this client's ports alone, and lets the server
    // freewheel from here on. Each of the app's ports stays connected
    // throughout (to this client as well, then to it alone): JUCE restarts
    // its device, and the pedal with it, whenever the set of its ports in use
    // changes, from its message thread at a moment no client can know.
    void wireApp()
    {
        std::vector<std::pair<std::string, std::string>> wires;
        for (int c = 0; c < 2; ++c)
        {
            const auto n = juce::String (c + 1);
            wires.emplace_back (jack_port_name (outs[c]), (appClient + ":in_" + n).toStdString());
            wires.emplace_back ((appClient + ":out_" + n).toStdString(), jack_port_name (ins[c]));
        }

        for (const auto& [from, to] : wires)
            REQUIRE (jack_connect (client, from.c_str(), to.c_str()) == 0);

        for (const auto& [from, to] : wires)
        {
            const auto appSends = from.rfind (appClient.toStdString(), 0) == 0;
            const auto& appPort = appSends ? from : to;
            const auto& ours = appSends ? to : from;
            auto** connected = jack_port_get_all_connections (client, jack_port_by_name (client, appPort.c_str()));
            for (auto** other = connected; other != nullptr && *other != nullptr; ++other)
            {
                if (ours == *other)
                    continue;
                const auto result = appSends ? jack_disconnect (client, from.c_str(), *other)
                                             : jack_disconnect (client, *other, to.c_str());
                REQUIRE (result == 0);
            }
            jack_free (connected);
        }

        REQUIRE (jack_set_freewheel (client, 1) == 0);
    }

    // Whether the app has wired itself between this client's ports, as its
    // --connect-input and --connect-output options name them: each of its
    // ports to the one of this client's alone.
    bool appWiredToUs() const
    {
        for (int c = 0; c < 2; ++c)
        {
            const auto n = juce::String (c + 1);
            const std::pair<juce::String, jack_port_t*> wires[] = { { appClient + ":in_" + n, outs[c] },
                                                                    { appClient + ":out_" + n, ins[c] } };
            for (const auto& [appPort, ours] : wires)
            {
                auto* port = jack_port_by_name (client, appPort.toRawUTF8());
                if (port == nullptr)
                    return false;
                auto** connected = jack_port_get_all_connections (client, port);
                const auto alone = connected != nullptr && connected[0] != nullptr && connected[1] == nullptr
                                   && juce::String (connected[0]) == jack_port_name (ours);
                jack_free (connected);
                if (! alone)
                    return false;
            }
        }
        return true;
    }

    void freewheel() { REQUIRE (jack_set_freewheel (client, 1) == 0); }

    // A port as a MIDI interface's capture port shows in the graph (jackd
    // 1.9.21 takes the flags a client gives): a foot controller plugged in.
    void plugInFootController()
    {
        REQUIRE (jack_port_register (client,
                                     "foot",
                                     JACK_DEFAULT_MIDI_TYPE,
                                     JackPortIsOutput | JackPortIsPhysical | JackPortIsTerminal,
                                     0)
                 != nullptr);
    }

    bool hasClient (const juce::String& name) const
    {
        auto* uuid = jack_get_uuid_for_client_name (client, name.toRawUTF8());
        if (uuid != nullptr)
            jack_free (uuid);
        return uuid != nullptr;
    }

    void connect (const juce::String& from, const juce::String& to)
    {
        INFO (from << " to " << to);
        REQUIRE (jack_connect (client, from.toRawUTF8(), to.toRawUTF8()) == 0);
    }

    // Plays from the start of a cycle (so the app's blocks start where
    // kv7-render's do), after the pedal has settled on silence for longer
    // than kv7-render lets it; the MIDI messages go out in the first cycle of
    // that silence.
    void start (std::vector<std::vector<std::uint8_t>> midiMessages = {})
    {
        midi = std::move (midiMessages);
        started = true;
    }

    // Ready for another take, once the last has finished: the process thread
    // has left the take alone once two cycles have begun since it stopped.
    void rewind()
    {
        started = false;
        const auto cycle = cycles.load();
        REQUIRE (waitUntil ([&] { return cycles.load() >= cycle + 2; }));
        recorded.clear();
        position = 0;
        silentCycles = 0;
        midiSent = false;
    }

    bool midiWiredTo (const juce::String& port) const
    {
        return jack_port_connected_to (midiOut, port.toRawUTF8()) != 0;
    }

    // The ports a port of the graph is wired to; nothing while there is no
    // such port.
    std::optional<juce::StringArray> connectionsOf (const juce::String& port) const
    {
        auto* found = jack_port_by_name (client, port.toRawUTF8());
        if (found == nullptr)
            return std::nullopt;
        juce::StringArray names;
        auto** connected = jack_port_get_all_connections (client, found);
        for (auto** other = connected; other != nullptr && *other != nullptr; ++other)
            names.add (*other);
        jack_free (connected);
        return names;
    }
    bool finished() const { return position.load() >= recorded.getNumSamples(); }
    int cyclesRun() const { return cycles.load(); }
    const juce::AudioBuffer<float>& recording() const { return recorded; }

private:
    static constexpr int settleCycles = 2 * sampleRate / period;

    static int process (jack_nframes_t frames, void* self)
    {
        auto& me = *static_cast<PlayAndRecord*> (self);
        const auto n = static_cast<int> (frames);
        ++me.cycles;
        auto* midiBuffer = jack_port_get_buffer (me.midiOut, frames);
        jack_midi_clear_buffer (midiBuffer);
        if (me.started && ! me.midiSent)
        {
            for (const auto& message : me.midi)
                jack_midi_event_write (midiBuffer, 0, message.data(), message.size());
            me.midiSent = true;
        }
        const auto playing = me.started && me.silentCycles >= settleCycles;
        const auto pos = me.position.load();
        for (int c = 0; c < 2; ++c)
        {
            auto* out = static_cast<float*> (jack_port_get_buffer (me.outs[c], frames));
            const auto* in = static_cast<const float*> (jack_port_get_buffer (me.ins[c], frames));
            for (int i = 0; i < n; ++i)
            {
                const auto at = pos + i;
                out[i] = playing && at < me.play.getNumSamples() ? me.play.getSample (c, at) : 0.0f;
                if (playing && at < me.recorded.getNumSamples())
                    me.recorded.setSample (c, at, in[i]);
            }
        }
        if (playing)
            me.position = pos + n;
        else if (me.started)
            ++me.silentCycles;
        return 0;
    }

    jack_client_t* client = nullptr;
    jack_port_t* outs[2]{};
    jack_port_t* ins[2]{};
    jack_port_t* midiOut = nullptr;
    std::vector<std::vector<std::uint8_t>> midi; // the test's while not started
    bool midiSent = false;                       // the process thread's while started
    const juce::AudioBuffer<float>& play;
    juce::AudioBuffer<float> recorded;
    std::atomic<bool> started{ false };
    int silentCycles = 0; // the process thread's alone
    std::atomic<int> position{ 0 };
    std::atomic<int> cycles{ 0 };
};

// Where b holds a's samples bit for bit, from an offset up to maxOffset; -1
// when nowhere.
int offsetOf (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int maxOffset)
{
    for (int offset = 0; offset <= maxOffset; ++offset)
        if (identical (a, b, offset, a.getNumSamples()))
            return offset;
    return -1;
}

// The largest difference between the expected sound and the recording where
// they are closest, over the offsets JACK's cycles allow: for a sound the
// pedal turned to while it played. Its knobs glide there one step at a time
// and settle where a step no longer changes them, a few of the last bits
// short of where kv7-render starts them.
float differenceAtBest (const juce::AudioBuffer<float>& expected, const juce::AudioBuffer<float>& recording)
{
    auto best = std::numeric_limits<float>::infinity();
    for (int offset = 0; offset <= 4 * period; offset += period)
    {
        float largest = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < expected.getNumSamples() && i + offset < recording.getNumSamples(); ++i)
                largest =
                    std::max (largest, std::abs (expected.getSample (c, i) - recording.getSample (c, i + offset)));
        best = std::min (best, largest);
    }
    return best;
}

// The app's settings file: the pedal's state (where given), its input
// unmuted, and where given, its audio setup as the app saves it once it has
// played through these JACK clients.
void writeSettings (const juce::File& home,
                    const std::string& pedalState,
                    const juce::String& savedInput = {},
                    const juce::String& savedOutput = {})
{
    juce::XmlElement properties ("PROPERTIES");
    if (! pedalState.empty())
    {
        auto* state = properties.createNewChildElement ("VALUE");
        state->setAttribute ("name", "filterState");
        state->setAttribute ("val", juce::String (pedalState));
    }
    if (savedOutput.isNotEmpty())
    {
        auto* audioSetup = properties.createNewChildElement ("VALUE");
        audioSetup->setAttribute ("name", "audioSetup");
        auto* device = audioSetup->createNewChildElement ("DEVICESETUP");
        device->setAttribute ("deviceType", "JACK");
        device->setAttribute ("audioOutputDeviceName", savedOutput);
        device->setAttribute ("audioInputDeviceName", savedInput);
        device->setAttribute ("audioDeviceRate", jackSampleRate);
        device->setAttribute ("audioDeviceBufferSize", jackPeriod);
    }
    auto* mute = properties.createNewChildElement ("VALUE");
    mute->setAttribute ("name", "shouldMuteInput");
    mute->setAttribute ("val", "0");
    const auto file = home.getChildFile (".config/KV-7 Fuzz.settings");
    REQUIRE (file.getParentDirectory().createDirectory());
    REQUIRE (properties.writeTo (file));
}

// One of the app's saved settings, as the settings file holds it.
const juce::XmlElement* savedSetting (const juce::XmlElement& settings, const juce::String& name)
{
    for (auto* value : settings.getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == name)
            return value;
    return nullptr;
}

std::unique_ptr<juce::XmlElement> savedSettings (const juce::File& home)
{
    auto xml = juce::XmlDocument::parse (home.getChildFile (".config/KV-7 Fuzz.settings"));
    REQUIRE (xml != nullptr);
    return xml;
}

juce::String savedPedalState (const juce::File& home)
{
    const auto settings = savedSettings (home);
    const auto* state = savedSetting (*settings, "filterState");
    return state != nullptr ? state->getStringAttribute ("val") : juce::String();
}

// The type of audio device the app saved its audio setup for.
juce::String savedDeviceType (const juce::File& home)
{
    const auto settings = savedSettings (home);
    const auto* audioSetup = savedSetting (*settings, "audioSetup");
    const auto* device = audioSetup != nullptr ? audioSetup->getChildByName ("DEVICESETUP") : nullptr;
    return device != nullptr ? device->getStringAttribute ("deviceType") : juce::String();
}

// The pedal's state at these knobs, in the text form JUCE keeps it in, taken
// from the LV2 plug-in (its state holds the same text).
std::string pedalStateAt (const kv7::KnobValues& knobs)
{
    kv7lv2::Lv2Pedal pedal (KV7_LV2_BUNDLE, KV7_LV2_URI, sampleRate, period);
    pedal.setControl ("sustain", knobs.sustain);
    pedal.setControl ("tone", knobs.tone);
    pedal.setControl ("volume", knobs.volume);
    juce::AudioBuffer<float> block (2, period);
    block.clear();
    const float* in[] = { block.getReadPointer (0), block.getReadPointer (1) };
    float* out[] = { block.getWritePointer (0), block.getWritePointer (1) };
    pedal.run (in, out, period);
    const auto state = pedal.saveState();
    const auto& bytes = state.at (std::string (KV7_LV2_URI) + ":StateString").bytes;
    return std::string (bytes.data()); // without the closing NUL
}

// The riff with a second of silence after it, and room in the recording for
// the pedal's latency and JACK's cycle.
juce::AudioBuffer<float> withSilenceAfter (const juce::AudioBuffer<float>& riff)
{
    juce::AudioBuffer<float> signal (2, riff.getNumSamples() + sampleRate);
    signal.clear();
    for (int c = 0; c < 2; ++c)
        signal.copyFrom (c, 0, riff, c, 0, riff.getNumSamples());
    return signal;
}

// Whether the settings leave the input muted, as a window first shows it.
bool savedInputMuted (const juce::File& home)
{
    const auto settings = savedSettings (home);
    const auto* mute = savedSetting (*settings, "shouldMuteInput");
    return mute == nullptr || mute->getBoolAttribute ("val");
}

// Plays the signal through the app once its ports are up on the running
// server, and returns the recording.
const juce::AudioBuffer<float>& playThroughApp (PlayAndRecord& player, Background& app, const juce::File& folder)
{
    const auto up = waitUntil ([&] { return player.appIsUp() || ! app.running(); });
    INFO (logsIn (folder));
    REQUIRE (up);
    REQUIRE (app.running());
    player.wireApp();
    player.start();
    const auto finished = waitUntil ([&] { return player.finished() || ! app.running(); });
    INFO ("the test's client ran " << player.cyclesRun() << " cycles, then: " << logsIn (folder));
    REQUIRE (finished);
    REQUIRE (app.running());
    return player.recording();
}

// Plays the signal once more through the app, already wired and playing,
// the MIDI messages sent first, and returns the recording.
const juce::AudioBuffer<float>& playTake (PlayAndRecord& player,
                                          Background& app,
                                          const juce::File& folder,
                                          std::vector<std::vector<std::uint8_t>> midi)
{
    player.rewind();
    player.start (std::move (midi));
    const auto finished = waitUntil ([&] { return player.finished() || ! app.running(); });
    INFO ("the test's client ran " << player.cyclesRun() << " cycles, then: " << logsIn (folder));
    REQUIRE (finished);
    REQUIRE (app.running());
    return player.recording();
}

// The app's options that put it on the test's server, wired to the test's
// client alone.
juce::StringArray wiredToThePlayer()
{
    return {
        "--server",          serverName,         "--connect-input",     "kv7-player:play_1", "--connect-input",
        "kv7-player:play_2", "--connect-output", "kv7-player:record_1", "--connect-output",  "kv7-player:record_2"
    };
}

// JACK passes floats untouched; the loop through the test's client delays
// the app's output by a JACK cycle.
void checkPlaysAsRendered (const juce::AudioBuffer<float>& expected, const juce::AudioBuffer<float>& recording)
{
    const auto offset = offsetOf (expected, recording, 4 * period);
    INFO ("found the pedal's output " << offset << " samples late");
    CHECK (offset % period == 0);
    CHECK (offset >= 0);
    CHECK (recording.getMagnitude (0, recording.getNumSamples()) > 0.1f);
}

// How often the app has said this so far.
int timesSaid (const juce::File& log, const juce::String& words)
{
    const auto printed = log.loadFileAsString();
    int count = 0;
    for (auto at = printed.indexOf (words); at >= 0; at = printed.indexOf (at + 1, words))
        ++count;
    return count;
}

// Waits until the app has said this (count times), or has ended.
bool waitForWords (const juce::File& log, Background& app, const juce::String& words, int count = 1)
{
    return waitUntil ([&] { return timesSaid (log, words) >= count || ! app.running(); }) && app.running();
}
} // namespace

TEST_CASE ("standalone: under JACK the app plays the pedal as kv7-render renders it, says when its server stops, "
           "plays again when it is back, and keeps its settings",
           "[standalone]")
{
    const Workspace work;
    const auto home = work.file ("home");
    const auto appLog = work.file ("app.log");
    removeWhatAKilledServerLeft();
    auto jackd = startJack (work.file ("jackd.log"));

    // The riff, and the pedal's settings the app starts with.
    const auto stereo = demoRiffs (work.folder).stereo;
    writeWav (work.file ("stereo.wav"), stereo);
    constexpr kv7::KnobValues knobs{ 0.8f, 0.3f, 0.6f };
    const auto state = pedalStateAt (knobs);
    writeSettings (home, state);

    // The app plays on; it never flushes the pedal's latency as a block of
    // its own as kv7-render does when it aligns (which shows in the last
    // bits of the last samples), so kv7-render keeps the latency here.
    auto renderOptions = knobOptions (knobs);
    renderOptions.add ("--keep-latency");
    const auto expected = renderedBy (work.folder, "stereo.wav", renderOptions);

    // The test's client joins the server only while no other client comes or
    // goes. libjack (1.9.21) misses a client's leaving while another client
    // in its process is still joining (jackaudio/jack2#721): that one then
    // wakes the departed client's futex in place of the client that takes its
    // number next, and the whole graph stalls. The app opens and closes
    // clients as it starts and as it looks for its server again, so the test's
    // client joins before the app starts, and after the server's restart only
    // once the app says it plays again.
    const auto signal = withSilenceAfter (stereo);
    auto player = std::make_unique<PlayAndRecord> (signal);

    auto environment = jackEnvironment;
    environment.add ("HOME=" + home.getFullPathName());
    environment.add (appSanitizerOptions);
    Background app (environment, { KV7_STANDALONE_APP }, appLog);

    checkPlaysAsRendered (expected, playThroughApp (*player, app, work.folder));
    player = nullptr;

    // The server goes away under the app: it stays up and says so.
    REQUIRE (jackd->terminate() == 0);
    CHECK (waitUntil ([&] { return appLog.loadFileAsString().contains ("lost its audio device") || ! app.running(); }));
    INFO (logsIn (work.folder));
    REQUIRE (app.running());

    // Back, it plays again by itself, as before.
    jackd = startJack (work.file ("jackd-again.log"));
    // (The message of the loss says the app plays again once the device is
    // back, so the wait is for the one naming the device.)
    const auto playsAgain =
        waitUntil ([&] { return appLog.loadFileAsString().contains ("plays again through") || ! app.running(); });
    INFO (logsIn (work.folder));
    REQUIRE (playsAgain);
    REQUIRE (app.running());
    player = std::make_unique<PlayAndRecord> (signal);
    checkPlaysAsRendered (expected, playThroughApp (*player, app, work.folder));

    // Quit as a session manager asks it to: the settings stay as they were.
    // (The test's client leaves first: one that stops freewheeling after the
    // app's client has gone stalls jackd's graph for good.)
    player = nullptr;
    CHECK (app.terminate() == 0);
    CHECK (savedPedalState (home) == juce::String (state));

    // Started again, it plays through the JACK device it saved: the app's
    // JACK device is its own, added after JUCE has opened a device, so the
    // saved setup is opened again once it is there.
    REQUIRE (savedDeviceType (home) == "JACK");
    player = std::make_unique<PlayAndRecord> (signal);
    Background again (environment, { KV7_STANDALONE_APP }, work.file ("app-again.log"));
    checkPlaysAsRendered (expected, playThroughApp (*player, again, work.folder));
    CHECK (again.terminate() == 0);
    CHECK (jackd->terminate() == 0);
}

TEST_CASE ("standalone: with no audio device the app shows the pedal and says so, without spinning", "[standalone]")
{
    // A machine with a sound card has an audio device.
    const auto cards = juce::File ("/proc/asound/cards").loadFileAsString();
    if (cards.isNotEmpty() && ! cards.contains ("no soundcards"))
    {
        WARN ("not checked: this machine has a sound card");
        return;
    }

    const Workspace work;
    const auto appLog = work.file ("app.log");
    Background app ({ "HOME=" + work.file ("home").getFullPathName(),
                      "JACK_DEFAULT_SERVER=kv7-no-such-server",
                      appSanitizerOptions },
                    { KV7_STANDALONE_APP },
                    appLog);

    REQUIRE (waitUntil ([&] { return appLog.loadFileAsString().contains ("no audio device") || ! app.running(); }));

    // An app that spins uses its core for as long as it runs; one that waits
    // uses next to none. The app may still be drawing its window, for as long
    // as a busy machine makes that take, so a quiet second is looked for
    // until one comes: a spinning app never has one, and the wait's guard
    // then shows where it spins.
    const auto quietSecond = [&]
    {
        const auto before = app.cpuSeconds();
        std::this_thread::sleep_for (std::chrono::seconds (1));
        return app.cpuSeconds() - before < 0.25;
    };
    const auto quiet = waitUntil ([&] { return ! app.running() || quietSecond(); }, [] {});
    CHECK (app.running());
    CHECK (quiet);
    CHECK (app.terminate() == 0);
}

TEST_CASE ("standalone: an app started before its JACK server says it has no device, and plays through the "
           "server once it starts, a saved foot controller mapping it cannot read left for the defaults",
           "[standalone]")
{
    const Workspace work;
    const auto appLog = work.file ("app.log");
    removeWhatAKilledServerLeft();

    // A mapping saved wrong (by hand, or by a later version).
    juce::XmlElement properties ("PROPERTIES");
    auto* mapping = properties.createNewChildElement ("VALUE");
    mapping->setAttribute ("name", "footController");
    mapping->setAttribute ("val", "sustain=200");
    const auto settingsFile = work.file ("home").getChildFile (".config/KV-7 Fuzz.settings");
    REQUIRE (settingsFile.getParentDirectory().createDirectory());
    REQUIRE (properties.writeTo (settingsFile));
    constexpr auto unreadMapping = "could not read its saved MIDI foot controller mapping";

    const auto stereo = demoRiffs (work.folder).stereo;
    writeWav (work.file ("stereo.wav"), stereo);
    const auto expected = renderedBy (work.folder, "stereo.wav", { "--keep-latency" });

    auto environment = jackEnvironment;
    environment.addArray ({ "HOME=" + work.file ("home").getFullPathName(), appSanitizerOptions });
    Background app (environment, { KV7_STANDALONE_APP, "--headless", "--input", "on" }, appLog);
    const auto saysSo = waitUntil (
        [&]
        {
            const auto printed = appLog.loadFileAsString();
            return (printed.contains ("no audio device") && printed.contains (unreadMapping)) || ! app.running();
        });
    INFO (logsIn (work.folder));
    REQUIRE (saysSo);

    // The server starts; the app takes it (its default ports) by itself. The
    // test's client joins once the app has, as in the tests above.
    auto jackd = startJack (work.file ("jackd.log"));
    const auto found =
        waitUntil ([&] { return appLog.loadFileAsString().contains ("and plays through it") || ! app.running(); });
    INFO (logsIn (work.folder));
    REQUIRE (found);
    REQUIRE (app.running());

    const auto signal = withSilenceAfter (stereo);
    auto player = std::make_unique<PlayAndRecord> (signal);
    checkPlaysAsRendered (expected, playThroughApp (*player, app, work.folder));
    player = nullptr;
    CHECK (app.terminate() == 0);
    CHECK (jackd->terminate() == 0);
    // Said once, when it started.
    const auto printed = appLog.loadFileAsString();
    CHECK (printed.indexOf (unreadMapping) == printed.lastIndexOf (unreadMapping));
}

TEST_CASE ("standalone: a headless rig starts the app at a preset with its input live, on the JACK server and "
           "ports its command line names, and leaves the window's muted input as it was",
           "[standalone]")
{
    const Workspace work;
    const auto home = work.file ("home");
    removeWhatAKilledServerLeft();
    auto jackd = startJack (work.file ("jackd.log"));

    const auto stereo = demoRiffs (work.folder).stereo;
    writeWav (work.file ("stereo.wav"), stereo);
    const auto expected = renderedBy (work.folder, "stereo.wav", { "--preset", "Classic Lead", "--keep-latency" });

    const auto signal = withSilenceAfter (stereo);
    auto player = std::make_unique<PlayAndRecord> (signal);
    // No server in the environment: the command line names it. A display is
    // there (the tests' own), and --headless keeps the window away.
    const auto appLog = work.file ("app.log");
    juce::StringArray command{ KV7_STANDALONE_APP, "--headless", "--preset", "classic lead", "--input", "on" };
    command.addArray (wiredToThePlayer());
    Background app ({ "HOME=" + home.getFullPathName(), appSanitizerOptions }, command, appLog);

    const auto wired = waitUntil ([&] { return player->appWiredToUs() || ! app.running(); });
    INFO (logsIn (work.folder));
    REQUIRE (wired);
    REQUIRE (app.running());
    player->freewheel();
    player->start();
    const auto finished = waitUntil ([&] { return player->finished() || ! app.running(); });
    INFO ("the test's client ran " << player->cyclesRun() << " cycles, then: " << logsIn (work.folder));
    REQUIRE (finished);
    checkPlaysAsRendered (expected, player->recording());

    player = nullptr;
    CHECK (app.terminate() == 0);
    CHECK (savedInputMuted (home));
    CHECK (jackd->terminate() == 0);
}

TEST_CASE ("standalone: the app's command line prints its help, version and presets, and refuses what is wrong",
           "[standalone]")
{
    const Workspace work;
    const struct
    {
        juce::StringArray args;
        int exitCode;
        juce::String printed;
    } cases[] = {
        { { "--help" }, 0, "--connect-input PORT" },
        { { "--version" }, 0, "kv7-fuzz " KV7_VERSION },
        { { "--list-presets" }, 0, "Classic Lead: singing sustain with a clear top" },
        { { "--preset", "No Such Sound" }, 2, "there is no factory preset 'No Such Sound'" },
        { { "--input", "loud" }, 2, "--input takes on or off, not 'loud'" },
        { { "--midi-devices", "some" }, 2, "--midi-devices takes on or off, not 'some'" },
        { { "--headles" }, 2, "--headles" },
        { { "--server", "" }, 2, "--server needs the name of a JACK server" },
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
    // Printing is all these do: no settings are written.
    CHECK (! work.file (".config").exists());
}

TEST_CASE ("standalone: a MIDI foot controller at the app's JACK port switches the pedal, turns a knob and picks "
           "a preset, each heard as kv7-render renders it, and a second app on the server gets ports of its own",
           "[standalone][footcontroller]")
{
    const Workspace work;
    removeWhatAKilledServerLeft();
    auto jackd = startJack (work.file ("jackd.log"));

    const auto stereo = demoRiffs (work.folder).stereo;
    writeWav (work.file ("stereo.wav"), stereo);
    const auto render = [&] (juce::StringArray options)
    {
        options.add ("--keep-latency");
        return renderedBy (work.folder, "stereo.wav", options);
    };
    const auto& preset = *kv7::findFactoryPreset ("Classic Lead");
    auto sustainDown = kv7::defaultKnobs;
    sustainDown.sustain = 0.0f;
    const auto fuzzed = render (knobOptions (kv7::defaultKnobs));
    const auto turned = render (knobOptions (sustainDown));
    const auto picked = render (juce::StringArray{ "--preset", juce::String (preset.name.data(), preset.name.size()) });

    const auto signal = withSilenceAfter (stereo);
    auto player = std::make_unique<PlayAndRecord> (signal);
    const auto home = work.file ("home");
    juce::StringArray command{ KV7_STANDALONE_APP, "--headless", "--input", "on" };
    command.addArray (wiredToThePlayer());
    command.addArray ({ "--connect-midi", "kv7-player:midi_out" });
    Background app ({ "HOME=" + home.getFullPathName(), appSanitizerOptions }, command, work.file ("app.log"));
    const auto wired = waitUntil (
        [&] { return (player->appWiredToUs() && player->midiWiredTo (appClient + ":midi_in")) || ! app.running(); });
    INFO (logsIn (work.folder));
    REQUIRE (wired);
    REQUIRE (app.running());

    // A second rig on the same server: JACK names its client apart, and it
    // plays through the server's own ports, not the first app's.
    {
        Background second ({ "HOME=" + work.file ("home-2").getFullPathName(), appSanitizerOptions },
                           { KV7_STANDALONE_APP, "--headless", "--server", serverName },
                           work.file ("second-app.log"));
        const auto secondClient = appClient + "-01";
        const auto up = waitUntil (
            [&]
            {
                const auto inputs = player->connectionsOf (secondClient + ":in_1");
                return (inputs.has_value() && ! inputs->isEmpty() && player->connectionsOf (secondClient + ":midi_in"))
                       || ! second.running();
            });
        INFO (logsIn (work.folder));
        REQUIRE (up);
        CHECK (player->connectionsOf (secondClient + ":in_1") == juce::StringArray ("system:capture_1"));
        CHECK (player->appWiredToUs());
        CHECK (second.terminate() == 0);
    }

    player->freewheel();
    const auto take = [&] (std::vector<std::vector<std::uint8_t>> midi) -> const juce::AudioBuffer<float>&
    { return playTake (*player, app, work.folder, std::move (midi)); };

    // The footswitch up (a latching one, on channel 1): bypassed, the output
    // is the input.
    {
        const auto& recording = take ({ { 0xb0, 80, 0 } });
        CHECK (offsetOf (stereo, recording, 4 * period) % period == 0);
        CHECK (offsetOf (stereo, recording, 4 * period) >= 0);
    }

    // Down: the pedal plays at its knobs, as from the start.
    checkPlaysAsRendered (fuzzed, take ({ { 0xb0, 80, 127 } }));

    // Sustain turned down on channel 6, then Program Change 3 (with real-time
    // clock bytes around): each heard once the knobs have glided there (the
    // glide's last bits, through the fuzz at Classic Lead's sustain, come to
    // some 3e-5).
    constexpr float closeEnough = 1.0e-4f;
    CHECK (differenceAtBest (turned, take ({ { 0xf8 }, { 0xb5, 81, 0 } })) < closeEnough);
    CHECK (differenceAtBest (picked, take ({ { 0xc0, 3 }, { 0xfe } })) < closeEnough);
    // (The sounds themselves are far apart.)
    CHECK (differenceAtBest (fuzzed, turned) > 0.05f);
    CHECK (differenceAtBest (turned, picked) > 0.05f);

    // What MIDI set is what the app saves.
    player = nullptr;
    CHECK (app.terminate() == 0);
    CHECK (savedPedalState (home) == juce::String (pedalStateAt (preset.knobs)));
    CHECK (jackd->terminate() == 0);
}

TEST_CASE ("standalone: the app's window follows the desktop's scale, from GDK_SCALE or Xft.dpi, and draws the "
           "pedal sharp at it",
           "[standalone][hidpi]")
{
    if (std::getenv ("DISPLAY") == nullptr)
    {
        WARN ("not checked: no X display (run under xvfb-run)");
        return;
    }

    // The resources each case sets must last until its app has read them;
    // between cases the server would otherwise be left without clients, and
    // could start afresh just after the next case has set them.
    const kv7test::x11::HeldServer keepsTheServer;
    REQUIRE (keepsTheServer.holds());

    // With a JACK server the app has a device, so no message box covers it.
    const Workspace work;
    removeWhatAKilledServerLeft();
    auto jackd = startJack (work.file ("jackd.log"));

    const auto onePointFile = work.file ("face-1.png");
    REQUIRE (runProgram ({ KV7_SNAPSHOT, onePointFile.getFullPathName() }, work.folder).exitCode == 0);
    const auto onePoint = kv7test::x11::readPng (onePointFile.getFullPathName().toStdString());
    REQUIRE (onePoint.has_value());

    const struct
    {
        const char* environment;
        std::optional<std::string> resources;
        const char* scale;
    } cases[] = {
        { "GDK_SCALE=2", std::nullopt, "2" },
        { "GDK_SCALE=", "Xft.dpi:\t192\n", "2" },
        { "GDK_SCALE=", "Xft.dpi:\t144\n", "1.5" },
    };

    for (const auto& c : cases)
    {
        INFO (c.environment << ", X resources " << c.resources.value_or ("none") << ": the face at " << c.scale);
        const auto faceFile = work.folder.getChildFile (juce::String ("face-") + c.scale + ".png");
        REQUIRE (
            runProgram ({ KV7_SNAPSHOT, faceFile.getFullPathName(), "--scale", juce::String (c.scale) }, work.folder)
                .exitCode
            == 0);
        const auto face = kv7test::x11::readPng (faceFile.getFullPathName().toStdString());
        REQUIRE (face.has_value());
        // The pedal, 280 by 400 at a scale of 1.
        CHECK (face->width == juce::roundToInt (280.0 * juce::String (c.scale).getDoubleValue()));
        CHECK (face->height == juce::roundToInt (400.0 * juce::String (c.scale).getDoubleValue()));

        // A face drawn at 1 and enlarged, as by a window that ignored the
        // scale, is told from one drawn at the scale by far more than the
        // share the window is allowed to differ by at a whole scale.
        const auto wholeScale = ! juce::String (c.scale).containsChar ('.');
        if (wholeScale)
            CHECK (
                kv7test::x11::offShare (kv7test::x11::enlargedTo (*onePoint, face->width, face->height), *face, 0, 0, 1)
                > 0.015);

        const kv7test::x11::ScopedResources resources (c.resources);
        REQUIRE (resources.applied());
        auto environment = jackEnvironment;
        environment.addArray (
            { "HOME=" + work.file ("home").getFullPathName(), juce::String (c.environment), appSanitizerOptions });
        Background app (environment, { KV7_STANDALONE_APP }, work.file ("app.log"));

        // Drawn once the window shows the face (the window may take a while).
        // At a whole scale the window's pixels are the face's, drawn at that
        // scale; at 1.5 the face may lie half a pixel off the window's, which
        // shows at every edge (there the test shows the size and the place).
        const auto offAtMost = wholeScale ? 0.005 : 0.05;
        auto difference = 1.0;
        std::string shown = "no window";
        waitUntil (
            [&]
            {
                if (const auto shot = kv7test::x11::captureWindow ("KV-7 Fuzz"))
                {
                    difference = kv7test::x11::faceDifference (*shot, *face);
                    shown = std::to_string (shot->width) + " by " + std::to_string (shot->height);
                }
                return difference < offAtMost || ! app.running();
            });
        INFO ("the app's window: " << shown << ", the face " << face->width << " by " << face->height
                                   << "; the X resources then: " << kv7test::x11::resourcesNow().value_or ("none"));
        INFO (logsIn (work.folder));
        CHECK (difference < offAtMost);
        CHECK (app.terminate() == 0);
    }
    CHECK (jackd->terminate() == 0);
}

#ifdef KV7_PIPEWIRE
namespace
{
// A PipeWire daemon of the test's own, its socket in a runtime folder of its
// own, which the test's JACK client (this program runs with PipeWire's JACK
// layer first on its library path) and the app find through
// XDG_RUNTIME_DIR. PipeWire 0.3 (Debian 12) runs on the test's whole
// configuration (tests/fixtures/pipewire-null.conf) without a session
// manager. PipeWire 1.x (Debian 13) gives a null sink and source JACK ports
// only once a session manager has configured them, so it runs as a desktop
// runs it: its own configuration with a drop-in of the test's
// (tests/fixtures/pipewire-1-null.conf), and WirePlumber, under a session
// bus of the test's own.
class PipeWireDaemon
{
public:
    explicit PipeWireDaemon (const Workspace& work, bool startNow = true) :
        folder (work.folder), runtime (work.file ("runtime"))
    {
        REQUIRE (runtime.createDirectory());
        chmod (runtime.getFullPathName().toRawUTF8(), 0700);
        const auto version = runProgram ({ KV7_PIPEWIRE, "--version" }, folder).output;
        withSessionManager = ! version.contains ("libpipewire 0.3.");
        if (withSessionManager)
        {
            const auto dropIns = work.file ("config").getChildFile ("pipewire/pipewire.conf.d");
            REQUIRE (dropIns.createDirectory());
            REQUIRE (
                juce::File (KV7_FIXTURES_DIR "/pipewire-1-null.conf").copyFileTo (dropIns.getChildFile ("kv7.conf")));
        }
        setenv ("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);
        if (startNow)
            start();
    }

    ~PipeWireDaemon()
    {
        stop();
        if (bus != nullptr)
            bus->terminate();
    }

    PipeWireDaemon (const PipeWireDaemon&) = delete;
    PipeWireDaemon& operator= (const PipeWireDaemon&) = delete;

    // Starts the daemon (and its session manager), and waits until the test's
    // sink and source show their JACK ports.
    void start()
    {
        ++starts;
        const auto log = [&] (const char* name)
        { return folder.getChildFile (juce::String (name) + "-" + juce::String (starts) + ".log"); };
        const auto busAddress = "unix:path=" + runtime.getChildFile ("bus").getFullPathName();
        const juce::StringArray environment{ "XDG_RUNTIME_DIR=" + runtime.getFullPathName(),
                                             "XDG_CONFIG_HOME=" + folder.getChildFile ("config").getFullPathName(),
                                             "DBUS_SESSION_BUS_ADDRESS=" + busAddress };
        if (withSessionManager && bus == nullptr)
        {
            bus = std::make_unique<Background> (
                environment,
                juce::StringArray{ KV7_DBUS_DAEMON, "--session", "--nofork", "--address=" + busAddress },
                log ("dbus"));
            REQUIRE (waitUntil ([&] { return runtime.getChildFile ("bus").exists() || ! bus->running(); }));
        }

        daemon = std::make_unique<Background> (environment,
                                               withSessionManager
                                                   ? juce::StringArray{ KV7_PIPEWIRE }
                                                   : juce::StringArray{ KV7_PIPEWIRE, "-c", KV7_PIPEWIRE_CONFIG },
                                               log ("pipewire"));
        const auto socket = runtime.getChildFile ("pipewire-0");
        REQUIRE (waitUntil ([&] { return socket.exists() || ! daemon->running(); }));
        INFO (logsIn (folder));
        REQUIRE (daemon->running());
        if (withSessionManager)
            sessionManager =
                std::make_unique<Background> (environment, juce::StringArray{ KV7_WIREPLUMBER }, log ("wireplumber"));

        // The ports come once the daemon (or its session manager) has made them.
        auto* const reportError = jack_error_callback;
        jack_set_error_function ([] (const char*) {});
        const auto portsThere = waitUntil (
            [&]
            {
                jack_status_t status{};
                auto* probe = jack_client_open ("kv7-probe", JackNoStartServer, &status);
                auto there = false;
                if (probe != nullptr)
                {
                    there = jack_port_by_name (probe, "kv7-sink:monitor_FR") != nullptr
                            && jack_port_by_name (probe, "kv7-source:capture_FR") != nullptr;
                    jack_client_close (probe);
                }
                return there || ! daemon->running();
            });
        jack_set_error_function (reportError);
        INFO (logsIn (folder));
        REQUIRE (portsThere);
        REQUIRE (daemon->running());
    }

    // Stops the daemon and its session manager, as a restart of the
    // desktop's sound server does; the session bus stays.
    void stop()
    {
        if (sessionManager != nullptr)
            CHECK (sessionManager->terminate() == 0);
        if (daemon != nullptr)
            CHECK (daemon->terminate() == 0);
        sessionManager = nullptr;
        daemon = nullptr;
    }

    // What a desktop session gives the app: the daemon's runtime folder, and
    // no library path of PipeWire's JACK layer (the app finds it itself).
    juce::StringArray appEnvironment (const juce::File& home) const
    {
        return { "-u",
                 "LD_LIBRARY_PATH",
                 "XDG_RUNTIME_DIR=" + runtime.getFullPathName(),
                 "HOME=" + home.getFullPathName(),
                 appSanitizerOptions };
    }

private:
    juce::File folder, runtime;
    bool withSessionManager = false;
    int starts = 0;
    std::unique_ptr<Background> bus, daemon, sessionManager;
};
} // namespace

TEST_CASE ("pipewire: started plainly where PipeWire runs, the app plays through it from its capture, never from "
           "a monitor, a burst does not feed back, and a foot controller switches it and picks a preset",
           "[pipewire]")
{
    const Workspace work;
    const PipeWireDaemon pipeWire (work);

    const auto stereo = demoRiffs (work.folder).stereo;
    writeWav (work.file ("stereo.wav"), stereo);
    const auto fuzzed = renderedBy (work.folder, "stereo.wav", { "--keep-latency" });
    const auto picked = renderedBy (work.folder, "stereo.wav", { "--preset", "Classic Lead", "--keep-latency" });

    const auto signal = withSilenceAfter (stereo);
    auto player = std::make_unique<PlayAndRecord> (signal, juce::String());
    Background app (pipeWire.appEnvironment (work.file ("home")),
                    { KV7_STANDALONE_APP, "--headless", "--input", "on" },
                    work.file ("app.log"));

    // The app wires itself to the graph's source and sink as it finds them.
    const auto wiredBy = [&] (const juce::String& port)
    { return player->connectionsOf (appClient + ":" + port).value_or (juce::StringArray()); };
    const auto wired =
        waitUntil ([&] { return (! wiredBy ("in_2").isEmpty() && ! wiredBy ("out_2").isEmpty()) || ! app.running(); });
    INFO (logsIn (work.folder));
    REQUIRE (wired);
    CHECK (wiredBy ("in_1") == juce::StringArray ("kv7-source:capture_FL"));
    CHECK (wiredBy ("in_2") == juce::StringArray ("kv7-source:capture_FR"));
    CHECK (wiredBy ("out_1") == juce::StringArray ("kv7-sink:playback_FL"));
    CHECK (wiredBy ("out_2") == juce::StringArray ("kv7-sink:playback_FR"));

    // The test's client plays into the source and records the sink's monitor:
    // what the app plays, and would hear again were it wired to a monitor.
    for (const auto* channel : { "FL", "FR" })
    {
        const auto n = juce::String (juce::String (channel) == "FL" ? 1 : 2);
        player->connect ("kv7-player:play_" + n, juce::String ("kv7-source:input_") + channel);
        player->connect (juce::String ("kv7-sink:monitor_") + channel, "kv7-player:record_" + n);
    }
    player->connect ("kv7-player:midi_out", appClient + ":midi_in");
    player->freewheel();

    const auto take = [&] (std::vector<std::vector<std::uint8_t>> midi) -> const juce::AudioBuffer<float>&
    { return playTake (*player, app, work.folder, std::move (midi)); };

    // PipeWire makes the links a JACK client asks for on its own loop, after
    // jack_connect has returned, and a busy machine may run many freewheeling
    // takes before it does: the test plays until the app's sound comes back
    // through them all.
    const auto flowing = waitUntil (
        [&]
        {
            const auto& recording = take ({});
            const auto length = recording.getNumSamples();
            return recording.getMagnitude (0, 0, length) > 0.1f && recording.getMagnitude (1, 0, length) > 0.1f;
        },
        [] {});
    REQUIRE (flowing);

    // The riff as kv7-render renders it, and after it the silence it was
    // followed by: a loop through a monitor would go on playing.
    {
        const auto& recording = take ({});
        CHECK (differenceAtBest (fuzzed, recording) < 1.0e-4f);
        const auto tail = sampleRate / 2;
        CHECK (recording.getMagnitude (recording.getNumSamples() - tail, tail) < 1.0e-4f);
    }

    // The footswitch up: the input as it came; Program Change 3: Classic Lead.
    CHECK (differenceAtBest (stereo, take ({ { 0xb0, 80, 0 } })) < 1.0e-6f);
    CHECK (differenceAtBest (picked, take ({ { 0xc0, 3 } })) < 1.0e-4f);

    player = nullptr;
    CHECK (app.terminate() == 0);
}

TEST_CASE ("pipewire: the app outlives twenty restarts of PipeWire, headless and with its window, and a saved "
           "setup takes PipeWire started after the app",
           "[pipewire]")
{
    const Workspace work;
    PipeWireDaemon pipeWire (work, false);
    const auto signal = withSilenceAfter (demoRiffs (work.folder).stereo);

    for (const auto headless : { true, false })
    {
        INFO ((headless ? "headless" : "with its window"));
        if (! headless && std::getenv ("DISPLAY") == nullptr)
        {
            WARN ("not checked with the window: no X display (run under xvfb-run)");
            continue;
        }

        // The setup the app saved once it played through PipeWire's sink and
        // source; the daemon is not there yet as the app starts.
        const auto home = work.file (headless ? "home-headless" : "home-window");
        writeSettings (home, {}, "kv7-source", "kv7-sink");
        const auto appLog = work.file (headless ? "app-headless.log" : "app-window.log");
        juce::StringArray command{ KV7_STANDALONE_APP, "--input", "on" };
        if (headless)
            command.add ("--headless");
        Background app (pipeWire.appEnvironment (home), command, appLog);
        const auto saysSo = waitForWords (appLog, app, "no audio device");
        INFO (logsIn (work.folder));
        REQUIRE (saysSo);

        pipeWire.start();
        const auto found = waitForWords (appLog, app, "found kv7-sink and plays through it");
        INFO (logsIn (work.folder));
        REQUIRE (found);

        for (int round = 1; round <= 20; ++round)
        {
            INFO ("restart " << round);
            pipeWire.stop();
            const auto lost = waitForWords (appLog, app, "lost its audio device", round);
            INFO (logsIn (work.folder));
            REQUIRE (lost);
            pipeWire.start();
            const auto back = waitForWords (appLog, app, "plays again through", round);
            INFO (logsIn (work.folder));
            REQUIRE (back);
        }

        // Wired to the sink and the source as at the start, and nothing else.
        {
            const PlayAndRecord player (signal, juce::String());
            const auto wiredBy = [&] (const juce::String& port)
            { return player.connectionsOf (appClient + ":" + port).value_or (juce::StringArray()); };
            const auto wired = waitUntil ([&] { return wiredBy ("out_2").size() == 1 || ! app.running(); });
            INFO (logsIn (work.folder));
            CHECK (wired);
            CHECK (wiredBy ("in_1") == juce::StringArray ("kv7-source:capture_FL"));
            CHECK (wiredBy ("out_1") == juce::StringArray ("kv7-sink:playback_FL"));
            CHECK (! player.hasClient ("JuceJackDummy"));
        }
        CHECK (app.terminate() == 0);
        pipeWire.stop();
    }
}
#endif

TEST_CASE ("standalone: an app with a saved JACK setup, started before its server, takes the server once it starts, "
           "headless and with its window, and the server's default where the saved device is gone",
           "[standalone]")
{
    const Workspace work;
    const auto stereo = demoRiffs (work.folder).stereo;
    writeWav (work.file ("stereo.wav"), stereo);
    const auto expected = renderedBy (work.folder, "stereo.wav", { "--keep-latency" });
    const auto signal = withSilenceAfter (stereo);

    const struct
    {
        bool headless;
        const char* savedDevice;
        const char* found; // a saved device that is gone gives way to the server's default: any device
    } cases[] = { { true, "system", "system" },
                  { false, "system", "system" },
                  { true, "kv7-unplugged-card", "Any playback device" } };
    int run = 0;
    for (const auto& c : cases)
    {
        const auto headless = c.headless;
        INFO ((headless ? "headless" : "with its window") << ", the saved device " << c.savedDevice);
        if (! headless && std::getenv ("DISPLAY") == nullptr)
        {
            WARN ("not checked with the window: no X display (run under xvfb-run)");
            continue;
        }

        const auto name = juce::String (++run);
        const auto home = work.folder.getChildFile ("home-" + name);
        writeSettings (home, {}, c.savedDevice, c.savedDevice);
        const auto appLog = work.folder.getChildFile ("app-" + name + ".log");
        removeWhatAKilledServerLeft();

        auto environment = jackEnvironment;
        environment.addArray ({ "HOME=" + home.getFullPathName(), appSanitizerOptions });
        juce::StringArray command{ KV7_STANDALONE_APP, "--input", "on" };
        if (headless)
            command.add ("--headless");
        Background app (environment, command, appLog);

        // A headless rig is told which server it waits for, and how to name another.
        const auto saysSo = waitForWords (appLog, app, "no audio device");
        INFO (logsIn (work.folder));
        REQUIRE (saysSo);
        if (headless)
        {
            CHECK (appLog.loadFileAsString().contains ("\"" + serverName + "\""));
            CHECK (appLog.loadFileAsString().contains ("--server"));
            CHECK (! appLog.loadFileAsString().contains ("Options >"));
        }

        auto jackd = startJack (work.folder.getChildFile ("jackd-" + name + ".log"));
        const auto found = waitForWords (appLog, app, juce::String ("found ") + c.found + " and plays through it");
        INFO (logsIn (work.folder));
        REQUIRE (found);

        auto player = std::make_unique<PlayAndRecord> (signal);
        checkPlaysAsRendered (expected, playThroughApp (*player, app, work.folder));
        player = nullptr;
        CHECK (app.terminate() == 0);
        CHECK (savedDeviceType (home) == "JACK");
        CHECK (jackd->terminate() == 0);
    }
}

TEST_CASE ("standalone: the app outlives its JACK server stopping and starting again and again, at once and after "
           "a while, plays on after, and quits on SIGHUP saving its settings as on SIGTERM",
           "[standalone]")
{
    const Workspace work;
    const auto home = work.file ("home");
    const auto appLog = work.file ("app.log");
    removeWhatAKilledServerLeft();
    auto jackd = startJack (work.file ("jackd-0.log"));

    const auto stereo = demoRiffs (work.folder).stereo;
    writeWav (work.file ("stereo.wav"), stereo);
    constexpr kv7::KnobValues knobs{ 0.7f, 0.4f, 0.5f };
    const auto state = pedalStateAt (knobs);
    writeSettings (home, state);
    auto renderOptions = knobOptions (knobs);
    renderOptions.add ("--keep-latency");
    const auto expected = renderedBy (work.folder, "stereo.wav", renderOptions);
    const auto signal = withSilenceAfter (stereo);

    auto environment = jackEnvironment;
    environment.addArray ({ "HOME=" + home.getFullPathName(), appSanitizerOptions });
    Background app (environment, { KV7_STANDALONE_APP, "--headless", "--input", "on" }, appLog);
    {
        const PlayAndRecord player (signal);
        const auto up = waitUntil ([&] { return player.appIsUp() || ! app.running(); });
        INFO (logsIn (work.folder));
        REQUIRE (up);
    }

    // The server comes back at once, or after the app has looked for it many
    // times over (it looks twice a second).
    const int gapsMs[] = { 0, 0, 3000, 0, 0, 1000, 0 };
    int round = 0;
    for (const auto gapMs : gapsMs)
    {
        ++round;
        INFO ("round " << round << ", the server away for " << gapMs << " ms more");
        REQUIRE (jackd->terminate() == 0);
        const auto lost = waitForWords (appLog, app, "lost its audio device", round);
        INFO (logsIn (work.folder));
        REQUIRE (lost);
        std::this_thread::sleep_for (std::chrono::milliseconds (gapMs));
        jackd = startJack (work.folder.getChildFile ("jackd-" + juce::String (round) + ".log"));
        const auto back = waitForWords (appLog, app, "plays again through", round);
        INFO (logsIn (work.folder));
        REQUIRE (back);
    }

    auto player = std::make_unique<PlayAndRecord> (signal);
    checkPlaysAsRendered (expected, playThroughApp (*player, app, work.folder));
    player = nullptr;

    CHECK (app.terminate (SIGHUP) == 0);
    CHECK (savedPedalState (home) == juce::String (state));
    CHECK (savedDeviceType (home) == "JACK");
    CHECK (jackd->terminate() == 0);
}

TEST_CASE ("standalone: ports the command line names that are not there yet are reported and wired once they "
           "appear, a physical MIDI capture port is wired to midi_in unless --midi-devices is off, and the app is "
           "one client in the graph",
           "[standalone][footcontroller]")
{
    const Workspace work;
    removeWhatAKilledServerLeft();
    auto jackd = startJack (work.file ("jackd.log"));
    const auto signal = withSilenceAfter (demoRiffs (work.folder).stereo);

    const auto appLog = work.file ("app.log");
    juce::StringArray command{ KV7_STANDALONE_APP, "--headless", "--input", "on" };
    command.addArray (wiredToThePlayer());
    command.addArray ({ "--connect-midi", "kv7-player:midi_out" });
    Background app ({ "HOME=" + work.file ("home").getFullPathName(), appSanitizerOptions }, command, appLog);
    for (const auto* port : { "play_1", "play_2", "record_1", "record_2", "midi_out" })
    {
        const auto reported =
            waitForWords (appLog, app, juce::String ("there is no JACK port \"kv7-player:") + port + "\"");
        INFO (logsIn (work.folder));
        CHECK (reported);
    }

    // The test's client and its ports appear: the app wires itself to them.
    auto player = std::make_unique<PlayAndRecord> (signal);
    const auto wired = waitUntil (
        [&] { return (player->appWiredToUs() && player->midiWiredTo (appClient + ":midi_in")) || ! app.running(); });
    INFO (logsIn (work.folder));
    REQUIRE (wired);

    // The app is in the graph once, under its own name, with no client of its
    // own beside it (JUCE's scan client was "JuceJackDummy").
    CHECK (player->hasClient (appClient));
    CHECK (! player->hasClient ("JuceJackDummy"));
    CHECK (! player->hasClient (appClient + "-01"));

    // The test's client started again: its ports, gone and back, are wired again.
    player = nullptr;
    player = std::make_unique<PlayAndRecord> (signal);
    const auto wiredAgain = waitUntil (
        [&] { return (player->appWiredToUs() && player->midiWiredTo (appClient + ":midi_in")) || ! app.running(); });
    INFO (logsIn (work.folder));
    REQUIRE (wiredAgain);

    // A foot controller plugged in is wired to midi_in as it appears; the
    // test's other MIDI port, no device's, only because it was named.
    player->plugInFootController();
    const auto midiIn = [&] (const juce::String& client)
    { return player->connectionsOf (client + ":midi_in").value_or (juce::StringArray()); };
    const auto footWired =
        waitUntil ([&] { return midiIn (appClient).contains ("kv7-player:foot") || ! app.running(); });
    INFO (logsIn (work.folder));
    CHECK (footWired);
    CHECK (midiIn (appClient).size() == 2);

    // A rig started with the foot controller there takes it too, unless told not to.
    const struct
    {
        const char* midiDevices;
        juce::StringArray wiredToMidiIn;
    } rigs[] = { { "on", juce::StringArray ("kv7-player:foot") }, { "off", juce::StringArray() } };
    for (const auto& rig : rigs)
    {
        INFO ("--midi-devices " << rig.midiDevices);
        Background second (
            { "HOME=" + work.file ("home-2").getFullPathName(), appSanitizerOptions },
            { KV7_STANDALONE_APP, "--headless", "--server", serverName, "--midi-devices", rig.midiDevices },
            work.folder.getChildFile (juce::String ("second-app-") + rig.midiDevices + ".log"));
        const auto secondClient = appClient + "-01";
        const auto up = waitUntil (
            [&]
            {
                const auto outputs = player->connectionsOf (secondClient + ":out_1");
                return (outputs.has_value() && ! outputs->isEmpty() && midiIn (secondClient) == rig.wiredToMidiIn)
                       || ! second.running();
            });
        INFO (logsIn (work.folder));
        CHECK (up);
        CHECK (midiIn (secondClient) == rig.wiredToMidiIn);
        CHECK (second.terminate() == 0);
        // Gone from the graph before the next takes its name.
        CHECK (waitUntil ([&] { return ! player->hasClient (secondClient); }));
    }

    player = nullptr;
    CHECK (app.terminate() == 0);
    CHECK (jackd->terminate() == 0);
}
