#include "Kv7Host.h"

namespace kv7host
{

juce::OwnedArray<juce::PluginDescription> describeBundle (const juce::File& bundle)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;

    if (bundle.exists())
        format.findAllTypesForFile (descriptions, bundle.getFullPathName());

    return descriptions;
}

std::unique_ptr<juce::AudioPluginInstance>
    loadBundle (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error)
{
    const auto descriptions = describeBundle (bundle);

    if (descriptions.isEmpty())
    {
        error = "not a loadable VST3 plug-in: " + bundle.getFullPathName();
        return nullptr;
    }

    juce::VST3PluginFormat format;
    return format.createInstanceFromDescription (*descriptions.getFirst(), sampleRate, blockSize, error);
}

} // namespace kv7host
