// The maths library's results for the calls the fuzz chain makes (tanhf for
// the stages and the limiter, powf for the sustain curve, expf for the
// coefficients), over the inputs they see, written as raw floats: run on two
// machines, benchmarks/compare_libm.py shows where their libraries round
// differently. No arithmetic of ours touches the results.
#include <cmath>
#include <cstdio>
#include <vector>

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: kv7_libm_probe OUT.bin\n");
        return 2;
    }

    constexpr int count = 1 << 20;
    std::vector<float> results;
    results.reserve (3 * count);

    // Each input is built from an integer by one rounding, the same on every
    // machine: tanh over -12 to 12 (the stages' range), pow of 0 to 1 to the
    // sustain curve's 1.5, exp over -1 to 0 (the coefficients' range).
    for (int i = 0; i < count; ++i)
        results.push_back (std::tanh (-12.0f + 24.0f * (static_cast<float> (i) / count)));
    for (int i = 0; i < count; ++i)
        results.push_back (std::pow (static_cast<float> (i) / count, 1.5f));
    for (int i = 0; i < count; ++i)
        results.push_back (std::exp (-static_cast<float> (i) / count));

    auto* file = std::fopen (argv[1], "wb");
    if (file == nullptr || std::fwrite (results.data(), sizeof (float), results.size(), file) != results.size())
    {
        std::fprintf (stderr, "kv7_libm_probe: cannot write %s\n", argv[1]);
        return 1;
    }
    std::fclose (file);
    return 0;
}
