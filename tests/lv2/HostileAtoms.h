// Atom input written by hand, sizes and all, as a broken or hostile host
// writes it, and the cases of it the LV2 tests and the atom fuzzer's seeds
// share.
#pragma once

#include "lv2/Lv2Host.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kv7lv2
{

class AtomWriter
{
public:
    explicit AtomWriter (Lv2Pedal& p) : pedal (p) {}

    template <typename T>
    AtomWriter& put (T value)
    {
        const auto* p = reinterpret_cast<const char*> (&value);
        bytes.insert (bytes.end(), p, p + sizeof (T));
        return *this;
    }
    AtomWriter& urid (const char* uri) { return put (pedal.urid (uri)); }
    AtomWriter& atom (uint32_t size, const char* type) { return put (size).urid (type); }
    AtomWriter& pad();

    // A whole sequence of what was written so far, its header claiming
    // bodySize bytes (by default, what there is).
    std::vector<char> sequence (std::optional<uint32_t> bodySize = {}) const;

    // An event at frame 0 holding an object of this type that claims size bytes.
    AtomWriter& objectEvent (uint32_t size, const char* objectType);
    AtomWriter& property (const char* key) { return urid (key).put (uint32_t{ 0 }); }
    // A whole patch:Set of a parameter, whose value claims valueSize bytes.
    AtomWriter& patchSet (const std::string& parameterUri, float value, uint32_t valueSize = sizeof (float));
    // A note-on claiming claimedSize bytes, unpadded.
    AtomWriter& midiEvent (uint32_t claimedSize, int64_t frames = 0);

    std::vector<char> bytes;

private:
    Lv2Pedal& pedal;
};

struct HostileInput
{
    const char* what;
    // The whole sequence, for a pedal whose sustain parameter has this URI,
    // in runs of blockLength samples.
    std::function<std::vector<char> (AtomWriter&, const std::string& sustainUri, uint32_t blockLength)> write;
};

// Sequences that hung a pedal's run, had it read past the host's buffer or
// would have, each of which the pedal must skip.
const std::vector<HostileInput>& hostileInputs();

} // namespace kv7lv2
