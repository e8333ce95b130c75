/*
 * Turns the factory preset table into Turtle for an LV2 bundle. addPresetsToBundle writes the full
 * presets to presets.ttl, then a manifest block that points to it. Both texts take a preset's name
 * from presetUri, which is how a host joins the manifest's entry to the values in the other file.
 */
#include "Lv2Presets.h"

#include "Lv2Manifest.h"

#include <charconv>
#include <sstream>

namespace kv7::lv2
{

namespace
{
constexpr auto presetsFile = "presets.ttl";
constexpr std::string_view manifestHeading = "# The factory presets.";

// The shortest text that reads back as exactly the same float, so a host
// applying the LV2 preset sets the very knob values the table holds.
std::string exactly (float value)
{
    // Given no format or precision, to_chars picks the shortest text that round-trips, so 0.5f
    // gives "0.5". That form fits well within 32 characters, and as no terminating null is written
    // the string is built from the end pointer.
    char text[32];
    const auto end = std::to_chars (std::begin (text), std::end (text), value).ptr;
    return std::string (text, end);
}

std::string escapedTurtle (std::string_view text)
{
    std::string escaped;
    for (const auto c : text)
    {
        // These two characters would end or alter a quoted Turtle string: 5" becomes 5\".
        if (c == '\\' || c == '"')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string presetsTtl (std::string_view pluginUri)
{
    std::ostringstream ttl;
    ttl << "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
        << "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
        << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";

    for (const auto& preset : factoryPresets)
    {
        ttl << "\n<" << presetUri (pluginUri, preset) << ">\n"
            << "\ta pset:Preset ;\n"
            << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
            << "\trdfs:label \"" << escapedTurtle (preset.name) << "\" ;\n"
            << "\trdfs:comment \"" << escapedTurtle (preset.sound) << "\" ;\n"
            << "\tlv2:port";

        const auto ports = controlValues (preset);
        for (const auto& port : ports)
            ttl << (&port == &ports[0] ? " [\n" : " , [\n") << "\t\tlv2:symbol \"" << port.id << "\" ;\n"
                << "\t\tpset:value " << exactly (port.value) << "\n\t]";

        ttl << " .\n";
    }
    return ttl.str();
}

// Spells its URIs out in full, so the block does not depend on which prefixes the manifest
// declares.
std::string manifestEntries (std::string_view pluginUri)
{
    std::ostringstream ttl;
    for (const auto& preset : factoryPresets)
        ttl << "\n<" << presetUri (pluginUri, preset) << ">\n"
            << "\ta <http://lv2plug.in/ns/ext/presets#Preset> ;\n"
            << "\t<http://lv2plug.in/ns/lv2core#appliesTo> <" << pluginUri << "> ;\n"
            << "\t<http://www.w3.org/2000/01/rdf-schema#seeAlso> <" << presetsFile << "> .\n";
    return ttl.str();
}
} // namespace

std::string presetUri (std::string_view pluginUri, const FactoryPreset& preset)
{
    return std::string (pluginUri) + ":preset:" + fileStem (preset);
}

std::string addPresetsToBundle (const std::filesystem::path& bundle, std::string_view pluginUri)
{
    // Checked before anything is written, so a wrong path does not gain a stray presets.ttl.
    if (! std::filesystem::is_regular_file (bundle / "manifest.ttl"))
        return "no LV2 bundle with a manifest.ttl: " + bundle.string();

    // The presets go first: if this fails, the manifest is left as it was.
    if (const auto error = writeFile (bundle / presetsFile, presetsTtl (pluginUri)); ! error.empty())
        return error;

    return setManifestBlock (bundle, manifestHeading, manifestEntries (pluginUri));
}

} // namespace kv7::lv2
