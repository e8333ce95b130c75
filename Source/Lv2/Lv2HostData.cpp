/*
 * Reads what a host hands the plug-in in LV2's own formats (features, options and patch messages)
 * and writes parameter changes back as patch messages. A Urids made from the host's map is the key
 * to all but the feature lookup: types and properties are compared by its numbers, and without a
 * map the readers find nothing and the writer writes nothing. Incoming sizes and types are checked
 * before a value is read, and whatever does not fit yields an empty result instead of an error.
 */
#include "Lv2/Lv2HostData.h"

#include "Lv2/Lv2Pedals.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/patch/patch.h>
#include <lv2/ui/ui.h>

#include <cmath>
#include <cstring>

namespace kv7::lv2
{

// A null result may mean that there is no list, that the feature is absent, or that it is there
// with null data. It therefore suits features that carry data, not those that are mere flags.
const void* findFeature (const LV2_Feature* const* features, const char* uri) noexcept
{
    if (features == nullptr)
        return nullptr;

    for (auto* const* feature = features; *feature != nullptr; ++feature)
        if ((*feature)->URI != nullptr && std::strcmp ((*feature)->URI, uri) == 0)
            return (*feature)->data;

    return nullptr;
}

// Without a usable map every number stays 0, which LV2 reserves for "no URID". Two such zeros
// would compare equal, so the readers check mapped before they trust a match.
Urids::Urids (const LV2_URID_Map* map, const char* pluginUri) : mapped (map != nullptr && map->map != nullptr)
{
    const auto urid = [&] (const char* uri) { return mapped ? map->map (map->handle, uri) : LV2_URID{ 0 }; };
    plugin = urid (pluginUri);
    atomBool = urid (LV2_ATOM__Bool);
    atomInt = urid (LV2_ATOM__Int);
    atomLong = urid (LV2_ATOM__Long);
    atomFloat = urid (LV2_ATOM__Float);
    atomDouble = urid (LV2_ATOM__Double);
    atomUrid = urid (LV2_ATOM__URID);
    atomString = urid (LV2_ATOM__String);
    atomObject = urid (LV2_ATOM__Object);
    atomBlank = urid (LV2_ATOM__Blank);
    atomSequence = urid (LV2_ATOM__Sequence);
    patchGet = urid (LV2_PATCH__Get);
    patchSet = urid (LV2_PATCH__Set);
    patchSubject = urid (LV2_PATCH__subject);
    patchProperty = urid (LV2_PATCH__property);
    patchValue = urid (LV2_PATCH__value);
    maxBlockLength = urid (LV2_BUF_SIZE__maxBlockLength);
    scaleFactor = urid (LV2_UI__scaleFactor);
}

namespace
{
template <typename T>
T readValue (const void* data) noexcept
{
    // Copied byte by byte because the host's pointer need not be aligned for T. The caller must
    // have checked that sizeof (T) bytes are there.
    T value;
    std::memcpy (&value, data, sizeof (T));
    return value;
}

// A number of any of the atom's numeric types, at exactly that type's size.
std::optional<double> numberOf (const Urids& urids, LV2_URID type, uint32_t size, const void* data) noexcept
{
    // A type of 0 would match any of the atom types the host failed to map, so it is refused
    // before the comparisons.
    if (data == nullptr || type == 0)
        return {};

    double value;
    if ((type == urids.atomInt || type == urids.atomBool) && size == sizeof (int32_t))
        value = readValue<int32_t> (data);
    else if (type == urids.atomLong && size == sizeof (int64_t))
        value = static_cast<double> (readValue<int64_t> (data));
    else if (type == urids.atomFloat && size == sizeof (float))
        value = readValue<float> (data);
    else if (type == urids.atomDouble && size == sizeof (double))
        value = readValue<double> (data);
    else
        return {};

    // NaN and infinity stop here, so the range checks and parameter values further on only see
    // finite numbers.
    if (! std::isfinite (value))
        return {};
    return value;
}
} // namespace

// The first option with this key in the instance's context decides: if its value is no readable
// number the result is empty, and later entries are not tried.
std::optional<double> numericOption (const Urids& urids, const LV2_Options_Option* options, LV2_URID key) noexcept
{
    if (options == nullptr || ! urids.mapped)
        return {};

    // The list ends at an entry with both a zero key and a null value; one with only a zero key is
    // passed over.
    for (auto* option = options; option->key != 0 || option->value != nullptr; ++option)
    {
        if (option->key != key || option->context != LV2_OPTIONS_INSTANCE)
            continue;

        // An integer option a host sized as its own integers (Audacity 3.2.4
        // passes its buffer sizes as atom:Int of 8 bytes).
        if (option->type == urids.atomInt && option->size == sizeof (int64_t))
            return static_cast<double> (readValue<int64_t> (option->value));

        return numberOf (urids, option->type, option->size, option->value);
    }
    return {};
}

int maxBlockLength (const Urids& urids, const LV2_Options_Option* options) noexcept
{
    const auto announced = numericOption (urids, options, urids.maxBlockLength);
    // Checked before rounding, so 0.5 gives the default and not a block of 1, and a huge number
    // never reaches the conversion to int.
    if (! announced.has_value() || *announced < 1.0 || *announced > largestMaxBlockLength)
        return defaultMaxBlockLength;
    return static_cast<int> (std::lround (*announced));
}

namespace
{
// The subject, property and value of a patch message of this type, each
// null where the object has none; nothing for another atom, or an object
// whose properties do not all lie inside it.
struct PatchMessage
{
    // These point into the host's message and hold only as long as its buffer does.
    const LV2_Atom* subject = nullptr;
    const LV2_Atom* property = nullptr;
    const LV2_Atom* value = nullptr;
};

// Walks the object's properties once and notes the three it knows; others are skipped, and of a
// repeated key the last one counts. Both atom:Object and the older atom:Blank are accepted.
std::optional<PatchMessage> readPatchMessage (const LV2_Atom& atom, LV2_URID type, const Urids& urids) noexcept
{
    if (! urids.mapped || (atom.type != urids.atomObject && atom.type != urids.atomBlank)
        || atom.size < sizeof (LV2_Atom_Object_Body))
        return {};

    const auto& object = reinterpret_cast<const LV2_Atom_Object&> (atom);
    if (object.body.otype != type)
        return {};

    // atom.size counts the bytes after the atom's header, so offsets are measured from the body
    // too.
    const auto* body = reinterpret_cast<const char*> (&object.body);
    const size_t size = atom.size;
    PatchMessage message;

    // Every property must lie inside the object: one that claims more makes
    // the whole object one the pedal cannot trust.
    for (size_t offset = sizeof (LV2_Atom_Object_Body); offset < size;)
    {
        // Subtracting from size, which the loop keeps above offset, cannot wrap, whereas adding a
        // size claimed by the message could. With a size of 56 and the first property at 8, its
        // value may claim at most 56 - 8 - 16 = 32 bytes.
        if (size - offset < sizeof (LV2_Atom_Property_Body))
            return {};

        const auto* entry = reinterpret_cast<const LV2_Atom_Property_Body*> (body + offset);
        if (entry->value.size > size - offset - sizeof (LV2_Atom_Property_Body))
            return {};

        if (entry->key == urids.patchSubject)
            message.subject = &entry->value;
        else if (entry->key == urids.patchProperty)
            message.property = &entry->value;
        else if (entry->key == urids.patchValue)
            message.value = &entry->value;

        // Properties start on 8-byte boundaries: a 4-byte value takes 16 + 4 = 20 bytes, rounded
        // up to 24, so the property after offset 8 is at 32. A last one without its padding merely
        // carries the offset past the end, which ends the loop.
        offset += (sizeof (LV2_Atom_Property_Body) + entry->value.size + 7) & ~size_t{ 7 };
    }
    return message;
}

bool isUrid (const LV2_Atom* atom, const Urids& urids) noexcept
{
    return atom->type == urids.atomUrid && atom->size == sizeof (LV2_URID);
}
// An atom's value follows its header directly, hence atom + 1. Call it only after isUrid has
// confirmed type and size.
LV2_URID uridOf (const LV2_Atom* atom) noexcept { return readValue<LV2_URID> (atom + 1); }

// A message without a subject is the plug-in's own.
bool isForPlugin (const PatchMessage& message, const Urids& urids) noexcept
{
    return message.subject == nullptr || (isUrid (message.subject, urids) && uridOf (message.subject) == urids.plugin);
}
} // namespace

std::optional<PatchSet> readPatchSet (const LV2_Atom& atom, const Urids& urids) noexcept
{
    const auto message = readPatchMessage (atom, urids.patchSet, urids);
    if (! message.has_value() || ! isForPlugin (*message, urids) || message->property == nullptr
        || message->value == nullptr || ! isUrid (message->property, urids))
        return {};

    const auto* value = message->value;
    // Any numeric atom type will do, so a host may send a toggle as a Bool or an Int and still get
    // a float through.
    const auto number = numberOf (urids, value->type, value->size, value + 1);
    if (! number.has_value())
        return {};
    return PatchSet{ uridOf (message->property), static_cast<float> (*number) };
}

std::optional<PatchGet> readPatchGet (const LV2_Atom& atom, const Urids& urids) noexcept
{
    const auto message = readPatchMessage (atom, urids.patchGet, urids);
    if (! message.has_value() || ! isForPlugin (*message, urids))
        return {};
    // 0 is no URID, so it tells the caller that the request named no single property.
    if (message->property == nullptr)
        return PatchGet{ 0 };
    // A property of the wrong type voids the request, so it is not mistaken for one without a
    // property.
    if (! isUrid (message->property, urids))
        return {};
    return PatchGet{ uridOf (message->property) };
}

// On entry the host's atom.size is the room in the buffer. It is saved as the capacity first,
// because the body then overwrites it with the size of an empty sequence.
SequenceWriter::SequenceWriter (LV2_Atom_Sequence* output, const Urids& u) noexcept :
    sequence (output), urids (u), capacity (output != nullptr ? output->atom.size : 0)
{
    // A host that gives no room even for the sequence's own header gets its
    // buffer back as it gave it.
    if (sequence == nullptr || ! urids.mapped || capacity < sizeof (LV2_Atom_Sequence_Body))
    {
        // A null sequence makes each later writePatchSet return false.
        sequence = nullptr;
        return;
    }

    sequence->atom.type = urids.atomSequence;
    sequence->atom.size = sizeof (LV2_Atom_Sequence_Body);
    sequence->body.unit = 0;
    sequence->body.pad = 0;
}

bool SequenceWriter::writePatchSet (LV2_URID property, float value) noexcept
{
    // An event at frame 0 holding the object, as the LV2 atom forge lays it out.
    struct PatchSetEvent
    {
        LV2_Atom_Event event;
        LV2_Atom_Object_Body object;
        LV2_Atom_Property_Body propertyKey;
        LV2_URID propertyValue;
        uint32_t propertyPad;
        LV2_Atom_Property_Body valueKey;
        float valueValue;
        uint32_t valuePad;
    };
    // 16 bytes of event header, 8 of object and twice 24 of property make 72, a multiple of 8, so
    // the next event follows without padding.
    static_assert (sizeof (PatchSetEvent) == patchSetEventBytes);

    // The size never exceeds the capacity, so the difference cannot wrap. With room for 100 bytes
    // the first event fits (100 - 8 = 92) and the second does not (100 - 80 = 20); the sequence
    // then stays as it was.
    if (sequence == nullptr || capacity - sequence->atom.size < sizeof (PatchSetEvent))
        return false;

    // Zeroed so that the padding hands the host no stray memory.
    PatchSetEvent written{};
    written.event.time.frames = 0;
    written.event.body = { static_cast<uint32_t> (sizeof (PatchSetEvent) - sizeof (LV2_Atom_Event)), urids.atomObject };
    written.object = { 0, urids.patchSet };
    written.propertyKey = { urids.patchProperty, 0, { sizeof (LV2_URID), urids.atomUrid } };
    written.propertyValue = property;
    written.valueKey = { urids.patchValue, 0, { sizeof (float), urids.atomFloat } };
    written.valueValue = value;

    // The size counts from the start of the body, so it is also the offset at which the next event
    // belongs; it grows only once the event is in place.
    std::memcpy (reinterpret_cast<char*> (&sequence->body) + sequence->atom.size, &written, sizeof (written));
    sequence->atom.size += static_cast<uint32_t> (sizeof (written));
    return true;
}

} // namespace kv7::lv2
