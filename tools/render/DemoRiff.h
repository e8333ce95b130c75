// A synthesized DI-guitar riff to hear the pedal with: plucked strings from a
// Karplus-Strong model, the same every time.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace kv7render
{

// A few single notes and a closing chord, mono, about four seconds.
juce::AudioBuffer<float> makeDemoRiff (double sampleRate);

} // namespace kv7render
