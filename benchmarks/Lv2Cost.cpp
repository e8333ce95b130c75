// Runs an LV2 plug-in, as a pedalboard's lilv host runs it, over a given
// number of seconds of a plucked guitar-like note at 48 kHz in blocks of 128,
// its controls at their defaults. Nothing is timed: benchmarks/lv2_cost.py
// counts the instructions it executes (callgrind, or qemu for arm64) for two
// lengths, and so the instructions one sample costs each plug-in.
//
// The host's own work is kept out of the difference: the note is made once,
// a second of it that the runs read in turn, whatever the length. With
// --baseline the host does all it does around each run but the plug-in's run
// call itself, so what is left of the host's work per block can be
// subtracted. With --maps FILE it writes its memory map there before it
// unloads the plug-in, to attribute qemu's instruction addresses to
// libraries and functions.
// Usage: kv7_lv2_cost BUNDLE_FOLDER PLUGIN_URI SECONDS [--baseline] [--maps FILE]
#include "lv2/Lv2Host.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr uint32_t block = 128;
// A second is a whole number of blocks: the runs step through the note
// without copying it.
constexpr int noteSamples = 48000;
static_assert (noteSamples % block == 0);

std::vector<float> pluckedNote()
{
    std::vector<float> note (noteSamples);
    for (int i = 0; i < noteSamples; ++i)
    {
        const auto t = i / sampleRate;
        note[(size_t) i] = static_cast<float> (0.5 * std::exp (-2.0 * t) * std::sin (2.0 * M_PI * 110.0 * t));
    }
    return note;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc < 4)
    {
        std::fprintf (stderr, "usage: kv7_lv2_cost BUNDLE_FOLDER PLUGIN_URI SECONDS [--baseline] [--maps FILE]\n");
        return 2;
    }

    bool baseline = false;
    std::string mapsFile;
    for (int a = 4; a < argc; ++a)
    {
        const std::string option (argv[a]);
        if (option == "--baseline")
            baseline = true;
        else if (option == "--maps" && a + 1 < argc)
            mapsFile = argv[++a];
        else
        {
            std::fprintf (stderr, "kv7_lv2_cost: unknown option %s\n", argv[a]);
            return 2;
        }
    }

    const auto blocks = static_cast<long> (std::stod (argv[3]) * sampleRate / block);
    const auto note = pluckedNote();

    kv7lv2::Lv2Pedal pedal (argv[1], argv[2], sampleRate, block);
    if (baseline)
        pedal.wrapRuns ([] (const std::function<void()>&) {});
    pedal.activate();

    std::vector<float> out (2 * block);
    float* outputs[] = { out.data(), out.data() + block };
    double sum = 0.0;
    for (long b = 0; b < blocks; ++b)
    {
        const auto* in = note.data() + (b * block) % noteSamples;
        const float* inputs[] = { in, in };
        pedal.run (inputs, outputs, block);
        sum += out[0];
    }

    if (! mapsFile.empty())
    {
        std::ifstream maps ("/proc/self/maps");
        std::ofstream (mapsFile) << maps.rdbuf();
    }

    // The output, so that no run can be left out.
    std::printf ("%ld blocks of %u samples, output sum %g\n", blocks, block, sum);
    return 0;
}
