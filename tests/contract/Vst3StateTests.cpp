// The VST3 state as hosts store it: the component state's layout, damaged
// sizes read safely, the controller's restart after a state, the 1.0.0
// fixtures byte for byte, and the writers of those fixtures and the fuzzers'
// seeds, through the raw VST3 interfaces.
#include "ContractInstance.h"
#include "lv2/Lv2Host.h"
#include "support/Waiting.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>

// Samples and parameter values are compared bit for bit on purpose.
#pragma GCC diagnostic ignored "-Wfloat-equal"

using namespace Steinberg;
using namespace rawhost;
using namespace kv7contract;

TEST_CASE ("the component state is the processor block followed by the private-data trailer", "[host][state]")
{
    Instance source;
    setParameters (source,
                   { { parameterId ("sustain"), 0.25 }, { parameterId ("tone"), 0.75 }, { hostBypassId, 1.0 } });
    const auto state = source.state();

    const auto blockSize = processorBlockOf (state);
    REQUIRE (state.size() > blockSize + 8 + 8 + privateDataMarkerSize);

    CHECK (std::string (state.end() - privateDataMarkerSize, state.end()) == privateDataMarker);
    const auto privateSize = readLittleEndian64 (state, state.size() - privateDataMarkerSize - 8);
    CHECK (state.size() == blockSize + 8 + privateSize + 8 + privateDataMarkerSize);
    CHECK (readLittleEndian64 (state, blockSize) == 0);

    const std::string privateData (state.begin() + static_cast<long> (blockSize + 8),
                                   state.begin() + static_cast<long> (blockSize + 8 + privateSize));
    CHECK (privateData.find ("JUCEPrivateData") != std::string::npos);
    CHECK (privateData.find ("Bypass") != std::string::npos);

    SECTION ("restoring it sets the host bypass and the parameters, seen by the controller too")
    {
        Instance restored;
        restored.restore (state);
        CHECK (controllerValue (restored, "sustain") == Approx (0.25).margin (1.0e-6));
        CHECK (controllerValue (restored, "tone") == Approx (0.75).margin (1.0e-6));
        CHECK (controllerValue (restored, "volume") == Approx (0.7).margin (1.0e-6));
        CHECK (restored.controller->getParamNormalized (hostBypassId) == 1.0);

        INFO ("saving the restored instance gives the same bytes");
        CHECK (restored.state() == state);
    }

    SECTION ("a block without the trailer goes to the processor unchanged")
    {
        Instance restored;
        restored.restore ({ state.begin(), state.begin() + static_cast<long> (blockSize) });
        CHECK (controllerValue (restored, "sustain") == Approx (0.25).margin (1.0e-6));
        CHECK (restored.controller->getParamNormalized (hostBypassId) == 0.0);
    }

    SECTION ("short blocks and blocks without the marker change nothing")
    {
        for (size_t size : { size_t (1), size_t (8), size_t (22) })
        {
            INFO (size << " bytes");
            Instance restored;
            restored.restore ({ state.end() - static_cast<long> (size), state.end() });
            CHECK (controllerValue (restored, "sustain") == Approx (0.5));
            CHECK (restored.controller->getParamNormalized (hostBypassId) == 0.0);
        }
    }
}

TEST_CASE ("a private-data size that does not fit the block is ignored safely", "[host][state]")
{
    Instance source;
    setParameters (source, { { parameterId ("sustain"), 0.25 }, { hostBypassId, 1.0 } });
    const auto saved = source.state();
    const auto sizeOffset = saved.size() - privateDataMarkerSize - 8;
    const auto s = static_cast<uint64_t> (saved.size());

    // s - 31 would just fit; anything larger points outside the block.
    for (const uint64_t claimed : { s - 30, s, s + 1, uint64_t (1) << 32, uint64_t (1) << 63, ~uint64_t (0) })
    {
        INFO ("claimed private-data size " << claimed << " in a block of " << s);
        auto damaged = saved;
        writeLittleEndian64 (damaged, sizeOffset, claimed);

        Instance restored;
        restored.restore (damaged);

        CHECK (restored.controller->getParamNormalized (hostBypassId) == 0.0);
        INFO ("the processor block at the start still restores");
        CHECK (controllerValue (restored, "sustain") == Approx (0.25).margin (1.0e-6));
    }
}

//==============================================================================
namespace
{
// A host's component handler that records the restarts the controller asks
// for, and whether one came during a host call (as Ardour 7.3's lock around
// setComponentState would see it, taken again in restartComponent).
class RestartRecorder final : public U::Implements<U::Directly<Vst::IComponentHandler>>
{
public:
    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        const std::scoped_lock lock (mutex);
        restarts.push_back (flags);
        restartedDuringHostCall = restartedDuringHostCall || insideHostCall;
        return kResultOk;
    }

