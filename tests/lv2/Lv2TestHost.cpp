// kv7_lv2_test_host: the lilv host as a program of its own, for what would
// end a host's process (an X error Xlib's default handler answers, an X
// server gone) and so cannot be tried inside the test's process. Like a
// host with no toolkit, it installs no X error handler of its own.
//
//   play BUNDLE URI IN OUT GO SUSTAIN TONE VOLUME
//     Plays IN (raw 32-bit float, two channels interleaved, 48 kHz) through
//     the pedal as kv7-render renders, into OUT alike: the knobs set and
//     taken in a run, the state saved and restored as lilv's hosts keep it,
//     then activated afresh and settled. There it prints "playing", with its threads' names, and waits
//     for a line from the named pipe GO before it plays the input.
//   editor BUNDLE URI TIMES
//     Opens the pedal's editor TIMES times in a window of its own on
//     $DISPLAY, each time until the editor draws in it, while the pedal runs
//     on a thread of its own. It prints whether the X server had the window
//     manager's atoms before.
#include "lv2/Lv2Host.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace
{
// kv7-render's default block and rate, as tests/lv2/Lv2Render.h plays.
constexpr uint32_t block = 512;
constexpr double sampleRate = 48000.0;

using Stereo = std::vector<float>; // interleaved

// Runs frames [start, start + length) in blocks, in place.
void runBlocks (kv7lv2::Lv2Pedal& pedal, Stereo& audio, size_t start, size_t length)
{
    std::vector<float> channels[2] = { std::vector<float> (block), std::vector<float> (block) };
    for (size_t offset = start; offset < start + length; offset += block)
    {
        const auto n = std::min<size_t> (block, start + length - offset);
        for (size_t i = 0; i < n; ++i)
            for (size_t c = 0; c < 2; ++c)
                channels[c][i] = audio[2 * (offset + i) + c];
        const float* in[] = { channels[0].data(), channels[1].data() };
        float* out[] = { channels[0].data(), channels[1].data() };
        pedal.run (in, out, (uint32_t) n);
        for (size_t i = 0; i < n; ++i)
            for (size_t c = 0; c < 2; ++c)
                audio[2 * (offset + i) + c] = channels[c][i];
    }
}

std::string threadNames()
{
    std::string names;
    if (auto* tasks = opendir ("/proc/self/task"))
    {
        while (const auto* entry = readdir (tasks))
        {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream comm (std::string ("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            std::getline (comm, name);
            names += (names.empty() ? "" : ", ") + name;
        }
        closedir (tasks);
    }
    return names;
}

int play (char** args)
{
    const std::string bundle = args[0], uri = args[1], inPath = args[2], outPath = args[3], goPath = args[4];
    kv7lv2::Lv2Pedal pedal (bundle, uri, sampleRate, block);
    pedal.setControl ("sustain", std::stof (args[5]));
    pedal.setControl ("tone", std::stof (args[6]));
    pedal.setControl ("volume", std::stof (args[7]));
    Stereo firstBlock (2 * block);
    runBlocks (pedal, firstBlock, 0, block);
    pedal.restoreLilvState (pedal.saveLilvState());

    std::ifstream inFile (inPath, std::ios::binary);
    const std::vector<char> bytes ((std::istreambuf_iterator<char> (inFile)), std::istreambuf_iterator<char>());
    const auto frames = bytes.size() / (2 * sizeof (float));

    pedal.activate();
    Stereo silence (2 * (size_t) sampleRate);
    runBlocks (pedal, silence, 0, (size_t) sampleRate);
    const auto latency = (size_t) pedal.latency();

    std::cout << "playing, threads: " << threadNames() << std::endl;
    std::ifstream go (goPath);
    std::string line;
    std::getline (go, line);

    Stereo audio (2 * (frames + latency));
    std::memcpy (audio.data(), bytes.data(), 2 * frames * sizeof (float));
    runBlocks (pedal, audio, 0, frames);
    runBlocks (pedal, audio, frames, latency);
    pedal.deactivate();

    std::ofstream out (outPath, std::ios::binary);
    out.write (reinterpret_cast<const char*> (audio.data() + 2 * latency),
               static_cast<std::streamsize> (2 * frames * sizeof (float)));
    std::cout << "played, threads: " << threadNames() << std::endl;
    return out.good() ? 0 : 1;
}

int editor (char** args)
{
    const std::string bundle = args[0], uri = args[1];
    const auto times = std::stoi (args[2]);

    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::cerr << "no X display\n";
        return 1;
    }
    std::cout << "window manager's atoms before: "
              << (XInternAtom (display, "WM_PROTOCOLS", True) == None ? "none" : "there") << std::endl;

    constexpr int width = 280, height = 400;
    const auto screen = DefaultScreen (display);
    const auto window = XCreateSimpleWindow (display,
                                             RootWindow (display, screen),
                                             0,
                                             0,
                                             width,
                                             height,
                                             0,
                                             BlackPixel (display, screen),
                                             BlackPixel (display, screen));
    XMapWindow (display, window);
    XSync (display, False);

    const auto drawn = [&]
    {
        auto* image = XGetImage (display, window, 0, 0, width, height, AllPlanes, ZPixmap);
        if (image == nullptr)
            return false;
        auto any = false;
        for (int y = 0; y < height && ! any; y += 4)
            for (int x = 0; x < width && ! any; x += 4)
                any = (XGetPixel (image, x, y) & 0xffffffu) != 0;
        XDestroyImage (image);
        return any;
    };

    kv7lv2::Lv2Pedal pedal (bundle, uri, sampleRate, block);
    std::atomic<bool> playing{ true };
    std::thread dsp (
        [&]
        {
            std::vector<float> in (block), out (block);
            const float* ins[] = { in.data(), in.data() };
            float* outs[] = { out.data(), out.data() };
            while (playing)
                pedal.run (ins, outs, block);
        });

    auto opened = 0;
    for (; opened < times; ++opened)
    {
        // Each editor in a window cleared of the last one's face.
        XClearWindow (display, window);
        XSync (display, False);
        kv7lv2::Lv2Editor ui (pedal, reinterpret_cast<void*> (window));
        if (! ui.idleUntil (drawn))
            break;
    }
    playing = false;
    dsp.join();

    std::cout << "opened " << opened << " times" << std::endl;
    XDestroyWindow (display, window);
    XCloseDisplay (display);
    return opened == times ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    try
    {
        if (mode == "play" && argc == 10)
            return play (argv + 2);
        if (mode == "editor" && argc == 5)
            return editor (argv + 2);
    }
    catch (const std::exception& e)
    {
        std::cerr << e.what() << "\n";
        return 1;
    }
    std::cerr << "usage: kv7_lv2_test_host play BUNDLE URI IN OUT GO SUSTAIN TONE VOLUME | editor BUNDLE URI TIMES\n";
    return 2;
}
