// The standalone app as a player runs it: under a JACK server on its dummy
// driver, with a JACK client of the test's own playing the riff into the app
// and recording what comes out; and with no audio device at all.
#include "BundleHelpers.h"
#include "lv2/Lv2Host.h"

#include <catch2/catch.hpp>
#include <jack/jack.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kv7test;

namespace
{
constexpr int sampleRate = 48000;

// In the sanitizer build the app is checked for memory errors, but not for
// leaks: the audio libraries it loads and unloads again (ALSA's, JACK's)
// leave allocations LeakSanitizer can only trace to unknown modules. The
// pedal's own code is leak-checked in the in-process and bundle tests.
const juce::String appSanitizerOptions = "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1";
constexpr int period = 512;
const juce::String appClient = "KV-7 Fuzz";

// A program started in the background with its own environment, stopped with
// SIGTERM at the end if it still runs.
class Background
{
public:
    Background (const juce::StringArray& environment, const juce::StringArray& command, const juce::File& log)
    {
        std::vector<std::string> args{ "env" };
        for (const auto& item : environment)
            args.push_back (item.toStdString());
        for (const auto& item : command)
            args.push_back (item.toStdString());

        pid = fork();
        if (pid == 0)
        {
            const auto fd = ::open (log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2 (fd, 1);
            dup2 (fd, 2);
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back (a.data());
            argv.push_back (nullptr);
            execvp ("env", argv.data());
            _exit (127);
        }
    }

    ~Background()
    {
        if (terminate (5000) < 0)
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
    }

    bool running()
    {
        if (exited)
            return false;
        int status = 0;
        if (waitpid (pid, &status, WNOHANG) == pid)
        {
            exited = true;
            exitStatus = status;
        }
        return ! exited;
    }

    // Sends SIGTERM and waits; the exit code, or -1 when it did not exit in time.
    int terminate (int timeoutMs)
    {
        if (running())
            kill (pid, SIGTERM);
        for (int waited = 0; running() && waited < timeoutMs; waited += 50)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        if (running())
            return -1;
        return WIFEXITED (exitStatus) ? WEXITSTATUS (exitStatus) : 128 + WTERMSIG (exitStatus);
    }

    // CPU seconds the program has used so far.
    double cpuSeconds() const
    {
        const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", "");
        // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
        return (fields[12].getDoubleValue() + fields[13].getDoubleValue()) / (double) sysconf (_SC_CLK_TCK);
    }

    pid_t pid = -1;

private:
    bool exited = false;
    int exitStatus = 0;
};

template <typename Condition>
bool waitFor (Condition&& condition, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 50)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    return condition();
}

// The test's JACK client: plays a stereo signal into the app from the start
// of a cycle (so the app's blocks start where kv7-render's do) and records the
// app's output over the same cycles.
class PlayAndRecord
{
public:
    PlayAndRecord (const char* server, const juce::AudioBuffer<float>& signal, int recordLength) :
        play (signal), recorded (2, recordLength)
    {
        recorded.clear();
        jack_status_t status{};
        client = jack_client_open ("kv7-player",
                                   static_cast<jack_options_t> (JackNoStartServer | JackServerName),
                                   &status,
                                   server);
        REQUIRE (client != nullptr);
        for (int c = 0; c < 2; ++c)
        {
            const auto n = std::to_string (c + 1);
            outs[c] = jack_port_register (client, ("play_" + n).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            ins[c] = jack_port_register (client, ("record_" + n).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        }
        jack_set_process_callback (client, process, this);
        REQUIRE (jack_activate (client) == 0);
    }

    ~PlayAndRecord()
    {
        jack_deactivate (client);
        jack_client_close (client);
    }

    bool hasPort (const juce::String& name) const { return jack_port_by_name (client, name.toRawUTF8()) != nullptr; }

    // Wires the app between this client's ports alone.
    void wireApp()
    {
        for (int c = 1; c <= 2; ++c)
        {
            const auto appIn = appClient + ":in_" + juce::String (c);
            const auto appOut = appClient + ":out_" + juce::String (c);
            jack_port_disconnect (client, jack_port_by_name (client, appIn.toRawUTF8()));
            jack_port_disconnect (client, jack_port_by_name (client, appOut.toRawUTF8()));
            REQUIRE (jack_connect (client, jack_port_name (outs[c - 1]), appIn.toRawUTF8()) == 0);
            REQUIRE (jack_connect (client, appOut.toRawUTF8(), jack_port_name (ins[c - 1])) == 0);
        }
    }

    void start() { started = true; }
    bool finished() const { return position.load() >= recorded.getNumSamples(); }
    const juce::AudioBuffer<float>& recording() const { return recorded; }

private:
    static int process (jack_nframes_t frames, void* self)
    {
        auto& me = *static_cast<PlayAndRecord*> (self);
        const auto n = static_cast<int> (frames);
        const auto pos = me.position.load();
        for (int c = 0; c < 2; ++c)
        {
            auto* out = static_cast<float*> (jack_port_get_buffer (me.outs[c], frames));
            const auto* in = static_cast<const float*> (jack_port_get_buffer (me.ins[c], frames));
            for (int i = 0; i < n; ++i)
            {
                const auto at = pos + i;
                out[i] = me.started && at < me.play.getNumSamples() ? me.play.getSample (c, at) : 0.0f;
                if (me.started && at < me.recorded.getNumSamples())
                    me.recorded.setSample (c, at, in[i]);
            }
        }
        if (me.started)
            me.position = pos + n;
        return 0;
    }

    jack_client_t* client = nullptr;
    jack_port_t* outs[2]{};
    jack_port_t* ins[2]{};
    const juce::AudioBuffer<float>& play;
    juce::AudioBuffer<float> recorded;
    std::atomic<bool> started{ false };
    std::atomic<int> position{ 0 };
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

// The app's settings file: the pedal's state, and its input unmuted.
void writeSettings (const juce::File& home, const std::string& pedalState)
{
    juce::XmlElement properties ("PROPERTIES");
    auto* state = properties.createNewChildElement ("VALUE");
    state->setAttribute ("name", "filterState");
    state->setAttribute ("val", juce::String (pedalState));
    auto* mute = properties.createNewChildElement ("VALUE");
    mute->setAttribute ("name", "shouldMuteInput");
    mute->setAttribute ("val", "0");
    const auto file = home.getChildFile (".config/KV-7 Fuzz.settings");
    REQUIRE (file.getParentDirectory().createDirectory());
    REQUIRE (properties.writeTo (file));
}

juce::String savedPedalState (const juce::File& home)
{
    const auto xml = juce::XmlDocument::parse (home.getChildFile (".config/KV-7 Fuzz.settings"));
    REQUIRE (xml != nullptr);
    for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == "filterState")
            return value->getStringAttribute ("val");
    return {};
}

// The pedal's state at these knobs, in the text form JUCE keeps it in, taken
// from the LV2 plug-in (its state holds the same text).
std::string pedalStateAt (float sustain, float tone, float volume)
{
    kv7lv2::Lv2Pedal pedal (KV7_LV2_BUNDLE, KV7_LV2_URI, sampleRate, period);
    pedal.setControl ("sustain", sustain);
    pedal.setControl ("tone", tone);
    pedal.setControl ("volume", volume);
    juce::AudioBuffer<float> block (2, period);
    block.clear();
    const float* in[] = { block.getReadPointer (0), block.getReadPointer (1) };
    float* out[] = { block.getWritePointer (0), block.getWritePointer (1) };
    pedal.run (in, out, period);
    const auto state = pedal.saveState();
    const auto& bytes = state.at (std::string (KV7_LV2_URI) + ":StateString").bytes;
    return std::string (bytes.data()); // without the closing NUL
}
} // namespace

TEST_CASE ("standalone: under JACK the app plays the pedal as kv7-render renders it, and keeps its settings",
           "[standalone]")
{
    const Workspace work;
    const auto home = work.file ("home");
    // One name for the test's server: JACK keeps a machine-wide table of at
    // most eight servers and frees the entry of a server that died only for
    // a new server of the same name. What a killed run of it left in shared
    // memory (its socket, its clients' semaphores) goes first.
    const juce::String server = "kv7-fuzz-test";
    for (const auto& left :
         juce::File ("/dev/shm").findChildFiles (juce::File::findFilesAndDirectories, false, "jack*_" + server + "_*"))
        left.deleteRecursively();
    const juce::StringArray jackEnvironment{ "JACK_DEFAULT_SERVER=" + server, "JACK_NO_AUDIO_RESERVATION=1" };

    Background jackd (jackEnvironment,
                      { KV7_JACKD,
                        "--no-realtime",
                        "-n",
                        server,
                        "-d",
                        "dummy",
                        "-r",
                        juce::String (sampleRate),
                        "-p",
                        juce::String (period) },
                      work.file ("jackd.log"));

    // The riff, and the pedal's settings the app starts with.
    const auto stereo = demoRiffs (work.folder).stereo;
    writeWav (work.file ("stereo.wav"), stereo);
    const auto state = pedalStateAt (0.8f, 0.3f, 0.6f);
    writeSettings (home, state);

    // The app plays on; it never flushes the pedal's latency as a block of
    // its own as kv7-render does when it aligns (which shows in the last
    // bits of the last samples), so kv7-render keeps the latency here.
    REQUIRE (runRender ({ "stereo.wav",
                          "-o",
                          "expected.wav",
                          "--keep-latency",
                          "--sustain",
                          "0.8",
                          "--tone",
                          "0.3",
                          "--volume",
                          "0.6" },
                        work.folder)
                 .exitCode
             == 0);
    const auto expected = readWav (work.file ("expected.wav")).samples;

    // The JACK server is up once a client can connect to it.
    REQUIRE (waitFor (
        [&]
        {
            jack_status_t status{};
            auto* probe = jack_client_open ("kv7-probe",
                                            static_cast<jack_options_t> (JackNoStartServer | JackServerName),
                                            &status,
                                            server.toRawUTF8());
            if (probe != nullptr)
                jack_client_close (probe);
            return probe != nullptr;
        },
        10000));

    auto environment = jackEnvironment;
    environment.add ("HOME=" + home.getFullPathName());
    environment.add (appSanitizerOptions);
    Background app (environment, { KV7_STANDALONE_APP }, work.file ("app.log"));

    // The riff with a second of silence after it, recorded over its length
    // plus room for the pedal's latency and JACK's cycle.
    juce::AudioBuffer<float> signal (2, stereo.getNumSamples() + sampleRate);
    signal.clear();
    for (int c = 0; c < 2; ++c)
        signal.copyFrom (c, 0, stereo, c, 0, stereo.getNumSamples());
    PlayAndRecord player (server.toRawUTF8(), signal, signal.getNumSamples());

    INFO ("the app printed: " << work.file ("app.log").loadFileAsString());
    REQUIRE (waitFor ([&] { return player.hasPort (appClient + ":out_2"); }, 20000));
    player.wireApp();
    // The pedal settles on JACK's silence before the riff, as in kv7-render.
    std::this_thread::sleep_for (std::chrono::seconds (2));
    player.start();
    REQUIRE (waitFor ([&] { return player.finished(); }, 60000));

    // JACK passes floats untouched; the loop through the test's client delays
    // the app's output by a JACK cycle.
    const auto offset = offsetOf (expected, player.recording(), 4 * period);
    INFO ("found the pedal's output " << offset << " samples late");
    CHECK (offset % period == 0);
    CHECK (offset >= 0);
    CHECK (player.recording().getMagnitude (0, player.recording().getNumSamples()) > 0.1f);

    // Quit as a session manager asks it to: the settings stay as they were.
    CHECK (app.terminate (10000) == 0);
    CHECK (savedPedalState (home) == juce::String (state));
    CHECK (jackd.terminate (10000) == 0);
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
    Background app ({ "HOME=" + work.file ("home").getFullPathName(),
                      "JACK_DEFAULT_SERVER=kv7-no-such-server",
                      appSanitizerOptions },
                    { KV7_STANDALONE_APP },
                    work.file ("app.log"));

    REQUIRE (waitFor ([&] { return work.file ("app.log").loadFileAsString().contains ("no audio device"); }, 20000));
    const auto before = app.cpuSeconds();
    std::this_thread::sleep_for (std::chrono::seconds (3));
    CHECK (app.running());
    CHECK (app.cpuSeconds() - before < 1.5);
    CHECK (app.terminate (10000) == 0);
}