    template <typename Call>
    void hostCall (Call&& call)
    {
        insideHostCall = true;
        call();
        insideHostCall = false;
    }

    int32 flagsSoFar()
    {
        const std::scoped_lock lock (mutex);
        int32 all = 0;
        for (auto flags : restarts)
            all |= flags;
        return all;
    }

    std::atomic<bool> insideHostCall{ false }, restartedDuringHostCall{ false };

private:
    std::mutex mutex;
    std::vector<int32> restarts;
};
} // namespace

TEST_CASE ("a state handed to the controller shows in its parameters at once, and the restart reaches the host "
           "after the call",
           "[host][state]")
{
    Instance source;
    setParameters (source, { { parameterId ("sustain"), 0.9 }, { parameterId ("tone"), 0.15 } });
    const auto bytes = source.state();

    auto instance = std::make_unique<Instance>();
    auto recorder = owned (new RestartRecorder);
    REQUIRE (instance->controller->setComponentHandler (recorder) == kResultOk);
    REQUIRE (instance->component->setState (streamOf (bytes)) == kResultOk);
    recorder->hostCall ([&] { REQUIRE (instance->controller->setComponentState (streamOf (bytes)) == kResultOk); });

    // A host reading the parameters right after its call sees the values.
    CHECK (controllerValue (*instance, "sustain") == Approx (0.9));
    CHECK (controllerValue (*instance, "tone") == Approx (0.15));

    SECTION ("the restart comes from the plug-in's message loop, never from within the host's call")
    {
        CHECK (kv7test::waitUntil ([&] { return (recorder->flagsSoFar() & Vst::kParamValuesChanged) != 0; }));
        CHECK_FALSE (recorder->restartedDuringHostCall);
    }

    SECTION ("a controller that goes before its restart cancels it")
    {
        // Under AddressSanitizer, a restart delivered to the freed
        // controller shows as a use after free while the next instance runs.
        instance.reset();
        Instance next;
        setParameters (next, { { parameterId ("volume"), 0.2 } });
        CHECK_FALSE (next.state().empty());
    }
}

namespace
{
const std::string fixtures = KV7_FIXTURES_DIR;

// The settings the 1.0.0 fixtures hold.
void applyFixtureSettings (Instance& instance)
{
    setParameters (instance,
                   { { parameterId ("sustain"), 0.25 },
                     { parameterId ("tone"), 0.75 },
                     { parameterId ("volume"), 0.6 },
                     { parameterId ("bypass"), 1.0 },
                     { hostBypassId, 1.0 } });
}
} // namespace

TEST_CASE ("write the 1.0.0 state fixtures and fuzzing seeds", "[.write-fixtures]")
{
    Instance custom;
    applyFixtureSettings (custom);
    const auto state = custom.state();
    REQUIRE (writeFile (fixtures + "/component-state-1.0.0.bin", state));
    REQUIRE (writeFile (fixtures + "/processor-state-1.0.0.bin",
                        { state.begin(), state.begin() + static_cast<long> (processorBlockOf (state)) }));

    Instance plain;
    const auto defaults = plain.state();
    const auto corpus = fixtures + "/../fuzz/corpus";
    REQUIRE (writeFile (corpus + "/component/custom.bin", state));
    REQUIRE (writeFile (corpus + "/component/defaults.bin", defaults));
    REQUIRE (writeFile (corpus + "/processor/custom.bin",
                        { state.begin(), state.begin() + static_cast<long> (processorBlockOf (state)) }));
    REQUIRE (writeFile (corpus + "/processor/defaults.bin",
                        { defaults.begin(), defaults.begin() + static_cast<long> (processorBlockOf (defaults)) }));
}

