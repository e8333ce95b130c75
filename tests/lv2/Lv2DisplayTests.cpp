// The LV2 pedal as a guest of a host's X display: its DSP opens none (a host
// with no UI, or whose X server goes, plays on), and its editor opens and
// closes in a host with no toolkit on an X server with no window manager.
// Both through the lilv host as a program of its own (kv7_lv2_test_host),
// since what they guard against ends the host's process.
#include "BundleHelpers.h"
#include "lv2/Lv2Plugins.h"
#include "standalone/JackServer.h"

#include <catch2/catch.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>

using namespace kv7test;

namespace
{
// An X server of the test's own, fresh: no client has made any atom on it.
class FreshXServer
{
public:
    explicit FreshXServer (const juce::File& logFile) :
        log (logFile),
        xvfb ({}, { KV7_XVFB, "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24" }, logFile)
    {
        // Xvfb writes the display it took as a line of its own once it listens.
        waitUntil ([this] { return number().has_value() || ! xvfb.running(); });
    }

    std::optional<int> number() const
    {
        for (const auto& line : juce::StringArray::fromLines (log.loadFileAsString()))
            if (line.isNotEmpty() && line.containsOnly ("0123456789"))
                return line.getIntValue();
        return std::nullopt;
    }

    juce::String display() const { return ":" + juce::String (number().value_or (-1)); }

