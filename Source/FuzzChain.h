// The per-sample fuzz chain that runs at twice the host rate: input high-pass,
// two saturating stages with a high-pass between them, the tone blend, the
// volume stage and the output soft limiter. Kept free of JUCE so it can be
// tested on its own.
#pragma once

#include "Controls.h"

#include <array>

namespace kv7
{

// The chain runs at the host rate times two: one stage of the processor's
// two-times oversampler.
inline constexpr int oversamplingStages = 1;
inline constexpr int oversamplingFactor = 1 << oversamplingStages;

// Memories of one channel. The filter memories are cleared at every
// prepareToPlay; the smoothed controls are set once, to the knobs of the
// first block the pedal processes, and never reset after that, so a restart
// or a rate change does not jump the knobs.
struct ChannelState
{
    float inHpLastIn = 0.0f;
    float inHpLastOut = 0.0f;
    float midHpLastIn = 0.0f;
    float midHpLastOut = 0.0f;
    float toneLowPass = 0.0f;
    float toneHpLastIn = 0.0f;
    float toneHpLastOut = 0.0f;
    float sustainSmoothed = defaultKnobs.sustain;
    float toneSmoothed = defaultKnobs.tone;
    float volumeSmoothed = defaultKnobs.volume;

    void clearFilterMemories() noexcept;
    void startControlsAt (KnobValues knobs) noexcept;
};

// The control targets, read from the parameters once per block.
using ChainTargets = KnobValues;

// Everything the chain derives from the sample rate, computed once per block.
struct ChainCoefficients
{
    float smoothingStep;      // 1 - a, with a the 5 ms smoothing pole
    float tanhOfBias;         // the second stage's output for silence
    float inputHighPass;      // 90 Hz
    float interstageHighPass; // 160 Hz
    float toneLowPassStep;    // 450 Hz
    float toneHighPass;       // 3200 Hz

    static ChainCoefficients forHostRate (double hostSampleRate) noexcept;
};

constexpr float limiterThreshold = 0.85f;
constexpr float limiterKneeWidth = 0.15f;

// Passes magnitudes up to the threshold untouched and bends larger ones
// smoothly towards 1.0, keeping the sign.
float softLimit (float y) noexcept;

// Runs the chain in place over the oversampled samples of one or two
// channels, each with its own state.
void processChannels (float* const* channels,
                      int numChannels,
                      int numSamples,
                      ChannelState* states,
                      const ChainCoefficients& coefficients,
                      ChainTargets targets) noexcept;

} // namespace kv7