// The LV2 state fuzzer's seeds: states the LV2 bundle saved, as the fuzzer
// takes them (a first byte of 0 for a state string, then the string as the
// host stores it), and a program number under JUCE's program key.
TEST_CASE ("write the LV2 state fuzzing seeds", "[.write-fixtures]")
{
    const auto corpus = fixtures + "/../fuzz/corpus/lv2";
    const std::pair<const char*, std::array<float, 4>> saved[] = {
        { "defaults", { 0.5f, 0.5f, 0.7f, 0.0f } },
        { "custom", { 0.8f, 0.3f, 0.6f, 0.0f } },
        { "bypassed", { 1.0f, 0.0f, 1.0f, 1.0f } },
    };
    for (const auto& [name, knobs] : saved)
    {
        kv7lv2::Lv2Pedal pedal (KV7_LV2_BUNDLE, KV7_LV2_URI, 48000.0, 512);
        const char* symbols[] = { "sustain", "tone", "volume", "bypass" };
        for (size_t i = 0; i < knobs.size(); ++i)
            pedal.setControl (symbols[i], knobs[i]);
        std::vector<float> silence (512);
        const float* in[] = { silence.data(), silence.data() };
        float* out[] = { silence.data(), silence.data() };
        pedal.run (in, out, 512);
        const auto seed =
            std::string (1, '\0') + pedal.saveState().at (std::string (KV7_LV2_URI) + ":StateString").bytes.data();
        REQUIRE (writeFile (corpus + "/" + name + ".bin", { seed.begin(), seed.end() }));
    }
    REQUIRE (writeFile (corpus + "/program.bin", { 2, 0, 0, 0, 0 }));
}

TEST_CASE ("a component state saved by 1.0.0 restores and saves back byte for byte", "[host][state]")
{
    const auto fixture = readFile (fixtures + "/component-state-1.0.0.bin");
    REQUIRE_FALSE (fixture.empty());

    Instance restored;
    restored.restore (fixture);
    CHECK (controllerValue (restored, "sustain") == Approx (0.25).margin (1.0e-6));
    CHECK (controllerValue (restored, "tone") == Approx (0.75).margin (1.0e-6));
    CHECK (controllerValue (restored, "volume") == Approx (0.6).margin (1.0e-6));
    CHECK (controllerValue (restored, "bypass") == 1.0);
    CHECK (restored.controller->getParamNormalized (hostBypassId) == 1.0);
    CHECK (restored.state() == fixture);
}

namespace
{
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + static_cast<double> (now.tv_nsec) * 1.0e-9;
}
} // namespace

TEST_CASE ("private data claiming huge counts and sizes is read safely and quickly", "[host][state]")
{
    // A trailer whose value tree claims two billion children, properties or
    // array elements, or a two-gigabyte binary property, in a few bytes.
    const auto compressedInt = [] (std::vector<uint8_t>& out, uint32_t value)
    {
        out.push_back (4);
        for (int i = 0; i < 4; ++i)
            out.push_back (static_cast<uint8_t> (value >> (8 * i)));
    };

    struct Case
    {
        const char* what;
        std::vector<uint8_t> tree;
    };

    std::vector<Case> cases;
    {
        std::vector<uint8_t> t{ 'T', 0 };
        compressedInt (t, 0);          // no properties
        compressedInt (t, 0x7fffffff); // children
        cases.push_back ({ "children", t });
    }
    {
        std::vector<uint8_t> t{ 'T', 0 };
        compressedInt (t, 0x7fffffff); // properties
        cases.push_back ({ "properties", t });
    }
    {
        std::vector<uint8_t> t{ 'T', 0 };
        compressedInt (t, 1);
        t.insert (t.end(), { 'B', 'y', 'p', 'a', 's', 's', 0 });
        compressedInt (t, 0x7fffffff); // value size
        t.push_back (6);               // binary
        cases.push_back ({ "binary value", t });
    }
    {
        std::vector<uint8_t> t{ 'T', 0 };
        compressedInt (t, 1);
        t.insert (t.end(), { 'B', 'y', 'p', 'a', 's', 's', 0 });
        compressedInt (t, 2);
        t.push_back (7);               // array
        compressedInt (t, 0x7fffffff); // elements
        cases.push_back ({ "array value", t });
    }

    Instance source;
    setParameters (source, { { parameterId ("sustain"), 0.25 } });
    const auto saved = source.state();
    const std::vector<uint8_t> processorBlock (saved.begin(),
                                               saved.begin() + static_cast<long> (processorBlockOf (saved)));

    for (const auto& c : cases)
    {
        INFO (c.what);
        auto state = processorBlock;
        state.resize (state.size() + 8, 0);
        state.insert (state.end(), c.tree.begin(), c.tree.end());
        state.resize (state.size() + 8, 0);
        writeLittleEndian64 (state, state.size() - 8, c.tree.size());
        state.insert (state.end(), privateDataMarker, privateDataMarker + privateDataMarkerSize);

        // A reader that believed the claim would loop two billion times: many
        // seconds of its own thread's CPU time, however idle the machine. A
        // bounded one needs milliseconds. CPU time, unlike the clock on the
        // wall, does not grow when other work shares the machine.
        Instance restored;
        const auto started = threadCpuSeconds();
        restored.restore (state);
        CHECK (threadCpuSeconds() - started < 2.0);
        CHECK (controllerValue (restored, "sustain") == Approx (0.25).margin (1.0e-6));
    }
}
