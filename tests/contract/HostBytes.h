// Reading and writing the bytes a host stores for the plug-in: the parameter
// IDs JUCE derives from string IDs, the processor's block inside a component
// state and the private-data trailer JUCE's client appends after it, and
// whole files.
#pragma once

#include "pluginterfaces/vst/vsttypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rawhost
{

// A processor parameter's VST3 ID: h = h * 31 + c over the string's code
// points in 32-bit unsigned arithmetic, then the top bit cleared.
Steinberg::Vst::ParamID parameterId (const std::string& stringId);

// The host bypass parameter JUCE's client adds after the processor's own.
inline constexpr Steinberg::Vst::ParamID hostBypassId = 0x62797073; // "byps"

// The marker that opens the private-data trailer of a component state.
inline constexpr const char* privateDataMarker = "JUCEPrivateData";
inline constexpr size_t privateDataMarkerSize = 15;

uint64_t readLittleEndian64 (const std::vector<uint8_t>& bytes, size_t offset);
void writeLittleEndian64 (std::vector<uint8_t>& bytes, size_t offset, uint64_t value);

// The size of the processor's own block at the start of a component state
// (magic, text length, the XML text and a zero); 0 when the state does not
// start with one.
size_t processorBlockSize (const std::vector<uint8_t>& state);

// A whole file's bytes (none when it cannot be read), and a file written.
std::vector<uint8_t> readFile (const std::string& path);
bool writeFile (const std::string& path, const std::vector<uint8_t>& bytes);

} // namespace rawhost
