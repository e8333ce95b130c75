/*
 * Finds the plug-in types in a VST3 bundle, creates an instance of the first, and moves an
 * instance's state out and in as .vstpreset bytes. loadBundle scans through describeBundle again
 * on every call, so nothing is kept between calls. The preset functions come in two forms, picked
 * by the JUCE version, that look alike to the caller: an instance with no VST3 side gives an empty
 * block or false.
 */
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

// JUCE 9 removed AudioPluginInstance::getExtensions and its ExtensionsVisitor;
// the instance hands out its VST3 side itself (getVST3Client).
#if JUCE_MAJOR_VERSION >= 9
juce::MemoryBlock vst3Preset (const juce::AudioPluginInstance& plugin)
{
    const auto* client = plugin.getVST3Client();
    return client != nullptr ? client->getPreset() : juce::MemoryBlock();
}

bool setVst3Preset (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& presetFile)
{
    auto* client = plugin.getVST3Client();
    return client != nullptr && client->setPreset (presetFile);
}
#else
juce::MemoryBlock vst3Preset (const juce::AudioPluginInstance& plugin)
{
    // getExtensions calls the visitor before it returns, so the result can be read from this local
    // object straight after. With no VST3 client the block stays empty.
    struct PresetReader final : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { preset = client.getPreset(); }
        juce::MemoryBlock preset;
    } reader;

    plugin.getExtensions (reader);
    return reader.preset;
}

bool setVst3Preset (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& presetFile)
{
    struct PresetLoader final : juce::ExtensionsVisitor
    {
        explicit PresetLoader (const juce::MemoryBlock& f) : file (f) {}
        void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (file); }
        // Held by reference without a copy, which works because the loader lives no longer than
        // this call.
        const juce::MemoryBlock& file;
        bool loaded = false;
    } loader (presetFile);

    plugin.getExtensions (loader);
    return loader.loaded;
}
#endif

} // namespace kv7host
