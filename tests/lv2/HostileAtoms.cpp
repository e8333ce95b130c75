/*
 * Builds LV2 atom sequences byte by byte, so that the size an atom claims can differ from the
 * bytes that follow it. The writer's calls append to one buffer and chain; sequence() comes last
 * and returns a copy of that buffer behind a sequence header. Each entry of the table pairs a
 * description with a function that fills the writer it is handed, so that writer should start out
 * empty.
 */
#include "lv2/HostileAtoms.h"

#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/time/time.h>

#include <cstring>

namespace kv7lv2
{

// Fills with zeros up to the next multiple of 8, where LV2 expects the next event or property: 28
// bytes become 32, and 32 stay 32. It counts from the start of bytes, which holds for the whole
// sequence too, as the header put in front is 16 bytes long.
AtomWriter& AtomWriter::pad()
{
    bytes.resize ((bytes.size() + 7) & ~size_t{ 7 });
    return *this;
}

std::vector<char> AtomWriter::sequence (std::optional<uint32_t> bodySize) const
{
    AtomWriter whole (pedal);
    // An atom's size leaves out its own 8-byte header but counts the sequence body's 8 bytes of
    // unit and pad, hence the + 8: 24 bytes of events make a claim of 32 and a buffer of 40.
    whole.atom (bodySize.value_or (static_cast<uint32_t> (bytes.size() + 8)), LV2_ATOM__Sequence);
    whole.put (uint32_t{ 0 }).put (uint32_t{ 0 }); // frame times, no pad
    whole.bytes.insert (whole.bytes.end(), bytes.begin(), bytes.end());
    return whole.bytes;
}

AtomWriter& AtomWriter::objectEvent (uint32_t size, const char* objectType)
{
    // The object's id and type are the first 8 bytes of its body, so an honest size starts at 8
    // even without properties.
    return put (int64_t{ 0 }).atom (size, LV2_ATOM__Object).put (uint32_t{ 0 }).urid (objectType);
}

AtomWriter& AtomWriter::patchSet (const std::string& parameterUri, float value, uint32_t valueSize)
{
    // 8 for id and type, then 24 for each property: key and context 8, the value's atom header 8,
    // its 4 bytes padded to 8. The object's size stays 56 whatever valueSize claims, so only the
    // value lies.
    objectEvent (8 + 24 + 24, LV2_PATCH__Set);
    property (LV2_PATCH__property).atom (sizeof (uint32_t), LV2_ATOM__URID).urid (parameterUri.c_str()).pad();
    return property (LV2_PATCH__value).atom (valueSize, LV2_ATOM__Float).put (value).pad();
}

AtomWriter& AtomWriter::midiEvent (uint32_t claimedSize, int64_t frames)
{
    // Writes three data bytes whatever the size claims; a caller adding another event must pad
    // first.
    return put (frames)
        .atom (claimedSize, LV2_MIDI__MidiEvent)
        .put (uint8_t{ 0x90 })
        .put (uint8_t{ 60 })
        .put (uint8_t{ 100 });
}

namespace
{
// For 0xFFFFFFE9, 16 + size is 0xFFFFFFF9, which rounded up to a multiple of 8 wraps to 0 in 32
// bits. The description stays null until named() sets it.
HostileInput valueClaiming (uint32_t size)
{
    return { nullptr, [size] (AtomWriter& w, const std::string& sustain, uint32_t) {
                return w.patchSet (sustain, 0.1f, size).sequence();
            } };
}

HostileInput named (const char* what, HostileInput input)
{
    input.what = what;
    return input;
}
} // namespace

const std::vector<HostileInput>& hostileInputs()
{
    static const std::vector<HostileInput> inputs{
        // 16 + size wraps round to a step of nothing in the LV2 SDK's object iteration.
        named ("a patch:Set whose value claims 0xFFFFFFE9 bytes", valueClaiming (0xFFFFFFE9)),
        named ("a patch:Set whose value claims 0xFFFFFFEC bytes", valueClaiming (0xFFFFFFEC)),
        named ("a patch:Set whose value claims 0xFFFFFFF0 bytes", valueClaiming (0xFFFFFFF0)),
        { "a time:Position whose speed claims 0xFFFFFFEC bytes",
          [] (AtomWriter& w, const std::string&, uint32_t)
          {
              w.objectEvent (8 + 24, LV2_TIME__Position).property (LV2_TIME__speed).atom (0xFFFFFFEC, LV2_ATOM__Float);
              return w.put (1.0f).pad().sequence();
          } },
        { "a patch:Set naming a knob but giving no value",
          [] (AtomWriter& w, const std::string& sustain, uint32_t)
          {
              w.objectEvent (8 + 24, LV2_PATCH__Set).property (LV2_PATCH__property);
              return w.atom (sizeof (uint32_t), LV2_ATOM__URID).urid (sustain.c_str()).pad().sequence();
          } },
        { "a time:Position without a field",
          [] (AtomWriter& w, const std::string&, uint32_t)
          { return w.objectEvent (8, LV2_TIME__Position).sequence(); } },
        { "a Float value past the end of its object and of the buffer",
          [] (AtomWriter& w, const std::string& sustain, uint32_t)
          {
              // The last property counts 16 bytes, not 24: its Float header is the end of both
              // object and buffer, and the 4 bytes it claims would start right there.
              w.objectEvent (8 + 24 + 16, LV2_PATCH__Set);
              w.property (LV2_PATCH__property).atom (sizeof (uint32_t), LV2_ATOM__URID).urid (sustain.c_str()).pad();
              return w.property (LV2_PATCH__value).atom (sizeof (float), LV2_ATOM__Float).sequence();
          } },
        { "a URID past the end of its object and of the buffer",
          [] (AtomWriter& w, const std::string&, uint32_t)
          {
              w.objectEvent (8 + 16, LV2_PATCH__Set);
              return w.property (LV2_PATCH__property).atom (sizeof (uint32_t), LV2_ATOM__URID).sequence();
          } },
        { "an object claiming more than the sequence holds",
          [] (AtomWriter& w, const std::string& sustain, uint32_t)
          {
              w.patchSet (sustain, 0.1f);
              const uint32_t claimed = 0x7FFFFFF0;
              // Overwrites the size only once the patch:Set is complete, so everything inside the
              // object stays well formed.
              std::memcpy (w.bytes.data() + sizeof (int64_t), &claimed, sizeof (claimed)); // after the frame time
              return w.sequence();
          } },
        { "a MIDI event claiming 65,535 bytes",
          [] (AtomWriter& w, const std::string&, uint32_t) { return w.midiEvent (65535).pad().sequence(); } },
        { "an object of size 0 as the last event",
          [] (AtomWriter& w, const std::string&, uint32_t)
          { return w.put (int64_t{ 0 }).atom (0, LV2_ATOM__Object).sequence(); } },
        { "a MIDI atom of size 0 as the last event",
          [] (AtomWriter& w, const std::string&, uint32_t)
          { return w.put (int64_t{ 0 }).atom (0, LV2_MIDI__MidiEvent).sequence(); } },
        { "a sequence whose body ends inside its last event's header",
          [] (AtomWriter& w, const std::string&, uint32_t)
          { return w.midiEvent (3).pad().put (int64_t{ 0 }).sequence(); } },
        { "a sequence claiming less than its own header",
          [] (AtomWriter& w, const std::string&, uint32_t) { return w.sequence (4); } },
        { "events at negative frames and far past the block",
          [] (AtomWriter& w, const std::string&, uint32_t blockLength)
          {
              w.midiEvent (3, -1).pad().midiEvent (3, INT64_MAX).pad();
              // blockLength itself is the first frame outside the block, whose last is blockLength
              // - 1.
              return w.midiEvent (3, blockLength).pad().sequence();
          } },
    };
    return inputs;
}

} // namespace kv7lv2