    // Ends the server and waits until it has gone.
    bool stop() { return xvfb.terminate() != -1; }

private:
    juce::File log;
    Background xvfb;
};

// A TCP port on loopback where an X client of DISPLAY=127.0.0.1:N would
// connect, counting whoever does (each turned away at once, so that a client
// waiting for the server's greeting goes on).
class XPortListener
{
public:
    XPortListener()
    {
        socketFd = ::socket (AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        for (displayNumber = 40; displayNumber < 100; ++displayNumber)
        {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons (static_cast<uint16_t> (6000 + displayNumber));
            address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            if (::bind (socketFd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0
                && ::listen (socketFd, 8) == 0)
                return;
        }
        displayNumber = -1;
    }

    ~XPortListener() { ::close (socketFd); }

    bool isListening() const { return displayNumber >= 0; }
    juce::String display() const { return "127.0.0.1:" + juce::String (displayNumber); }

    int connectionsSoFar()
    {
        for (int client; (client = ::accept (socketFd, nullptr, nullptr)) >= 0;)
        {
            ::close (client);
            ++connections;
        }
        return connections;
    }

private:
    int socketFd = -1, displayNumber = -1, connections = 0;
};

// Two channels interleaved as raw 32-bit floats, as kv7_lv2_test_host reads them.
void writeRaw (const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    std::vector<float> interleaved;
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            interleaved.push_back (audio.getSample (juce::jmin (c, audio.getNumChannels() - 1), i));
    file.replaceWithData (interleaved.data(), interleaved.size() * sizeof (float));
}

juce::AudioBuffer<float> readRaw (const juce::File& file, int channels)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const auto* samples = static_cast<const float*> (bytes.getData());
    const auto frames = static_cast<int> (bytes.getSize() / (2 * sizeof (float)));
    juce::AudioBuffer<float> audio (channels, frames);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            audio.setSample (c, i, samples[2 * i + c]);
    return audio;
}

// Waits for the program to end by itself; its exit code, or -1 after the guard.
int exitCodeOf (Background& program)
{
    waitUntil ([&] { return ! program.running(); });
    return program.terminate();
}
} // namespace

TEST_CASE ("lv2: the pedal's DSP opens no X display: played, saved and restored, it connects to no X server "
           "DISPLAY names, and plays on, as kv7-render renders, when that X server goes mid-run",
           "[lv2][display]")
{
    const Workspace work;
    const auto& plugin = kv7lv2::stereoPedal;
    const auto riffs = demoRiffs (work.folder);
    writeWav (work.file ("stereo.wav"), riffs.stereo);
    writeRaw (work.file ("stereo.raw"), riffs.stereo);
    const kv7::KnobValues knobs{ 0.8f, 0.3f, 0.6f };
    const auto expected = renderedBy (work.folder, "stereo.wav", knobOptions (knobs));

    // The host plays up to the input, lets whilePlaying happen, then plays
    // it; what it played, or nothing when it did not end well. The test
    // services the display with serve while it waits.
    int run = 0;
    const auto playWith =
        [&] (const juce::String& display, const std::function<void()>& whilePlaying, const std::function<void()>& serve)
    {
        const auto step = [&]
        {
            serve();
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        };
        const auto name = "run-" + juce::String (++run);
        const auto go = work.folder.getChildFile (name + ".go");
        const auto out = work.folder.getChildFile (name + ".raw");
        const auto log = work.folder.getChildFile (name + ".log");
        REQUIRE (::mkfifo (go.getFullPathName().toRawUTF8(), 0600) == 0);
        Background host ({ "DISPLAY=" + display },
                         { KV7_LV2_TEST_HOST,
                           "play",
                           plugin.bundle,
                           plugin.uri,
                           work.file ("stereo.raw").getFullPathName(),
                           out.getFullPathName(),
                           go.getFullPathName(),
                           juce::String (knobs.sustain),
                           juce::String (knobs.tone),
                           juce::String (knobs.volume) },
                         log);
        REQUIRE (waitUntil ([&] { return log.loadFileAsString().contains ("playing") || ! host.running(); }, step));
        whilePlaying();

        // The host opens the pipe just after it says it plays.
        int pipe = -1;
        waitUntil (
            [&] {
                return (pipe = ::open (go.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK)) >= 0
                       || ! host.running();
            });
        if (pipe >= 0)
        {
            REQUIRE (::write (pipe, "go\n", 3) == 3);
            ::close (pipe);
        }
        waitUntil ([&] { return ! host.running(); }, step);
        const auto exitCode = host.terminate();
        INFO ("the host said: " << log.loadFileAsString());
        CHECK (exitCode == 0);
        return exitCode == 0 ? readRaw (out, plugin.channels) : juce::AudioBuffer<float>();
    };

    SECTION ("DISPLAY names a server that counts who connects")
    {
        XPortListener listener;
        REQUIRE (listener.isListening());
        const auto played = playWith (
            listener.display(),
            [] {},
            [&] { listener.connectionsSoFar(); });
        CHECK (listener.connectionsSoFar() == 0);
        CHECK (identical (expected, played));
    }

    SECTION ("the X server DISPLAY names goes while the host plays")
    {
        FreshXServer server (work.file ("xvfb.log"));
        REQUIRE (server.number().has_value());
        const auto played = playWith (
            server.display(),
            [&] { REQUIRE (server.stop()); },
            [] {});
        CHECK (identical (expected, played));
    }
}

TEST_CASE ("lv2: the LV2 editor opens and closes 20 times in a host with no toolkit, on an X server with no "
           "window manager, while the pedal plays",
           "[lv2][display][editor]")
{
    const Workspace work;
    FreshXServer server (work.file ("xvfb.log"));
    REQUIRE (server.number().has_value());

    for (const auto& plugin : { kv7lv2::stereoPedal, kv7lv2::monoPedal })
    {
        INFO (plugin.what);
        const auto log = work.folder.getChildFile ("editor.log");
        log.deleteFile();
        Background host ({ "DISPLAY=" + server.display() },
                         { KV7_LV2_TEST_HOST, "editor", plugin.bundle, plugin.uri, "20" },
                         log);
        const auto exitCode = exitCodeOf (host);
        const auto said = log.loadFileAsString();
        INFO ("the host said: " << said);
        CHECK (exitCode == 0);
        CHECK (said.contains ("opened 20 times"));
        // Each host finds the server bare: it starts afresh when the last
        // client leaves, without the atoms the editor made.
        CHECK (said.contains ("window manager's atoms before: none"));
    }
}
