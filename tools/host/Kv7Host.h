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

// The loaded plug-in's state as a .vstpreset file, written by the VST3 SDK's
// own writer as JUCE's hosting writes it; empty when it is no VST3.
juce::MemoryBlock vst3Preset (const juce::AudioPluginInstance& plugin);

// Loads a .vstpreset file into the plug-in, as hosts built on JUCE do (JUCE's
// replacement for VST3PluginFormat::setStateFromVSTPresetFile).
bool setVst3Preset (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& presetFile);

} // namespace kv7host
