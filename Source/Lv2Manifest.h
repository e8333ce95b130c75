// How the build writes an LV2 bundle's files: whole files, and blocks of
// entries at the end of its manifest.ttl, each block
// under a comment line of its own, so each part (the factory presets, the
// pedalboard face) replaces what an earlier run of it added and leaves the
// others alone.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kv7::lv2
{

// Writes the text to a temporary file beside the file and moves it into
// place, so a failure never leaves a half-written file. Returns the reason
// on failure, nothing on success.
std::string writeFile (const std::filesystem::path& file, std::string_view text);

// Replaces the block headed by this comment line (it starts with "# ") at the
// end of the bundle's manifest.ttl with these entries, or adds it there. The
// entries hold no comment lines of their own.
std::string setManifestBlock (const std::filesystem::path& bundle, std::string_view heading, std::string_view entries);

} // namespace kv7::lv2
