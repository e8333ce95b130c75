// Loads the built KV-7 Fuzz bundle through JUCE's VST3 hosting, exactly as a
// DAW would find and instantiate it.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kv7host
{

// Describes the plug-in classes the bundle offers; empty when it is not a
// loadable VST3.
juce::OwnedArray<juce::PluginDescription> describeBundle (const juce::File& bundle);

// Instantiates the plug-in from the bundle, or returns null and sets error.
std::unique_ptr<juce::AudioPluginInstance>
    loadBundle (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error);

} // namespace kv7host
