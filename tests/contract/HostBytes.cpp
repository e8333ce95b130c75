/*
 * Turns parameter names into IDs and takes stored states apart byte by byte, so the result does
 * not depend on the machine's byte order. The 64-bit helpers do no range check: offset + 8 must
 * lie within the vector, and writing overwrites bytes without growing it.
 */
#include "HostBytes.h"

#include <cstdio>

namespace rawhost
{

// For "tone" the steps are 116, 3707, 115027 and 3565938. The cast through unsigned char keeps a
// byte above 127 from being sign-extended, which would change the hash.
Steinberg::Vst::ParamID parameterId (const std::string& stringId)
{
    uint32_t h = 0;
    for (auto c : stringId)
        h = h * 31u + static_cast<uint32_t> (static_cast<unsigned char> (c));
    return h & 0x7FFFFFFFu;
}

uint64_t readLittleEndian64 (const std::vector<uint8_t>& bytes, size_t offset)
{
    uint64_t value = 0;
    for (size_t i = 0; i < 8; ++i)
        value |= static_cast<uint64_t> (bytes[offset + i]) << (8 * i);
    return value;
}

void writeLittleEndian64 (std::vector<uint8_t>& bytes, size_t offset, uint64_t value)
{
    for (size_t i = 0; i < 8; ++i)
        bytes[offset + i] = static_cast<uint8_t> (value >> (8 * i));
}

size_t processorBlockSize (const std::vector<uint8_t>& state)
{
    constexpr uint32_t binaryXmlMagic = 0x21324356u;

    const auto littleEndian32 = [&] (size_t offset)
    {
        uint32_t value = 0;
        for (size_t i = 0; i < 4; ++i)
            value |= static_cast<uint32_t> (state[offset + i]) << (8 * i);
        return value;
    };

    if (state.size() <= 8 || littleEndian32 (0) != binaryXmlMagic)
        return 0;

    return 8 + littleEndian32 (4) + 1;
}

std::vector<uint8_t> readFile (const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (auto* f = std::fopen (path.c_str(), "rb"))
    {
        for (int c; (c = std::fgetc (f)) != EOF;)
            bytes.push_back (static_cast<uint8_t> (c));
        std::fclose (f);
    }
    return bytes;
}

bool writeFile (const std::string& path, const std::vector<uint8_t>& bytes)
{
    auto* f = std::fopen (path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const auto written = std::fwrite (bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The close comes first so that it happens even after a short write, and its own failure to
    // flush counts too.
    return std::fclose (f) == 0 && written;
}

} // namespace rawhost
