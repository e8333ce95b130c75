// How far the pedal's output lags its input, measured rather than derived:
// the lag at which the output of a broadband input correlates best with the
// input. With the drive low and Tone bright the pedal is nearly linear and
// its filters barely smear, so this is the delay a host has to compensate.
// Free of JUCE, for the raw-host tests too.
#pragma once

#include <cstdint>
#include <vector>

namespace kv7test
{

// A repeatable white noise, quiet enough to keep the fuzz stages linear.
inline std::vector<float> quietNoise (int numSamples, float level = 0.01f)
{
    std::vector<float> noise (static_cast<size_t> (numSamples));
    uint32_t state = 12345u;
    for (auto& sample : noise)
    {
        state = state * 1664525u + 1013904223u;
        sample = level * (static_cast<float> (state >> 8) / 8388608.0f - 1.0f);
    }
    return noise;
}

inline int bestAlignment (const std::vector<float>& input, const std::vector<float>& output, int maxLag)
{
    int best = 0;
    double bestScore = 0.0;

    for (int lag = 0; lag <= maxLag; ++lag)
    {
        double score = 0.0;
        for (size_t i = 0; i + static_cast<size_t> (lag) < output.size() && i < input.size(); ++i)
            score += static_cast<double> (input[i]) * static_cast<double> (output[i + static_cast<size_t> (lag)]);

        if (lag == 0 || score > bestScore)
        {
            bestScore = score;
            best = lag;
        }
    }

    return best;
}

} // namespace kv7test
