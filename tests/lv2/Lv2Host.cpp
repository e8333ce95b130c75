/*
 * Loads an LV2 plug-in through lilv and drives it and its editor in-process for tests.
 * Constructing the pedal loads the bundle, instantiates the plug-in and connects its ports. Each
 * run then connects the audio buffers, writes the queued patch messages, calls the plug-in, checks
 * its atom output and reads back the patch:Set values. State travels through the state extension
 * alone, or through lilv as presets and text that also carry control values. The editor gets the
 * pedal's URID map and plug-in handle, so the pedal must outlive it.
 */
#include "Lv2Host.h"

#include "support/Waiting.h"

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace kv7lv2
{
namespace
{
// Room for the patch:Set messages of a run each way; the plug-in asks for
// at least 8192 bytes plus 72 a parameter.
constexpr size_t atomBufferBytes = 65536;

// Thread-safe, as hosts keep theirs (jalv's symap has a lock): the pedal maps
// on the thread that instantiates it and its editor on the editor's, while
// this host's own run maps its patch messages on the audio thread. A URI
// once mapped keeps its place, so what unmap returns stays valid.
class UridMap
{
public:
    LV2_URID map (const char* uri)
    {
        const std::scoped_lock lock (mutex);
        // Ids count up from 1, so 0 is never handed out and can mean no URI, as in the key that
        // ends an options array. The first URI gets 1 and the second 2; mapping the first again
        // inserts nothing and returns 1.
        const auto [it, inserted] = ids.emplace (uri, static_cast<LV2_URID> (uris.size() + 1));
        if (inserted)
            uris.push_back (uri);
        return it->second;
    }

    const char* unmap (LV2_URID id) const
    {
        const std::scoped_lock lock (mutex);
        // Id 0 is ruled out before the subtraction, which would otherwise wrap to a huge index. Id
        // n is at position n - 1.
        return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr;
    }

    // The lambdas capture nothing, so they convert to the plain C function pointers LV2 wants, and
    // the object comes back through the handle. The handle is this object's address, so the map
    // must stay where it was built.
    LV2_URID_Map mapFeature{ this, [] (LV2_URID_Map_Handle h, const char* uri) {
                                return static_cast<UridMap*> (h)->map (uri);
                            } };
    LV2_URID_Unmap unmapFeature{ this, [] (LV2_URID_Unmap_Handle h, LV2_URID id) {
                                    return static_cast<UridMap*> (h)->unmap (id);
                                } };

private:
    mutable std::mutex mutex;
    std::map<std::string, LV2_URID> ids;
    // A deque, because push_back leaves its existing elements in place. In a vector, growth would
    // move the strings, and a short string's characters move with it, so pointers from unmap would
    // dangle.
    std::deque<std::string> uris;
};

using StatePointer = std::unique_ptr<LilvState, decltype (&lilv_state_free)>;

// Bytes that end where a page the process may not touch begins, so that a
// read or write past them faults at once, in any build. They start 8-byte
// aligned, as atoms do, so a size that is not a multiple of 8 leaves up to
// 7 bytes of slack before the guard.
class GuardedBytes
{
public:
    explicit GuardedBytes (size_t size) : bytes (size)
    {
        const auto page = static_cast<size_t> (sysconf (_SC_PAGESIZE));
        // The size is rounded up to whole pages and one more page is added as the guard. With
        // 4096-byte pages, 100 bytes map 8192, and 0 bytes map the guard alone.
        mappedSize = (size + page - 1) / page * page + page;
        mapping = mmap (nullptr, mappedSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED)
            throw std::runtime_error ("no memory for an atom buffer");
        auto* guard = static_cast<char*> (mapping) + mappedSize - page;
        if (mprotect (guard, page, PROT_NONE) != 0)
            throw std::runtime_error ("could not protect an atom buffer's guard page");
        // The start is counted back from the guard, not forward from the mapping, so the end of
        // the data is what touches the guard. For 100 bytes it lies 104 before it, which leaves 4
        // bytes of slack.
        start = guard - ((size + 7) & ~size_t{ 7 });
    }
    ~GuardedBytes() { munmap (mapping, mappedSize); }

    GuardedBytes (const GuardedBytes&) = delete;
    GuardedBytes& operator= (const GuardedBytes&) = delete;

    char* data() const { return start; }
    // The size asked for, without the alignment slack or the guard page; the capacity checks on
    // the atom output rely on it.
    size_t size() const { return bytes; }

private:
    size_t bytes;
    size_t mappedSize = 0;
    void* mapping = nullptr;
    char* start = nullptr;
};

// One plug-in port, kept at its LV2 port index in the list. For control ports the plug-in reads or
// writes value directly through a connected pointer, so a Port must not move once connected.
struct Port
{
    enum class Kind
    {
        audioIn,
        audioOut,
        controlIn,
        controlOut,
        atomIn,
        atomOut
    } kind;
    std::string symbol;
    float value = 0.0f;
};
} // namespace

// Holds what the plug-in is given pointers to: features, options, port values and atom buffers.
// Several members point at others in the same object, so it lives behind a unique_ptr and is not
// moved.
struct Lv2Pedal::Impl
{
    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    UridMap urids;

    // The plug-in gets the addresses of maxBlock and sequenceSize as option values, not copies of
    // the numbers, so both have to be members that last as long as the instance.
    int32_t maxBlock = 0;
    int32_t sequenceSize = static_cast<int32_t> (atomBufferBytes);
    std::vector<char> maxBlockBytes;
    // Ends with an entry whose key is 0. Its data pointer goes into optionsFeature, so the list
    // must not grow after that.
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature{ LV2_URID__map, &urids.mapFeature };
    LV2_Feature unmapFeature{ LV2_URID__unmap, &urids.unmapFeature };
    LV2_Feature optionsFeature{ LV2_OPTIONS__options, nullptr };
    LV2_Feature boundedFeature{ LV2_BUF_SIZE__boundedBlockLength, nullptr };
    // Null-terminated, as LV2 requires. The map feature stands first, so that nulling the second
    // entry leaves a host that offers the URID map and nothing else.
    const LV2_Feature* features[5]{ &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

    std::vector<Port> ports;
    // Made of uint64_t so that the sequence starts on an 8-byte boundary, as atoms need; 65536
    // bytes are 8192 elements.
    std::vector<uint64_t> atomIn = std::vector<uint64_t> (atomBufferBytes / sizeof (uint64_t));
    std::unique_ptr<GuardedBytes> atomOut = std::make_unique<GuardedBytes> (atomBufferBytes);
    std::unique_ptr<GuardedBytes> rawInput;          // the next run's, when a test wrote its own
    std::optional<uint32_t> atomInPort, atomOutPort; // connected
    // Property URI and value. Both pending lists are emptied when the next run writes them into
    // the input sequence, so a message is delivered once.
    std::vector<std::pair<std::string, float>> pendingPatchSets;
    std::vector<std::pair<std::string, std::string>> pendingPatchGets; // property, subject
    RunWrapper runWrapper;

    ~Impl()
    {
        // The instance goes before the world whose plug-in data it came from. The port values and
        // atom buffers are members, destroyed only after this body, so they are still there while
        // the plug-in cleans up.
        if (instance != nullptr)
            lilv_instance_free (instance);
        lilv_world_free (world);
    }

    // Restores a state as lilv restores it: the plug-in's own state through
    // the state extension, and the control ports' values through the host,
    // which sets them for the next run.
    void restore (const LilvState* state, const std::string& what)
    {
        // lilv calls back through C: the values are collected there and set here.
        struct PortValues
        {
            Impl& host;
            // An empty optional marks a value whose type or size was not recognised. It is
            // reported after lilv has returned, as an exception must not unwind through its C
            // code.
            std::vector<std::pair<std::string, std::optional<float>>> values;
        } collected{ *this, {} };
        const auto setPortValue = [] (const char* symbol, void* handle, const void* value, uint32_t size, uint32_t type)
        {
            auto& p = *static_cast<PortValues*> (handle);
            auto& ids = p.host.urids;
            // Type and size must both match before the bytes are read as a number. A Double of 8
            // bytes is narrowed to float and an Int of 4 bytes converted, since control ports hold
            // floats.
            std::optional<float> number;
            if (type == ids.map (LV2_ATOM__Float) && size == sizeof (float))
                number = *static_cast<const float*> (value);
            else if (type == ids.map (LV2_ATOM__Double) && size == sizeof (double))
                number = static_cast<float> (*static_cast<const double*> (value));
            else if (type == ids.map (LV2_ATOM__Int) && size == sizeof (int32_t))
                number = static_cast<float> (*static_cast<const int32_t*> (value));
            p.values.emplace_back (symbol, number);
        };
        // The plug-in's own state is restored within this call. The exceptions below come later,
        // so a bad port value leaves that part already applied, along with the port values set
        // before it.
        lilv_state_restore (state, instance, setPortValue, &collected, 0, features);

        for (const auto& [symbol, value] : collected.values)
        {
            if (! value)
                throw std::runtime_error (what + " sets " + symbol + " to a value of an unknown type");
            portFor (symbol).value = *value;
        }
    }

    // Returns null for an unknown symbol and also for a port of another kind, so a control output
    // cannot be set by name. C callbacks use this form because it does not throw; portFor is the
    // throwing one.
    Port* findControlInput (const std::string& symbol)
    {
        for (auto& port : ports)
            if (port.symbol == symbol && port.kind == Port::Kind::controlIn)
                return &port;
        return nullptr;
    }

    Port& portFor (const std::string& symbol)
    {
        if (auto* port = findControlInput (symbol))
            return *port;
        throw std::runtime_error ("the plug-in has no control input port " + symbol);
    }

    // Rebuilds the input sequence from the start of the buffer for each run. With nothing pending
    // it is still a valid sequence with no events, so the plug-in does not see the last run's
    // messages again.
    void writeInputSequence()
    {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &urids.mapFeature);
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (atomIn.data()), atomBufferBytes);
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);

        // Each patch:Set takes 72 bytes: 8 for the time, 16 for the object's header and body, and
        // 24 for each of the two properties with padding. After the 16 bytes of the sequence's own
        // head, 65536 bytes hold 910 of them.
        for (const auto& [property, value] : pendingPatchSets)
        {
            LV2_Atom_Forge_Frame object;
            // Each message is stamped with frame 0, so order within the sequence is what counts:
            // the sets come before the gets, and a get sent for the same run follows them.
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, urids.map (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, urids.map (property.c_str()));
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, value);
            // Popping the frame closes the object, so that the next event is not written as part
            // of it. The sequence's own frame stays open until all events are in.
            lv2_atom_forge_pop (&forge, &object);
        }

        for (const auto& [property, subject] : pendingPatchGets)
        {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, urids.map (LV2_PATCH__Get));
            // An empty subject or property leaves its key out of the message altogether, so a test
            // can send a patch:Get that names neither.
            if (! subject.empty())
            {
                lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__subject));
                lv2_atom_forge_urid (&forge, urids.map (subject.c_str()));
            }
            if (! property.empty())
            {
                lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
                lv2_atom_forge_urid (&forge, urids.map (property.c_str()));
            }
            lv2_atom_forge_pop (&forge, &object);
        }

        lv2_atom_forge_pop (&forge, &sequence);
        pendingPatchSets.clear();
        pendingPatchGets.clear();

        // The output port: an empty chunk of the buffer's capacity for the
        // plug-in to write its sequence into.
        if (atomOut->size() >= sizeof (LV2_Atom))
        {
            // The header is rewritten before each run because the plug-in overwrites it with its
            // own. The size leaves out the 8-byte atom header: a buffer of 65536 announces 65528.
            // A buffer too small for a header is left untouched.
            auto* out = reinterpret_cast<LV2_Atom*> (atomOut->data());
            out->size = static_cast<uint32_t> (atomOut->size() - sizeof (LV2_Atom));
            out->type = urids.map (LV2_ATOM__Chunk);
        }
    }

    // What is wrong with the plug-in's atom output after a run of this many
    // samples, or nothing: it must be left a chunk or be a sequence of whole
    // events inside the capacity, each at a frame of the block.
    std::string outputFault (uint32_t numSamples)
    {
        const auto capacity = atomOut->size();
        // A capacity below 8 bytes cannot hold even an atom header, so there is nothing to read,
        // and reading would run into the guard page.
        if (capacity < sizeof (LV2_Atom))
            return {};
        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (atomOut->data());
        if (sequence->atom.type == urids.map (LV2_ATOM__Chunk))
            return {};
        if (sequence->atom.type != urids.map (LV2_ATOM__Sequence))
            return "the atom output is neither a chunk nor a sequence";
        const size_t size = sequence->atom.size;
        // An atom's size does not count its own header. In a capacity of 65536 a sequence may
        // therefore claim from 8 bytes, the body with no events, up to 65528.
        if (size < sizeof (LV2_Atom_Sequence_Body) || size > capacity - sizeof (LV2_Atom))
            return "the atom output's sequence claims " + std::to_string (size) + " bytes in a capacity of "
                   + std::to_string (capacity);

        // Offsets are counted from the start of the sequence's body, as its size is, so the first
        // event is at 8, just after the unit and padding fields.
        for (size_t offset = sizeof (LV2_Atom_Sequence_Body); offset < size;)
        {
            const auto where = [offset] { return "the atom output's event at " + std::to_string (offset); };
            // This check comes first so that the event's header can be read at all, and so that
            // the unsigned subtraction in the next check cannot wrap.
            if (size - offset < sizeof (LV2_Atom_Event))
                return where() + " ends inside its header, past the sequence's " + std::to_string (size);
            const auto* event =
                reinterpret_cast<const LV2_Atom_Event*> (reinterpret_cast<const char*> (&sequence->body) + offset);
            if (size - offset - sizeof (LV2_Atom_Event) < event->body.size)
                return where() + " claims " + std::to_string (event->body.size) + " bytes, past the sequence's "
                       + std::to_string (size);
            // A run of 0 samples has no frames, yet events at frame 0 are still accepted there;
            // hence the lower limit of 1. In a block of 512 the last valid frame is 511.
            if (event->time.frames < 0 || event->time.frames >= std::max<int64_t> (numSamples, 1))
                return where() + " is at frame " + std::to_string (event->time.frames) + ", outside the block";
            // Events start at multiples of 8. A body of 20 bytes makes 36 with its header, so the
            // next event is 40 further on. The last event's padding may carry the offset past the
            // size, which just ends the loop.
            offset += lv2_atom_pad_size (static_cast<uint32_t> (sizeof (LV2_Atom_Event) + event->body.size));
        }
        return {};
    }

    // Collects float patch:Set messages by property URI. The map is cleared first, so it describes
    // the latest run only, and if a property is set twice in a run the later event wins.
    void readOutputSequence (std::map<std::string, float>& patchSets)
    {
        patchSets.clear();
        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (atomOut->data());
        if (atomOut->size() < sizeof (LV2_Atom) || sequence->atom.type != urids.map (LV2_ATOM__Sequence))
            return;

        LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
        {
            if (event->body.type != urids.map (LV2_ATOM__Object))
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            if (object->body.otype != urids.map (LV2_PATCH__Set))
                continue;
            // Both stay null unless the object holds the matching key, so a message that lacks
            // either one is skipped below. Once found, they point into the output buffer and are
            // not copies.
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get (object,
                                 urids.map (LV2_PATCH__property),
                                 &property,
                                 urids.map (LV2_PATCH__value),
                                 &value,
                                 0);
            if (property != nullptr && value != nullptr && property->type == urids.map (LV2_ATOM__URID)
                && value->type == urids.map (LV2_ATOM__Float))
                patchSets[urids.unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body)] =
                    reinterpret_cast<const LV2_Atom_Float*> (value)->body;
        }
    }

    // Asks the plug-in for its state extension on each call and throws if it has none, so the
    // callers can use the reference without a check.
    const LV2_State_Interface& stateInterface() const
    {
        const auto* state =
            static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        if (state == nullptr)
            throw std::runtime_error ("the plug-in has no state interface");
        return *state;
    }
};

