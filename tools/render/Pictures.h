// The pictures kv7-render draws: the pedal's face, and a plot of what the fuzz
// did to a signal.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

namespace kv7render
{

// Draws the editor exactly as a host shows it, footswitch up or down, to a PNG
// (through kv7-snapshot, our helper in libexec); returns the reason on failure.
juce::String snapshotPedal (const juce::File& png, bool bypassed);

// Input and output waveforms above their spectra on a log-frequency axis.
juce::Image plotComparison (const juce::AudioBuffer<float>& input,
                            const juce::AudioBuffer<float>& output,
                            double sampleRate,
                            const juce::String& title);

// Writes a PNG through a temporary file; returns the reason on failure.
juce::String writePng (const juce::File& file, const juce::Image& image);

} // namespace kv7render
