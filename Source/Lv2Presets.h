// The factory presets as LV2 presets, written from the preset table alone:
// presets.ttl inside an LV2 bundle, setting each preset's control ports, and
// the entries of the bundle's manifest that list them, so any LV2 host finds
// them. The build adds them to both bundles (kv7-lv2-bundle).
#pragma once

#include "FactoryPresets.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace kv7::lv2
{

// The preset's resource in the LV2 world, for the plug-in with this URI.
std::string presetUri (std::string_view pluginUri, const FactoryPreset& preset);

// Writes presets.ttl into the bundle for the plug-in with this URI and lists
// the presets at the end of its manifest.ttl;
// running it again replaces what an earlier run added. Returns the reason on
// failure, nothing on success.
std::string addPresetsToBundle (const std::filesystem::path& bundle, std::string_view pluginUri);

} // namespace kv7::lv2
