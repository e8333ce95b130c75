// Runs an LV2 plug-in, as a pedalboard's lilv host runs it, over a given
// number of seconds of a plucked guitar-like note at 48 kHz in blocks of 128,
// its controls at their defaults. Nothing is timed: benchmarks/pi_estimate.sh
// counts the instructions it executes under emulation for two lengths, and
// so the instructions one sample costs each plug-in.
// Usage: kv7_lv2_cost BUNDLE_FOLDER PLUGIN_URI SECONDS
#include "lv2/Lv2Host.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

int main (int argc, char* argv[])
{
    if (argc != 4)
    {
        std::fprintf (stderr, "usage: kv7_lv2_cost BUNDLE_FOLDER PLUGIN_URI SECONDS\n");
        return 2;
    }

    constexpr double sampleRate = 48000.0;
    constexpr uint32_t block = 128;
    const auto blocks = static_cast<long> (std::stod (argv[3]) * sampleRate / block);

    kv7lv2::Lv2Pedal pedal (argv[1], argv[2], sampleRate, block);
    pedal.activate();

    std::vector<float> in (2 * block), out (2 * block);
    const float* inputs[] = { in.data(), in.data() + block };
    float* outputs[] = { out.data(), out.data() + block };
    double sum = 0.0;
    for (long b = 0; b < blocks; ++b)
    {
        for (uint32_t i = 0; i < block; ++i)
        {
            const auto t = static_cast<double> (b * block + i) / sampleRate;
            in[i] = in[block + i] = static_cast<float> (0.5 * std::exp (-2.0 * t) * std::sin (2.0 * M_PI * 110.0 * t));
        }
        pedal.run (inputs, outputs, block);
        sum += out[0];
    }

    // The output, so that no run can be left out.
    std::printf ("%ld blocks of %u samples, output sum %g\n", blocks, block, sum);
    return 0;
}
