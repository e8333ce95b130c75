#include "DemoRiff.h"

#include <juce_core/juce_core.h>

namespace kv7render
{

namespace
{
struct Note
{
    double startSeconds;
    double frequencyHz;
    double lengthSeconds;
};

// Adds one plucked string: a burst of noise circulating in a delay line
// whose averaging filter makes it decay like a string, brighter at first.
void pluck (juce::AudioBuffer<float>& out, double sampleRate, const Note& note, juce::Random& random)
{
    const auto period = juce::jmax (2, juce::roundToInt (sampleRate / note.frequencyHz));
    std::vector<float> line (static_cast<size_t> (period));
    for (auto& sample : line)
        sample = random.nextFloat() * 2.0f - 1.0f;

    const auto start = juce::roundToInt (note.startSeconds * sampleRate);
    const auto length = juce::jmin (juce::roundToInt (note.lengthSeconds * sampleRate), out.getNumSamples() - start);
    const auto fadeLength = juce::roundToInt (0.02 * sampleRate);
    constexpr float decay = 0.996f;
    constexpr float level = 0.25f; // a DI signal peaks well below full scale

    auto* samples = out.getWritePointer (0);
    size_t position = 0;

    for (int i = 0; i < length; ++i)
    {
        const auto next = (position + 1) % line.size();
        const auto current = line[position];
        line[position] = decay * 0.5f * (current + line[next]);
        position = next;

        // Damp the string at the end instead of cutting it off.
        const auto fade = juce::jmin (1.0f, static_cast<float> (length - i) / static_cast<float> (fadeLength));
        samples[start + i] += level * fade * current;
    }
}
} // namespace

juce::AudioBuffer<float> makeDemoRiff (double sampleRate)
{
    constexpr double e2 = 82.41, g2 = 98.0, a2 = 110.0, b2 = 123.47, d3 = 146.83, e3 = 164.81;

    const Note notes[] = {
        { 0.00, e2, 0.45 },
        { 0.45, e2, 0.25 },
        { 0.70, g2, 0.45 },
        { 1.15, a2, 0.45 },
        { 1.60, e2, 0.25 },
        { 1.85, d3, 0.45 },
        { 2.30, b2, 0.40 },
        // The closing power chord: E, B and E an octave up, let ring.
        { 2.80, e2, 1.40 },
        { 2.81, b2, 1.39 },
        { 2.82, e3, 1.38 },
    };

    juce::AudioBuffer<float> riff (1, juce::roundToInt (4.4 * sampleRate));
    riff.clear();
    juce::Random random (7); // fixed seed: the same riff on every run

    for (const auto& note : notes)
        pluck (riff, sampleRate, note, random);

    return riff;
}

} // namespace kv7render
