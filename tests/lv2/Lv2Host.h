// A small LV2 host on lilv, the reference LV2 host library: it loads the
// built LV2 bundle and runs the pedal as LV2 hosts do, with the features the
// pedal requires, its control ports, patch:Set messages on its atom port and
// its state through the state extension. Plain C++, so that both the tests
// that host JUCE and the raw-interface tests can link it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kv7lv2
{

// One value the plug-in stores in its state, as a host keeps it.
struct StateValue
{
    std::string type; // the value's atom type URI
    std::vector<char> bytes;
    uint32_t flags = 0;
};

using State = std::map<std::string, StateValue>; // by key URI

// What a host offers the plug-in. By default, all the plug-in asks for: the
// URID map and unmap, the options with the maximum block as an atom:Int, and
// the bounded block length, with both atom ports connected. Hosts differ.
struct HostOffer
{
    bool onlyUridMap = false; // no options, no bounded block length, no unmap
    bool connectAtomInput = true;
    bool connectAtomOutput = true;

    // The maxBlockLength option as the host types it: an atom type URI and
    // the value's bytes (empty: an atom:Int of the announced maximum).
    std::string maxBlockType;
    std::vector<char> maxBlockBytes;
};

class Lv2Pedal
{
public:
    // Loads the plug-in with this URI from the bundle folder and instantiates
    // it at the given rate, announcing blocks of at most maxBlock. A mono
    // plug-in takes the first channel of each run's input and output.
    // Throws std::runtime_error when any of that fails.
    Lv2Pedal (const std::string& bundleFolder,
              const std::string& pluginUri,
              double sampleRate,
              uint32_t maxBlock,
              const HostOffer& offer = {});
    ~Lv2Pedal();

    Lv2Pedal (const Lv2Pedal&) = delete;
    Lv2Pedal& operator= (const Lv2Pedal&) = delete;

    // The value of the control input port with this symbol (as the host sets
    // it for the next run); throws for an unknown symbol.
    void setControl (const std::string& symbol, float value);
    float control (const std::string& symbol) const;

    // A patch:Set of the parameter with this URI, sent with the next run.
    void sendPatchSet (const std::string& propertyUri, float value);
    // A patch:Get of the parameter with this URI (empty: of all), with this
    // subject (empty: none), sent with the next run, after its patch:Sets.
    void sendPatchGet (const std::string& propertyUri = {}, const std::string& subjectUri = {});

    // The URID the host maps this URI to, for atoms a test writes itself.
    uint32_t urid (const std::string& uri);

    // The next run's atom input is exactly these bytes (a whole sequence, its
    // header included), whatever they claim, in a buffer that ends where a
    // page the process may not read begins: a read past them faults. Later
    // runs get the host's own sequence again.
    void sendRawInput (const std::vector<char>& sequence);

    // The atom output's capacity from the next run on, in bytes with its
    // header (64 KiB unless set), also ending at a page nothing may touch.
    void setOutputCapacity (size_t bytes);

    void activate();
    void deactivate();

    // Runs one block: two input and two output channels of numSamples each
    // (a mono plug-in uses the first of each). Throws std::runtime_error,
    // saying what is wrong, when the plug-in leaves its atom output other
    // than a sequence of whole events inside the capacity, each in the block.
    void run (const float* const* input, float* const* output, uint32_t numSamples);

    // Wraps the plug-in's own run call alone (not the host's work around it),
    // as a test that watches the audio thread needs.
    using RunWrapper = std::function<void (const std::function<void()>& runPlugin)>;
    void wrapRuns (RunWrapper wrapper);

    // The latency the plug-in reports on its latency port after a run.
    int latency() const;

    // The patch:Set values the plug-in sent in the last run, by property URI.
    const std::map<std::string, float>& patchSetsReceived() const { return received; }

    // The index of the port with this symbol; throws for an unknown symbol.
    uint32_t portIndex (const std::string& symbol) const;

    // The plug-in's state through the state extension.
    State saveState();
    // Returns the status the plug-in's restore returned (0 is success).
    int restoreState (const State& state);

    // The LV2 preset with this label, as hosts apply one: lilv reads it from
    // the bundle and restores it into the instance (its port values set
    // through the host, any state through the state extension). Throws when
    // the bundle has no such preset.
    void applyPreset (const std::string& label);

    // The state as hosts built on lilv keep it (jalv, Carla, the pedalboard
    // hosts): the control ports' values by symbol and the plug-in's own
    // state, as Turtle text.
    std::string saveLilvState();
    // Restores such a text as lilv restores it, also one another plug-in
    // saved: its port values through the host, the rest through the
    // plug-in's state extension. Throws when lilv cannot read it.
    void restoreLilvState (const std::string& text);

private:
    friend class Lv2Editor;
    struct Impl;
    std::unique_ptr<Impl> impl;
    std::map<std::string, float> received;
};

// The latency a fresh pedal reports on its latency port after one run, at
// this rate.
int reportedLatency (const std::string& bundleFolder, const std::string& pluginUri, double sampleRate);

// The plug-in's own editor (its LV2 UI), embedded in a host window as hosts
// that share the plug-in instance with their UI do, offering the touch and
// resize features, and the host's scale factor as an option when it has one.
// It records what the UI tells the host.
class Lv2Editor
{
public:
    // Throws std::runtime_error when the UI cannot be opened. A scale factor
    // of 0 offers none.
    Lv2Editor (Lv2Pedal& pedal, void* parentWindow, float scaleFactor = 0.0f);
    ~Lv2Editor();

    Lv2Editor (const Lv2Editor&) = delete;
    Lv2Editor& operator= (const Lv2Editor&) = delete;

    // Lends the UI the host's thread, as hosts do from their idle loop, until
    // condition holds; false when the test's hang guard ran out first.
    bool idleUntil (const std::function<bool()>& condition);

    // Tells the UI a port's value, as hosts do for control ports they set
    // (LV2's port_event); the size and protocol as a host may pass them.
    void portEvent (uint32_t port, float value, uint32_t size = sizeof (float), uint32_t protocol = 0);

    // "touch PORT 1|0" and "write PORT VALUE", in the order the UI made them.
    const std::vector<std::string>& messages() const { return received; }

    // The size the UI last asked its host window for (ui:resize), or 0 by 0.
    std::pair<int, int> requestedSize() const { return requested; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
    std::vector<std::string> received;
    std::pair<int, int> requested{ 0, 0 };
};

} // namespace kv7lv2