Lv2Pedal::Lv2Pedal (const std::string& bundleFolder,
                    const std::string& pluginUri,
                    double sampleRate,
                    uint32_t maxBlock,
                    const HostOffer& offer) :
    impl (std::make_unique<Impl>())
{
    // If anything below throws, impl is already complete, so its destructor frees the world and,
    // if there is one, the instance.
    auto& m = *impl;
    // lilv takes a bundle's URI with a trailing slash, so "/tmp/pedal" becomes "/tmp/pedal/" and a
    // path that already ends in one is kept.
    auto path = bundleFolder;
    if (path.empty() || path.back() != '/')
        path += '/';

    LilvNode* bundle = lilv_new_file_uri (m.world, nullptr, path.c_str());
    lilv_world_load_bundle (m.world, bundle);
    lilv_node_free (bundle);

    LilvNode* uri = lilv_new_uri (m.world, pluginUri.c_str());
    m.plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (m.world), uri);
    lilv_node_free (uri);
    if (m.plugin == nullptr)
        throw std::runtime_error ("no plug-in " + pluginUri + " in " + bundleFolder);

    m.maxBlock = static_cast<int32_t> (maxBlock);
    const auto intType = m.urids.map (LV2_ATOM__Int);
    // Stores the address it is given, so it may only be passed members of impl, not locals of this
    // constructor.
    const auto option = [&] (const char* key, const int32_t* value)
    { return LV2_Options_Option{ LV2_OPTIONS_INSTANCE, 0, m.urids.map (key), sizeof (int32_t), intType, value }; };
    m.options = { option (LV2_BUF_SIZE__maxBlockLength, &m.maxBlock),
                  option (LV2_BUF_SIZE__sequenceSize, &m.sequenceSize),
                  LV2_Options_Option{ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
    // Lets a test describe the maximum block length with a type and bytes of its own. The bytes
    // are copied into impl first, because the option points at them beyond this constructor.
    if (! offer.maxBlockType.empty())
    {
        m.maxBlockBytes = offer.maxBlockBytes;
        m.options[0].type = m.urids.map (offer.maxBlockType.c_str());
        m.options[0].size = static_cast<uint32_t> (m.maxBlockBytes.size());
        m.options[0].value = m.maxBlockBytes.data();
    }
    // Taken only now that the list has its final length and contents, and before instantiation,
    // which is when the plug-in receives it.
    m.optionsFeature.data = m.options.data();
    if (offer.onlyUridMap)
        m.features[1] = nullptr;

    m.instance = lilv_plugin_instantiate (m.plugin, sampleRate, m.features);
    if (m.instance == nullptr)
        throw std::runtime_error ("the plug-in did not instantiate");

    LilvNode* audioClass = lilv_new_uri (m.world, LILV_URI_AUDIO_PORT);
    LilvNode* controlClass = lilv_new_uri (m.world, LILV_URI_CONTROL_PORT);
    LilvNode* atomClass = lilv_new_uri (m.world, LV2_ATOM__AtomPort);
    LilvNode* inputClass = lilv_new_uri (m.world, LILV_URI_INPUT_PORT);

    const auto numPorts = lilv_plugin_get_num_ports (m.plugin);
    // Sized once, before the first connection: the plug-in keeps the address of each control
    // value, and a list that grew port by port would move them.
    m.ports.resize (numPorts);
    int audioIns = 0, audioOuts = 0;
    for (uint32_t i = 0; i < numPorts; ++i)
    {
        const auto* lilvPort = lilv_plugin_get_port_by_index (m.plugin, i);
        auto& port = m.ports[i];
        port.symbol = lilv_node_as_string (lilv_port_get_symbol (m.plugin, lilvPort));
        const bool input = lilv_port_is_a (m.plugin, lilvPort, inputClass);

        if (lilv_port_is_a (m.plugin, lilvPort, audioClass))
        {
            port.kind = input ? Port::Kind::audioIn : Port::Kind::audioOut;
            (input ? audioIns : audioOuts)++;
        }
        else if (lilv_port_is_a (m.plugin, lilvPort, controlClass))
        {
            port.kind = input ? Port::Kind::controlIn : Port::Kind::controlOut;
            // Only the default is asked for, so the minimum and maximum are passed as null. The
            // node is the caller's to free; a port without a default starts at 0.
            LilvNode* defaultValue = nullptr;
            lilv_port_get_range (m.plugin, lilvPort, &defaultValue, nullptr, nullptr);
            port.value = defaultValue != nullptr ? lilv_node_as_float (defaultValue) : 0.0f;
            lilv_node_free (defaultValue);
            lilv_instance_connect_port (m.instance, i, &port.value);
        }
        else if (lilv_port_is_a (m.plugin, lilvPort, atomClass))
        {
            port.kind = input ? Port::Kind::atomIn : Port::Kind::atomOut;
            // The port index is recorded only when the port is connected. run and
            // setOutputCapacity look at it before connecting another buffer, so a port the offer
            // leaves unconnected stays so.
            if (input ? offer.connectAtomInput : offer.connectAtomOutput)
            {
                lilv_instance_connect_port (m.instance,
                                            i,
                                            input ? static_cast<void*> (m.atomIn.data()) : m.atomOut->data());
                (input ? m.atomInPort : m.atomOutPort) = i;
            }
        }
        else
        {
            throw std::runtime_error ("port " + port.symbol + " has a type this host does not know");
        }
    }

    lilv_node_free (audioClass);
    lilv_node_free (controlClass);
    lilv_node_free (atomClass);
    lilv_node_free (inputClass);

    // run takes one channel pointer per audio port in port order, so this tells callers how many
    // to pass: one each way for mono, two for stereo.
    if (audioIns != audioOuts || audioIns < 1 || audioIns > 2)
        throw std::runtime_error ("expected a mono or stereo plug-in");
}

Lv2Pedal::~Lv2Pedal() = default;

// Writes the connected float itself; the plug-in sees the new value in its next run. The value is
// not clamped to the port's range.
void Lv2Pedal::setControl (const std::string& symbol, float value) { impl->portFor (symbol).value = value; }

float Lv2Pedal::control (const std::string& symbol) const { return impl->portFor (symbol).value; }

void Lv2Pedal::sendPatchSet (const std::string& propertyUri, float value)
{
    impl->pendingPatchSets.emplace_back (propertyUri, value);
}

void Lv2Pedal::sendPatchGet (const std::string& propertyUri, const std::string& subjectUri)
{
    impl->pendingPatchGets.emplace_back (propertyUri, subjectUri);
}

// Gives the same id the plug-in gets for this URI, since both use one map, so a test can build raw
// atoms that the plug-in understands.
uint32_t Lv2Pedal::urid (const std::string& uri) { return impl->urids.map (uri.c_str()); }

// The bytes are copied unchecked into a buffer that ends at a guard page, so a plug-in that trusts
// a wrong size faults instead of reading on. They replace the normal input for one run.
void Lv2Pedal::sendRawInput (const std::vector<char>& sequence)
{
    impl->rawInput = std::make_unique<GuardedBytes> (sequence.size());
    std::copy (sequence.begin(), sequence.end(), impl->rawInput->data());
}

void Lv2Pedal::setOutputCapacity (size_t bytes)
{
    auto& m = *impl;
    // The old buffer is freed here while the plug-in still holds its address, so the port has to
    // be reconnected before the next run.
    m.atomOut = std::make_unique<GuardedBytes> (bytes);
    if (m.atomOutPort)
        lilv_instance_connect_port (m.instance, *m.atomOutPort, m.atomOut->data());
}

void Lv2Pedal::activate() { lilv_instance_activate (impl->instance); }

void Lv2Pedal::deactivate() { lilv_instance_deactivate (impl->instance); }

void Lv2Pedal::run (const float* const* input, float* const* output, uint32_t numSamples)
{
    auto& m = *impl;
    int in = 0, out = 0;
    for (uint32_t i = 0; i < m.ports.size(); ++i)
    {
        // Audio ports are connected anew on each run, as the caller may pass other buffers each
        // time. The const_cast is needed because LV2 connects inputs and outputs alike through a
        // plain void pointer.
        if (m.ports[i].kind == Port::Kind::audioIn)
            lilv_instance_connect_port (m.instance, i, const_cast<float*> (input[in++]));
        else if (m.ports[i].kind == Port::Kind::audioOut)
            lilv_instance_connect_port (m.instance, i, output[out++]);
    }

    // Done even when raw input takes its place: the pending messages are then cleared without
    // reaching the plug-in. It also resets the output's header, which each run needs.
    m.writeInputSequence();
    // Moving it into a local leaves the member empty, so the bytes serve this run only, and keeps
    // them alive until the function returns.
    const auto raw = std::move (m.rawInput);
    if (raw != nullptr && m.atomInPort)
        lilv_instance_connect_port (m.instance, *m.atomInPort, raw->data());

    // Only the plug-in's own run goes through the wrapper. Building the input and checking the
    // output happen outside it, so whatever the wrapper observes excludes this host's work.
    const std::function<void()> runPlugin = [&m, numSamples] { lilv_instance_run (m.instance, numSamples); };
    if (m.runWrapper)
        m.runWrapper (runPlugin);
    else
        runPlugin();

    // Back to the standing buffer before raw is freed at the end of this function, or the plug-in
    // would keep a dangling pointer.
    if (raw != nullptr && m.atomInPort)
        lilv_instance_connect_port (m.instance, *m.atomInPort, m.atomIn.data());
    // The order matters: the sequence is read only once its sizes are known to stay inside the
    // buffer. On a fault, received keeps the values of the run before.
    if (const auto fault = m.outputFault (numSamples); ! fault.empty())
        throw std::runtime_error (fault);
    m.readOutputSequence (received);
}

void Lv2Pedal::wrapRuns (RunWrapper wrapper) { impl->runWrapper = std::move (wrapper); }

// Reads a control output, which the plug-in fills in during run; before the first run it holds the
// port's default. A plug-in without such a port reports 0.
int Lv2Pedal::latency() const
{
    for (const auto& port : impl->ports)
        if (port.kind == Port::Kind::controlOut && port.symbol == "latency")
            return static_cast<int> (port.value);
    return 0;
}

uint32_t Lv2Pedal::portIndex (const std::string& symbol) const
{
    for (uint32_t i = 0; i < impl->ports.size(); ++i)
        if (impl->ports[i].symbol == symbol)
            return i;
    throw std::runtime_error ("the plug-in has no port " + symbol);
}

// Calls the plug-in's save directly, without lilv, and so leaves out the control ports' values.
// Keys and types are stored as URIs, not ids, so the result does not depend on the order in which
// a host mapped them.
State Lv2Pedal::saveState()
{
    struct Saving
    {
        Impl& host;
        State state;
    } saving{ *impl, {} };

    const auto store =
        [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t flags)
        -> LV2_State_Status
    {
        auto& s = *static_cast<Saving*> (handle);
        const auto* bytes = static_cast<const char*> (value);
        // The bytes are copied here because the plug-in may release or reuse its value as soon as
        // store returns.
        s.state[s.host.urids.unmap (key)] = StateValue{ s.host.urids.unmap (type), { bytes, bytes + size }, flags };
        return LV2_STATE_SUCCESS;
    };

    const auto status = impl->stateInterface().save (lilv_instance_get_handle (impl->instance),
                                                     store,
                                                     &saving,
                                                     LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                                                     impl->features);
    if (status != LV2_STATE_SUCCESS)
        throw std::runtime_error ("the plug-in did not save its state");
    return saving.state;
}

// Returns the plug-in's status as it is instead of throwing, so a test can check how a state is
// refused.
int Lv2Pedal::restoreState (const State& state)
{
    struct Restoring
    {
        Impl& host;
        const State& state;
    } restoring{ *impl, state };

    const auto retrieve =
        [] (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
    {
        auto& r = *static_cast<Restoring*> (handle);
        const auto it = r.state.find (r.host.urids.unmap (key));
        // A null pointer tells the plug-in that the key is absent; size, type and flags are then
        // left as they were.
        if (it == r.state.end())
            return nullptr;
        *size = it->second.bytes.size();
        *type = r.host.urids.map (it->second.type.c_str());
        *flags = it->second.flags;
        // Points into the caller's state, which outlives the restore call, so nothing needs
        // copying.
        return it->second.bytes.data();
    };

    return impl->stateInterface().restore (lilv_instance_get_handle (impl->instance),
                                           retrieve,
                                           &restoring,
                                           0,
                                           impl->features);
}

void Lv2Pedal::applyPreset (const std::string& label)
{
    auto& m = *impl;
    auto* presetClass = lilv_new_uri (m.world, LV2_PRESETS__Preset);
    auto* labelProperty = lilv_new_uri (m.world, LILV_NS_RDFS "label");
    auto* presets = lilv_plugin_get_related (m.plugin, presetClass);

    LilvState* state = nullptr;
    LILV_FOREACH (nodes, i, presets)
    {
        const auto* preset = lilv_nodes_get (presets, i);
        // A preset is found through its link to the plug-in, but its label and values may be in a
        // file of their own, so it has to be loaded before the label can be read.
        lilv_world_load_resource (m.world, preset);
        auto* presetLabel = lilv_world_get (m.world, preset, labelProperty, nullptr);
        if (presetLabel != nullptr && label == lilv_node_as_string (presetLabel))
            state = lilv_state_new_from_world (m.world, &m.urids.mapFeature, preset);
        lilv_node_free (presetLabel);
    }
    lilv_nodes_free (presets);
    lilv_node_free (labelProperty);
    lilv_node_free (presetClass);

    if (state == nullptr)
        throw std::runtime_error ("the bundle has no LV2 preset labelled " + label);

    // Owned from here on, so the state is freed even when restore throws over a port or a value
    // type.
    const StatePointer owned (state, lilv_state_free);
    m.restore (state, "the preset " + label);
}

std::string Lv2Pedal::saveLilvState()
{
    auto& m = *impl;
    // lilv calls this for port values. A symbol that is not a control input gets null, not an
    // exception, as the call comes through C. The pointer returned is the port's live value.
    const auto portValue = [] (const char* symbol, void* handle, uint32_t* size, uint32_t* type) -> const void*
    {
        auto& host = *static_cast<Impl*> (handle);
        const auto* port = host.findControlInput (symbol);
        if (port == nullptr)
            return nullptr;
        *size = sizeof (float);
        *type = host.urids.map (LV2_ATOM__Float);
        return &port->value;
    };
    auto* state = lilv_state_new_from_instance (m.plugin,
                                                m.instance,
                                                &m.urids.mapFeature,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                portValue,
                                                &m,
                                                0,
                                                m.features);
    if (state == nullptr)
        throw std::runtime_error ("lilv saved no state");

    // The state needs a subject URI to be written as Turtle. It is fixed, so it does not make two
    // saved texts differ.
    constexpr auto stateUri = "urn:kv7-tests:saved-state";
    auto* text = lilv_state_to_string (m.world, &m.urids.mapFeature, &m.urids.unmapFeature, state, stateUri, nullptr);
    lilv_state_free (state);
    // Copied into a std::string so that lilv's allocation can be freed here; a null text gives an
    // empty string.
    std::string saved (text != nullptr ? text : "");
    lilv_free (text);
    return saved;
}

void Lv2Pedal::restoreLilvState (const std::string& text)
{
    auto& m = *impl;
    auto* state = lilv_state_new_from_string (m.world, &m.urids.mapFeature, text.c_str());
    if (state == nullptr)
        throw std::runtime_error ("lilv cannot read the state");
    const StatePointer owned (state, lilv_state_free);
    m.restore (state, "the state");
}

// The plug-in writes its latency to a control output while it runs, so one block has to be
// processed before it can be read.
int reportedLatency (const std::string& bundleFolder, const std::string& pluginUri, double sampleRate)
{
    constexpr uint32_t block = 512;
    Lv2Pedal pedal (bundleFolder, pluginUri, sampleRate, block);
    std::vector<float> silence (block);
    // Two pointers each way cover mono and stereo, and a mono plug-in uses the first only. Input
    // and output share one buffer, as the audio itself is not looked at.
    const float* in[] = { silence.data(), silence.data() };
    float* out[] = { silence.data(), silence.data() };
    pedal.run (in, out, block);
    return pedal.latency();
}

// Holds the UI's library and handle and what the UI calls back into. It passes its own address as
// feature handle and controller, so it has to stay in place while the UI exists.
struct Lv2Editor::Impl
{
    Lv2Editor& owner;
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle handle = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;

    // Logs text such as "touch 3 1" when the control of port 3 is grabbed and "touch 3 0" when it
    // is released, in one list with the writes so that their order can be checked.
    LV2UI_Touch touch{ this,
                       [] (LV2UI_Feature_Handle h, uint32_t port, bool grabbed)
                       {
                           static_cast<Impl*> (h)->owner.received.push_back ("touch " + std::to_string (port) + " "
                                                                             + (grabbed ? "1" : "0"));
                       } };

    LV2UI_Resize resize{ this,
                         [] (LV2UI_Feature_Handle h, int width, int height)
                         {
                             // Only records the size asked for and answers 0 for success; no
                             // window is resized here.
                             static_cast<Impl*> (h)->owner.requested = { width, height };
                             return 0;
                         } };
    float scaleFactor = 0.0f;
    std::vector<LV2_Options_Option> options;

    static void write (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* data)
    {
        auto& self = *static_cast<Impl*> (controller);
        // Protocol 0 is LV2's plain float control value; other messages from the UI are ignored.
        // Six decimals give a fixed text: 0.5 on port 3 becomes "write 3 0.500000".
        if (protocol == 0 && size == sizeof (float))
        {
            char value[32];
            std::snprintf (value, sizeof (value), "%.6f", static_cast<double> (*static_cast<const float*> (data)));
            self.owner.received.push_back ("write " + std::to_string (port) + " " + value);
        }
    }

    explicit Impl (Lv2Editor& e) : owner (e) {}

    ~Impl()
    {
        // The cleanup code is in the library, so the UI must be gone before the library is closed.
        // The handle is null if the constructor threw earlier, and then only the library is
        // closed.
        if (handle != nullptr)
            descriptor->cleanup (handle);
        if (library != nullptr)
            dlclose (library);
    }
};

Lv2Editor::Lv2Editor (Lv2Pedal& pedal, void* parentWindow, float scaleFactor) : impl (std::make_unique<Impl> (*this))
{
    auto& host = *pedal.impl;
    LilvUIs* uis = lilv_plugin_get_uis (host.plugin);
    const LilvUI* ui = nullptr;
    // Leaves the last UI listed; for a plug-in with a single UI that is the only one.
    LILV_FOREACH (uis, i, uis)
    ui = lilv_uis_get (uis, i);
    if (ui == nullptr)
    {
        lilv_uis_free (uis);
        throw std::runtime_error ("the plug-in has no UI");
    }

    // The URIs are copied into strings because they belong to the list of UIs, which is freed
    // before they are used.
    const std::string uiUri = lilv_node_as_uri (lilv_ui_get_uri (ui));
    char* binary = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (ui)), nullptr);
    const std::string bundle = lilv_node_as_uri (lilv_ui_get_bundle_uri (ui));
    // RTLD_NOW makes an unresolved symbol fail here and not at some later call, and RTLD_LOCAL
    // keeps the UI's symbols out of the lookups of libraries loaded afterwards.
    impl->library = dlopen (binary, RTLD_NOW | RTLD_LOCAL);
    lilv_free (binary);
    lilv_uis_free (uis);
    if (impl->library == nullptr)
        throw std::runtime_error ("cannot load the UI's library");

    using DescriptorFunction = const LV2UI_Descriptor* (*) (uint32_t);
    const auto descriptors = reinterpret_cast<DescriptorFunction> (dlsym (impl->library, "lv2ui_descriptor"));
    // A UI library lists its descriptors by index and ends with null. If the entry function is
    // missing, the loop does not run and the check below reports it.
    for (uint32_t i = 0; descriptors != nullptr && descriptors (i) != nullptr; ++i)
        if (uiUri == descriptors (i)->URI)
            impl->descriptor = descriptors (i);
    if (impl->descriptor == nullptr)
        throw std::runtime_error ("the UI's library has no descriptor for " + uiUri);

    const LV2_Feature parent{ LV2_UI__parent, parentWindow };
    // Gives the UI the plug-in's own handle, so it can reach the running instance directly; that
    // instance must exist for as long as the editor.
    const LV2_Feature instanceAccess{ LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (host.instance) };
    const LV2_Feature idleFeature{ LV2_UI__idleInterface, nullptr };
    const LV2_Feature touchFeature{ LV2_UI__touch, &impl->touch };
    const LV2_Feature resizeFeature{ LV2_UI__resize, &impl->resize };
    impl->scaleFactor = scaleFactor;
    // A factor of 0 or less leaves the option out, which lets a test play a host that gives no
    // scale. The value is a member because the option holds its address.
    if (scaleFactor > 0.0f)
        impl->options.push_back ({ LV2_OPTIONS_INSTANCE,
                                   0,
                                   host.urids.map (LV2_UI__scaleFactor),
                                   sizeof (float),
                                   host.urids.map (LV2_ATOM__Float),
                                   &impl->scaleFactor });
    impl->options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });
    const LV2_Feature optionsFeature{ LV2_OPTIONS__options, impl->options.data() };
    // The map features are the pedal's own, so an id means the same URI to the plug-in and its
    // editor. The array is local, but the touch, resize and option data it leads to are members,
    // which the UI can still use later.
    const LV2_Feature* features[] = { &host.mapFeature, &host.unmapFeature, &parent,
                                      &instanceAccess,  &idleFeature,       &touchFeature,
                                      &resizeFeature,   &optionsFeature,    nullptr };
    LV2UI_Widget widget = nullptr;
    impl->handle = impl->descriptor->instantiate (impl->descriptor,
                                                  lilv_node_as_uri (lilv_plugin_get_uri (host.plugin)),
                                                  bundle.c_str(),
                                                  Impl::write,
                                                  impl.get(),
                                                  &widget,
                                                  features);
    if (impl->handle == nullptr)
        throw std::runtime_error ("the UI did not instantiate");
    // Both the function and the interface it returns may be null; idle then stays null and
    // idleUntil does not call it.
    if (impl->descriptor->extension_data != nullptr)
        impl->idle =
            static_cast<const LV2UI_Idle_Interface*> (impl->descriptor->extension_data (LV2_UI__idleInterface));
}

Lv2Editor::~Lv2Editor() = default;

// The size and protocol are passed on as given, not worked out from the value; a plain control
// change is size 4 with protocol 0.
void Lv2Editor::portEvent (uint32_t port, float value, uint32_t size, uint32_t protocol)
{
    impl->descriptor->port_event (impl->handle, port, size, protocol, &value);
}

// Stands in for a host's event loop: each step gives the UI one idle call and then sleeps 10 ms,
// so that waiting does not keep a core busy. Without an idle interface it just waits for the
// condition.
bool Lv2Editor::idleUntil (const std::function<bool()>& condition)
{
    return kv7test::waitUntil (condition,
                               [this]
                               {
                                   if (impl->idle != nullptr)
                                       impl->idle->idle (impl->handle);
                                   std::this_thread::sleep_for (std::chrono::milliseconds (10));
                               });
}

} // namespace kv7lv2
