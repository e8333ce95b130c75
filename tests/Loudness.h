// How loud a render is as a listener hears it: EBU R128 integrated loudness,
// measured by Debian's libebur128, with its largest sample.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace kv7test
{

struct Loudness
{
    double integratedLufs;
    double samplePeakDbfs;
};

Loudness measureLoudness (const juce::AudioBuffer<float>& audio, double sampleRate);

} // namespace kv7test
