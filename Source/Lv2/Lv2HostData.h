// What an LV2 host hands the pedal, read tolerantly about its form and
// strictly about its bounds: its features and options (of whatever numeric
// type and size a host gives them), and the atom sequence on the pedal's
// input, every event and property checked to lie inside its container before
// it is read. And the atom output, written as a sequence of whole events.
// Nothing here allocates, locks or throws: run() calls it.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kv7::lv2
{

// The data of the feature with this URI, or null; features may be null.
const void* findFeature (const LV2_Feature* const* features, const char* uri) noexcept;

// The URIDs the pedal reads and writes atoms and options with, mapped once
// by the host's map. Without a map they are all 0: such a host can send no
// atoms and keep no state, and the pedal plays through its ports alone.
struct Urids
{
    explicit Urids (const LV2_URID_Map* map, const char* pluginUri);

    bool mapped;
    LV2_URID plugin, atomBool, atomInt, atomLong, atomFloat, atomDouble, atomUrid, atomString, atomObject, atomBlank,
        atomSequence, patchGet, patchSet, patchSubject, patchProperty, patchValue, maxBlockLength, scaleFactor;
};

// An option's value as a number, whatever numeric atom type and size the
// host gave it: Debian 12's Audacity 3.2.4 passes its buffer sizes as
// atom:Int of 8 bytes. Nothing for a value that is no finite number.
std::optional<double> numericOption (const Urids&, const LV2_Options_Option* options, LV2_URID key) noexcept;

// The host's maximum block length, or a block of this default where it
// announces none or one of no use (zero, negative, absurdly large): runs
// longer than the block go through in pieces of it, so any value is safe.
int maxBlockLength (const Urids&, const LV2_Options_Option* options) noexcept;
inline constexpr int defaultMaxBlockLength = 8192;
inline constexpr int largestMaxBlockLength = 65536;

// Calls onEvent (const LV2_Atom& body) for each event of the sequence whose
// header and body lie wholly inside it, in order, and stops at the first
// that does not. Null, or no sequence: nothing.
template <typename OnEvent>
void forEachEvent (const LV2_Atom_Sequence* sequence, const Urids& urids, OnEvent&& onEvent) noexcept
{
    if (sequence == nullptr || ! urids.mapped || sequence->atom.type != urids.atomSequence
        || sequence->atom.size < sizeof (LV2_Atom_Sequence_Body))
        return;

    const auto* body = reinterpret_cast<const char*> (&sequence->body);
    const size_t size = sequence->atom.size;

    for (size_t offset = sizeof (LV2_Atom_Sequence_Body); size - offset >= sizeof (LV2_Atom_Event);)
    {
        const auto* event = reinterpret_cast<const LV2_Atom_Event*> (body + offset);
        const size_t eventSize = sizeof (LV2_Atom_Event) + event->body.size;

        if (event->body.size > size - offset - sizeof (LV2_Atom_Event))
            return;

        onEvent (event->body);

        // Events are padded to 8 bytes; the last one's pad may be missing.
        const auto padded = (eventSize + 7) & ~size_t{ 7 };
        if (padded >= size - offset)
            return;
        offset += padded;
    }
}

// The parameter and value of a patch:Set for this plug-in (no subject, or
// the plug-in's URI), its value any numeric atom of its type's size; nothing
// for any other atom, or an object whose properties do not all lie inside it.
struct PatchSet
{
    LV2_URID property;
    float value;
};
std::optional<PatchSet> readPatchSet (const LV2_Atom& atom, const Urids&) noexcept;

// The parameter a patch:Get for this plug-in asks for (0: it names none, and
// asks for all), under the same rules; nothing for any other atom.
struct PatchGet
{
    LV2_URID property;
};
std::optional<PatchGet> readPatchGet (const LV2_Atom& atom, const Urids&) noexcept;

// Writes a sequence into the host's atom output, an event at a time, each
// whole or not at all: a host that gives too little room loses events,
// never gets half of one.
class SequenceWriter
{
public:
    // The host put the buffer's capacity (the body's bytes) in its atom.size.
    SequenceWriter (LV2_Atom_Sequence* output, const Urids&) noexcept;

    bool writePatchSet (LV2_URID property, float value) noexcept;

private:
    LV2_Atom_Sequence* sequence;
    const Urids& urids;
    uint32_t capacity;
};

} // namespace kv7::lv2
