/*
 * Turns the factory presets into files for hosts, by one route per plug-in format. For VST3, each
 * preset is set on a freshly loaded pedal, the state it saves is taken as a preset file, and
 * addMetaInfo rebuilds that file in memory with a metadata chunk before it is written. For LV2,
 * the plug-in's URI is read from the bundle's manifest and handed to addPresetsToBundle. Functions
 * that can fail return a reason, and an empty string means success.
 */
#include "PresetFiles.h"

#include "AtomicFile.h"
#include "Kv7Host.h"
#include "Lv2Presets.h"
#include "Render.h"
#include "RenderOptions.h"

#include <regex>

namespace kv7render
{

namespace
{
// A string_view need not end in a zero byte, so its length is passed along.
juce::String toString (std::string_view text) { return juce::String (text.data(), text.size()); }

//==============================================================================
// A VST3 preset file: a header naming the processor's class and where the
// chunk list starts, the chunks, then the list (id, offset and size of each).
constexpr int vst3HeaderSize = 4 + 4 + 32 + 8;
// The 8-byte list offset fills bytes 40 to 47, and the chunks start at 48.
constexpr int vst3ListOffsetPosition = 4 + 4 + 32;

// Reads the four characters as a little-endian number, the order readInt and writeInt use, so ids
// can be compared and written as plain ints. The name must have at least four characters.
int chunkId (const char* name) { return static_cast<int> (juce::ByteOrder::littleEndianInt (name)); }

// Steinberg's preset metadata, which hosts show in their preset browsers.
juce::String metaInfo (const kv7::FactoryPreset& preset)
{
    juce::XmlElement info ("MetaInfo");
    const std::pair<const char*, juce::String> attributes[] = {
        { "MediaType", "VstPreset" },
        { "PlugInName", KV7_PRODUCT },
        { "PlugInCategory", KV7_VST3_CATEGORY },
        { "Name", toString (preset.name) },
    };
    for (const auto& [id, value] : attributes)
    {
        auto* attribute = info.createNewChildElement ("Attr");
        attribute->setAttribute ("id", id);
        attribute->setAttribute ("value", value);
        attribute->setAttribute ("type", "string");
        attribute->setAttribute ("flags", "writeProtected");
    }
    juce::XmlElement::TextFormat format;
    // Set explicitly, since JUCE's default line end is a carriage return plus a line feed.
    format.newLineChars = "\n";
    return info.toString (format);
}

// The preset file the SDK wrote, with an Info chunk holding the metadata
// added before the chunk list, as Steinberg's own writer places it.
juce::String addMetaInfo (const juce::MemoryBlock& preset, const juce::String& xml, juce::MemoryOutputStream& out)
{
    // Reads the caller's block without copying it, so the block must outlive this stream.
    juce::MemoryInputStream in (preset, false);
    // The size is tested first, so the empty block of a plug-in with no VST3 side ends here before
    // anything is read.
    if (preset.getSize() < vst3HeaderSize || in.readInt() != chunkId ("VST3"))
        return "the plug-in saved no VST3 preset";

    in.setPosition (vst3ListOffsetPosition);
    const auto listOffset = in.readInt64();
    // The 8 bytes are the list's id and entry count, read next.
    if (listOffset < vst3HeaderSize || listOffset + 8 > static_cast<juce::int64> (preset.getSize()))
        return "the plug-in's VST3 preset has no chunk list";

    in.setPosition (listOffset);
    if (in.readInt() != chunkId ("List"))
        return "the plug-in's VST3 preset has no chunk list";
    const auto entries = in.readInt();
    constexpr int entrySize = 4 + 8 + 8;
    // The list must end exactly where the file does, because only its entries are copied below.
    // With the list at 1000 and 2 entries of 20 bytes, the file must be 1048 bytes long.
    if (entries < 0 || listOffset + 8 + entries * entrySize != static_cast<juce::int64> (preset.getSize()))
        return "the plug-in's VST3 preset has a damaged chunk list";

    const auto* bytes = static_cast<const char*> (preset.getData());
    const auto xmlBytes = xml.toUTF8();
    const auto xmlSize = static_cast<juce::int64> (xml.getNumBytesAsUTF8());

    out.write (bytes, vst3ListOffsetPosition);
    // The new chunk goes between the old chunks and the list, so the old entries' offsets stay
    // true and only the list moves. With the list at 1000 and 500 bytes of XML, the header now
    // points to 1500 and the Info entry says offset 1000, size 500.
    out.writeInt64 (listOffset + xmlSize);
    out.write (bytes + vst3HeaderSize, static_cast<size_t> (listOffset - vst3HeaderSize));
    out.write (xmlBytes.getAddress(), static_cast<size_t> (xmlSize));
    out.writeInt (chunkId ("List"));
    out.writeInt (entries + 1);
    out.write (bytes + listOffset + 8, static_cast<size_t> (entries * entrySize));
    out.writeInt (chunkId ("Info"));
    out.writeInt64 (listOffset);
    out.writeInt64 (xmlSize);
    return {};
}

// The plug-in the bundle holds, as kv7-lv2-bundle writes its manifest: the
// first subject that is "a lv2:Plugin". Empty when there is none.
juce::String pluginUriIn (const juce::String& manifest)
{
    const std::string text = manifest.toStdString();
    std::smatch match;
    // The bracket part cannot run past its own closing bracket, and the word boundary rejects
    // longer names such as lv2:PluginBase.
    if (std::regex_search (text, match, std::regex (R"(<([^<>\s]+)>\s+a\s+lv2:Plugin\b)")))
        return juce::String (match[1].str());
    return {};
}

} // namespace

// Stops at the first preset that fails; files written before it stay in the folder.
juce::String writeVst3Presets (const juce::File& vst3Bundle, const juce::File& folder)
{
    if (! folder.isDirectory() && ! folder.createDirectory())
        return "cannot create " + folder.getFullPathName();

    for (const auto& preset : kv7::factoryPresets)
    {
        // Mono or stereo, the pedal saves the same state.
        constexpr double sampleRate = 48000.0;
        constexpr int channels = 2, blockSize = 512;
        const kv7::Setting setting{ preset.knobs, false };

        juce::String error;
        const auto pedal = loadPedal (vst3Bundle, sampleRate, channels, blockSize, setting, error);
        if (pedal == nullptr)
            return error;

        // Built in memory first, so a preset that addMetaInfo rejects fails before its target is
        // touched.
        juce::MemoryOutputStream file;
        if (const auto failure = addMetaInfo (kv7host::vst3Preset (*pedal), metaInfo (preset), file);
            failure.isNotEmpty())
            return failure;

        // The preset's name is used as it stands for the file name, so it must not contain a path
        // separator.
        const auto target = folder.getChildFile (toString (preset.name) + ".vstpreset");
        const auto written = writeAtomically (target,
                                              [&] (std::unique_ptr<juce::OutputStream> stream)
                                              {
                                                  return stream->write (file.getData(), file.getDataSize())
                                                             ? juce::String()
                                                             : "cannot write " + target.getFullPathName();
                                              });
        if (written.isNotEmpty())
            return written;
    }
    return {};
}

juce::String writeLv2Presets (const juce::File& lv2Bundle)
{
    const auto manifest = lv2Bundle.getChildFile ("manifest.ttl");
    if (! manifest.existsAsFile())
        return "no LV2 bundle with a manifest.ttl: " + lv2Bundle.getFullPathName();

    const auto pluginUri = pluginUriIn (manifest.loadFileAsString());
    if (pluginUri.isEmpty())
        return "no plug-in in " + manifest.getFullPathName();

    return juce::String (
        kv7::lv2::addPresetsToBundle (lv2Bundle.getFullPathName().toStdString(), pluginUri.toStdString()));
}

} // namespace kv7render
