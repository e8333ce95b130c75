// The fuzz written the straightforward way: one sample at a time through the
// whole chain, every operation in the order the pedal's sound is defined by.
// The product's faster chain must match it bit for bit; the benchmarks time
// the two against each other.
#pragma once

#include "Controls.h"

#include <juce_dsp/juce_dsp.h>

namespace kv7test
{

class ReferenceFuzz
{
public:
    ReferenceFuzz();

    void prepare (double sampleRate, int maximumBlockSize);
    void process (juce::AudioBuffer<float>& buffer, const kv7::Setting& setting);

private:
    struct Channel
    {
        float inHpLastIn = 0, inHpLastOut = 0, midHpLastIn = 0, midHpLastOut = 0;
        float toneLowPass = 0, toneHpLastIn = 0, toneHpLastOut = 0;
        float sustain = kv7::defaultKnobs.sustain, tone = kv7::defaultKnobs.tone, volume = kv7::defaultKnobs.volume;
    };

    void processSample (float& x, Channel& c, const kv7::KnobValues& knobs) const;

    juce::dsp::Oversampling<float> oversampler;
    Channel channels[2];
    double hostRate = 44100.0;
    int maxBlock = 0;
    bool started = false; // the first processed block sets the smoothed controls

    // Per-block values: the smoothing pole, the second stage's output for
    // silence, the high-pass coefficients by cutoff and the tone low-pass step.
    float smoothingPole = 0, tanhOfBias = 0;
    float highPass90 = 0, highPass160 = 0, lowPassStep450 = 0, highPass3200 = 0;
};

} // namespace kv7test
