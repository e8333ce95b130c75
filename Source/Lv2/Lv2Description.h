// The Turtle description of an LV2 pedal, written from the pedal's table
// (Lv2Pedals.h) and its identity: the bundle's manifest.ttl, dsp.ttl (the
// plug-in, its ports and parameters) and ui.ttl (its editor), with the
// licence and the "Default" preset of the pedal's one program. The factory
// presets and the pedalboard face add their own entries to the manifest
// afterwards (Lv2Presets.h, ModGui.h).
#pragma once

#include "Lv2/Lv2Pedals.h"

#include <filesystem>
#include <string>

namespace kv7::lv2
{

struct BundleFacts
{
    std::string binary; // the library's file name in the bundle
    std::string maker;
    std::string homepage, email; // the maker's web site and address
    std::string summary;         // what the pedal is, in a line
    std::string version;         // the release, as doap names it
    std::string licenceUri;
};

std::string manifestTtl (const Pedal& pedal, const BundleFacts& facts);
std::string dspTtl (const Pedal& pedal, const BundleFacts& facts);
std::string uiTtl (const Pedal& pedal);

// Writes the three files into the bundle folder. Returns the reason on
// failure, nothing on success.
std::string writeDescription (const std::filesystem::path& bundle, const Pedal& pedal, const BundleFacts& facts);

} // namespace kv7::lv2
