// The host contract, proven through the raw VST3 interfaces: the built bundle
// is opened with dlopen and driven exactly as a DAW drives it, with no JUCE on
// this side.
#include "EditorWindow.h"
#include "HostBytes.h"
#include "RawHost.h"
#include "lv2/Lv2Host.h"
#include "support/Alignment.h"
#include "support/Waiting.h"

// Samples and parameter values are compared bit for bit on purpose.
#pragma GCC diagnostic ignored "-Wfloat-equal"

#include "pluginterfaces/base/funknownimpl.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstchannelcontextinfo.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstplugview.h"
#include "pluginterfaces/vst/ivstremapparamid.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "pluginterfaces/vst/vstspeaker.h"

#include <catch2/catch.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>

using namespace Steinberg;
using namespace rawhost;

namespace
{
constexpr const char* vendor = "Quenmar Pedals";
constexpr const char* pluginName = "KV-7 Fuzz";
constexpr Vst::ProgramListID programListId = 0x70727374; // "prst"

const auto& componentId = componentClassId;
const auto& controllerId = controllerClassId;

// The host's instance, checked at every step.
struct Instance : PluginInstance
{
    // A failed construction leaves its reason in error, so the text is attached before the check
    // that ends the test. Tests can use component, controller and processor without null checks
    // after this.
    Instance() : PluginInstance (builtModule().newFactory())
    {
        INFO (error);
        REQUIRE (error.empty());
    }

    void activate (double sampleRate = 48000.0, int32 maxBlock = 512)
    {
        REQUIRE (PluginInstance::activate (sampleRate, maxBlock));
    }

    // Hides the base method so that an empty state ends the test here; callers go on to count back
    // from the end of the bytes.
    std::vector<uint8_t> state()
    {
        auto bytes = PluginInstance::state();
        REQUIRE_FALSE (bytes.empty());
        return bytes;
    }
};

// Sines with a peak of 0.4 that depend on nothing but the sample index, so two runs can be
// compared bit for bit. Channel 1 has twice the frequency of channel 0 (about 474 and 237 Hz at 48
// kHz), so swapped or copied channels show up as a difference.
std::vector<std::vector<float>> testSignal (int numChannels, int numSamples)
{
    std::vector<std::vector<float>> signal (static_cast<size_t> (numChannels));
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            signal[static_cast<size_t> (c)].push_back (
                0.4f * std::sin (0.031f * static_cast<float> (i) * static_cast<float> (c + 1)));
    return signal;
}

// Catches NaN as well as both infinities. Audio without samples counts as finite, so a caller that
// needs output must check its size separately.
bool allFinite (const std::vector<std::vector<float>>& audio)
{
    for (auto& channel : audio)
        for (auto sample : channel)
            if (! std::isfinite (sample))
                return false;
    return true;
}
} // namespace

//==============================================================================
// [juce-version]: the tests so tagged check what the JUCE version the bundle is
// built on decides in its VST3 client (its SDK version, whether it adds a
// factory class of its own, the entry points it exports). Each version we
// build on has its line here; a JUCE upgrade adds one, checked anew.
namespace
{
// One row of facts per JUCE version. The tests compare exact strings and counts against it, so a
// row has to hold what that version's client really reports.
struct JuceVst3Client
{
    int juceVersion; // 8.0.12 is 80012
    const char* sdkVersion;
    int32 classCount;
};

constexpr JuceVst3Client juceVst3Clients[] = {
    // A third class after our two, JUCE's "Plugin Compatibility Class".
    { 80006, "VST 3.7.12", 3 },
    // The SDK version as designed, and our two classes alone.
    { 80012, "VST 3.8.0", 2 },
};

const JuceVst3Client& juceVst3Client()
{
    for (const auto& client : juceVst3Clients)
        if (client.juceVersion == KV7_JUCE_VERSION_NUMBER)
            return client;
    // FAIL throws, so a version without a row ends the test instead of being judged by another
    // version's row. The return below is there to give the function a value on each path.
    FAIL ("no line in juceVst3Clients for JUCE " << KV7_JUCE_VERSION_NUMBER);
    return juceVst3Clients[0];
}
} // namespace

TEST_CASE ("the module exports the Linux entry points and enters", "[host][module][juce-version]")
{
    // Loading and entering are checked separately: a null handle means the library did not open,
    // while entered tells whether its entry function accepted the host. The error text is attached
    // first so that either failure explains itself.
    auto& module = builtModule();
    INFO (module.error);
    REQUIRE (module.handle != nullptr);
    REQUIRE (module.entered);
}

TEST_CASE ("every factory carries the vendor and the Unicode flag, byte for byte", "[host][factory][juce-version]")
{
    auto first = builtModule().newFactory();
    auto second = builtModule().newFactory();
    REQUIRE (first != nullptr);
    REQUIRE (second != nullptr);
    // Each request must give an object of its own, and both are then put through the same checks
    // below, so a second factory cannot come back half filled.
    CHECK (first.get() != second.get());

    PFactoryInfo expected;
    // Zeroed as raw memory, because the comparison below covers the bytes after the vendor's
    // terminator and the unused text fields too.
    std::memset (static_cast<void*> (&expected), 0, sizeof (expected));
    std::strcpy (expected.vendor, vendor);
    expected.flags = PFactoryInfo::kUnicode;

    for (auto* factory : { first.get(), second.get() })
    {
        PFactoryInfo info;
        // Filled with 0xCC beforehand so that a byte the plug-in leaves unwritten differs from the
        // expected zero instead of matching by luck.
        std::memset (static_cast<void*> (&info), 0xCC, sizeof (info));
        REQUIRE (factory->getFactoryInfo (&info) == kResultOk);

        CHECK (std::string (info.vendor) == vendor);
        // kUnicode is 1 << 4, so 16. The exact comparison also fails when another flag is set
        // beside it.
        CHECK (info.flags == 16);
        for (size_t i = 0; i < sizeof (info); ++i)
        {
            INFO ("factory info byte " << i);
            // REQUIRE rather than CHECK: the first wrong byte ends the test, where CHECK could
            // report hundreds of them.
            REQUIRE (reinterpret_cast<const uint8_t*> (&info)[i] == reinterpret_cast<const uint8_t*> (&expected)[i]);
        }

        CHECK (factory->getFactoryInfo (nullptr) == kInvalidArgument);
        CHECK (factory->countClasses() == juceVst3Client().classCount);
    }
}

TEST_CASE ("classes 0 and 1 are the component and the controller under their fixed IDs",
           "[host][factory][juce-version]")
{
    auto factory = builtModule().newFactory();
    // The same factory object is asked for its newer interfaces, since hosts differ in which
    // generation of class info they read. The loop below holds the three answers against each
    // other for the same index.
    auto factory2 = query<IPluginFactory2> (factory);
    auto factory3 = query<IPluginFactory3> (factory);
    REQUIRE (factory2 != nullptr);
    REQUIRE (factory3 != nullptr);

    struct Expected
    {
        std::array<uint8_t, 16> id;
        const char* category;
    };
    const Expected classes[] = {
        { componentId, "Audio Module Class" },
        { controllerId, "Component Controller Class" },
    };

    // Looks at the first two classes alone; a third one, where the JUCE version adds it, is
    // handled after the loop.
    for (int32 index = 0; index < 2; ++index)
    {
        const auto& e = classes[index];

        PClassInfo info{};
        REQUIRE (factory->getClassInfo (index, &info) == kResultOk);
        PClassInfo2 info2{};
        REQUIRE (factory2->getClassInfo2 (index, &info2) == kResultOk);
        PClassInfoW infoW{};
        REQUIRE (factory3->getClassInfoUnicode (index, &infoW) == kResultOk);

        for (size_t b = 0; b < 16; ++b)
        {
            INFO ("class " << index << " ID byte " << b);
            // The SDK stores class IDs as plain char, which is signed on common platforms. Without
            // the cast a byte such as 0xCD would read as -51 and never equal 205.
            CHECK (static_cast<uint8_t> (info.cid[b]) == e.id[b]);
            CHECK (static_cast<uint8_t> (info2.cid[b]) == e.id[b]);
            CHECK (static_cast<uint8_t> (infoW.cid[b]) == e.id[b]);
        }

        INFO ("class " << index);
        CHECK (std::string (info.category) == e.category);
        CHECK (std::string (info.name) == pluginName);
        CHECK (info.cardinality == PClassInfo::kManyInstances);

        CHECK (std::string (info2.category) == e.category);
        CHECK (std::string (info2.name) == pluginName);
        CHECK (std::string (info2.vendor) == vendor);
        CHECK (std::string (info2.version) == KV7_VERSION);
        CHECK (std::string (info2.subCategories) == "Fx");
        CHECK (std::string (info2.sdkVersion) == juceVst3Client().sdkVersion);
        // Zero claims none of the component flags, so the plug-in does not tell a host that its
        // two halves may run on different computers.
        CHECK (info2.classFlags == 0);
        CHECK (info2.cardinality == PClassInfo::kManyInstances);

        // Even in the Unicode info the category and the subcategories are 8-bit text, so these are
        // compared directly, while the 16-bit fields go through toString.
        CHECK (std::string (infoW.category) == e.category);
        CHECK (toString (infoW.name) == pluginName);
        CHECK (toString (infoW.vendor) == vendor);
        CHECK (toString (infoW.version) == KV7_VERSION);
        CHECK (toString (infoW.sdkVersion) == juceVst3Client().sdkVersion);
        CHECK (std::string (infoW.subCategories) == "Fx");
        CHECK (infoW.classFlags == 0);
        CHECK (infoW.cardinality == PClassInfo::kManyInstances);
    }

    // A null destination must be answered with an error code. The index is a valid one, so the
    // pointer is the sole reason to refuse.
    CHECK (factory->getClassInfo (0, nullptr) == kInvalidArgument);
    CHECK (factory2->getClassInfo2 (0, nullptr) == kInvalidArgument);
    CHECK (factory3->getClassInfoUnicode (0, nullptr) == kInvalidArgument);

    // Index 2 exists just in the versions whose row says three classes; asking for it elsewhere
    // would be out of range.
    if (juceVst3Client().classCount == 3)
    {
        PClassInfo compatibility{};
        REQUIRE (factory->getClassInfo (2, &compatibility) == kResultOk);
        CHECK (std::string (compatibility.category) == "Plugin Compatibility Class");
    }
}

TEST_CASE ("createInstance checks its arguments and builds both classes", "[host][factory]")
{
    auto factory = builtModule().newFactory();
    void* object = nullptr;

    // An interface ID of sixteen zero bytes names no interface, and the plug-in is expected to
    // call that a bad argument rather than an unsupported one.
    const char zeroIid[16] = {};
    CHECK (factory->createInstance (nullptr, Vst::IComponent::iid, &object) == kInvalidArgument);
    CHECK (factory->createInstance (tuidOf (componentId), zeroIid, &object) == kInvalidArgument);

    // A well-formed ID that belongs to neither class. This call passes the argument checks and
    // fails in the lookup, hence kNoInterface where the two calls above get kInvalidArgument.
    const auto unknown = classId (0x01020304, 0x05060708);
    CHECK (factory->createInstance (tuidOf (unknown), Vst::IComponent::iid, &object) == kNoInterface);
    // A failed call must leave no object behind, since a host would otherwise use or release it.
    CHECK (object == nullptr);

    // Catch2 runs the test from the top for each section, so each of the two gets a new instance
    // built by the same steps.
    Instance instance;

    SECTION ("the component exposes what a host asks of an audio effect")
    {
        auto* c = instance.component.get();
        CHECK (query<IPluginBase> (c) != nullptr);
        CHECK (query<Vst::IComponent> (c) != nullptr);
        CHECK (query<Vst::IAudioProcessor> (c) != nullptr);
        CHECK (query<Vst::IUnitInfo> (c) != nullptr);
        CHECK (query<Vst::IConnectionPoint> (c) != nullptr);

        auto requirements = query<Vst::IProcessContextRequirements> (c);
        REQUIRE (requirements != nullptr);
        // 0x7FF is 2^11 - 1, the eleven lowest flag bits all set. A host may leave out context
        // fields a plug-in does not ask for, so a cleared bit here would mean one field less
        // during process.
        CHECK (requirements->getProcessContextRequirements() == 0x7FFu);

        TUID controllerClass{};
        // This is how a host gets from the component to its controller, so the ID must be the very
        // one under which the factory lists the second class.
        REQUIRE (instance.component->getControllerClassId (controllerClass) == kResultOk);
        CHECK (std::memcmp (controllerClass, controllerId.data(), 16) == 0);
    }

    SECTION ("the controller exposes what a host asks of an edit controller")
    {
        auto* c = instance.controller.get();
        CHECK (query<Vst::IEditController> (c) != nullptr);
        CHECK (query<Vst::IEditController2> (c) != nullptr);
        CHECK (query<Vst::IConnectionPoint> (c) != nullptr);
        CHECK (query<Vst::IMidiMapping> (c) != nullptr);
        CHECK (query<Vst::IUnitInfo> (c) != nullptr);
        CHECK (query<Vst::IRemapParamID> (c) != nullptr);
        CHECK (query<Vst::ChannelContext::IInfoListener> (c) != nullptr);
    }
}

//==============================================================================
TEST_CASE ("the controller lists five parameters with hashed IDs, the last the host bypass", "[host][controller]")
{
    Instance instance;
    auto& controller = *instance.controller;
    // Ends the test on another count, because the loop below asks for indices 0 to 4 and would
    // otherwise report follow-on errors.
    REQUIRE (controller.getParameterCount() == 5);

    struct Expected
    {
        Vst::ParamID id;
        const char* title;
        int32 stepCount;
        double defaultValue;
        int32 flags;
    };

    // The order matters: each row is compared with the parameter at the same index. Both switches
    // carry the title "Bypass", so the ID and the flags are what tells them apart.
    const Expected expected[] = {
        // The knobs are continuous to the host (step count 0); the two bypasses are switches.
        { parameterId ("sustain"), "Sustain", 0, 0.5, Vst::ParameterInfo::kCanAutomate },
        { parameterId ("tone"), "Tone", 0, 0.5, Vst::ParameterInfo::kCanAutomate },
        { parameterId ("volume"), "Volume", 0, 0.7, Vst::ParameterInfo::kCanAutomate },
        { parameterId ("bypass"), "Bypass", 1, 0.0, Vst::ParameterInfo::kCanAutomate },
        { hostBypassId, "Bypass", 1, 0.0, Vst::ParameterInfo::kCanAutomate | Vst::ParameterInfo::kIsBypass },
    };

    for (int32 i = 0; i < 5; ++i)
    {
        const auto& e = expected[i];
        Vst::ParameterInfo info{};
        REQUIRE (controller.getParameterInfo (i, info) == kResultOk);

        INFO ("parameter " << i << " (" << e.title << ")");
        CHECK (info.id == e.id);
        CHECK (toString (info.title) == e.title);
        CHECK (info.stepCount == e.stepCount);
        // The margin is an absolute tolerance. Approx alone scales with the expected value, so it
        // would allow nothing around a default of 0.0, and 0.7 held as a float is already about
        // 1.2e-8 away from the double.
        CHECK (info.defaultNormalizedValue == Approx (e.defaultValue).margin (1.0e-6));
        // Compared whole, so that kIsBypass appears on the last parameter and on no other. A host
        // takes the parameter with that flag as its own bypass switch.
        CHECK (info.flags == e.flags);
        CHECK (info.unitId == Vst::kRootUnitId);
        // Asks by ID what was just read by index: a new controller must hold its defaults before
        // any state or change has reached it.
        CHECK (controller.getParamNormalized (e.id) == Approx (e.defaultValue).margin (1.0e-6));
    }

    auto midiMapping = query<Vst::IMidiMapping> (instance.controller);
    REQUIRE (midiMapping != nullptr);
    // The mapping interface exists but has to assign nothing. Modulation, volume, sustain pedal
    // and pitch bend stand in for the rest; a mapping for one of them would let incoming MIDI move
    // a parameter.
    for (Vst::CtrlNumber cc :
         { Vst::CtrlNumber (1), Vst::CtrlNumber (7), Vst::CtrlNumber (64), Vst::CtrlNumber (Vst::kPitchBend) })
    {
        Vst::ParamID mapped = 0;
        INFO ("MIDI controller " << cc);
        CHECK (midiMapping->getMidiControllerAssignment (0, 0, cc, mapped) != kResultOk);
    }
}

TEST_CASE ("one root unit with one program list holding the program Default", "[host][controller]")
{
    Instance instance;

    // A host may ask either half for the units, so both must tell the same story. The casts give
    // the two different pointer types the common one the list needs.
    for (auto* object :
         { static_cast<FUnknown*> (instance.controller.get()), static_cast<FUnknown*> (instance.component.get()) })
    {
        auto units = query<Vst::IUnitInfo> (object);
        REQUIRE (units != nullptr);

        REQUIRE (units->getUnitCount() == 1);
        Vst::UnitInfo unit{};
        REQUIRE (units->getUnitInfo (0, unit) == kResultOk);
        CHECK (unit.id == Vst::kRootUnitId);
        CHECK (unit.parentUnitId == Vst::kNoParentUnitId);
        CHECK (toString (unit.name) == "Root Unit");
        // The unit points at its program list by ID, so this must be the ID the list itself
        // reports below; with a different one the host would find no programs for the unit.
        CHECK (unit.programListId == programListId);

        REQUIRE (units->getProgramListCount() == 1);
        Vst::ProgramListInfo list{};
        REQUIRE (units->getProgramListInfo (0, list) == kResultOk);
        CHECK (list.id == programListId);
        CHECK (toString (list.name) == "Factory Presets");
        CHECK (list.programCount == 1);

        // The name is fetched with the list's ID and a program index, here 0, the one valid index
        // while programCount is 1.
        Vst::String128 programName{};
        REQUIRE (units->getProgramName (programListId, 0, programName) == kResultOk);
        CHECK (toString (programName) == "Default");
    }
}

//==============================================================================
TEST_CASE ("one stereo audio bus each way, no event buses, mono or stereo only", "[host][buses]")
{
    Instance instance;
    auto& component = *instance.component;

    CHECK (component.getBusCount (Vst::kAudio, Vst::kInput) == 1);
    CHECK (component.getBusCount (Vst::kAudio, Vst::kOutput) == 1);
    CHECK (component.getBusCount (Vst::kEvent, Vst::kInput) == 0);
    CHECK (component.getBusCount (Vst::kEvent, Vst::kOutput) == 0);

    // The two buses are expected to match in each respect but their name, so one loop covers them.
    for (auto direction : { Vst::kInput, Vst::kOutput })
    {
        Vst::BusInfo bus{};
        REQUIRE (component.getBusInfo (Vst::kAudio, direction, 0, bus) == kResultOk);
        INFO ("direction " << direction);
        CHECK (bus.mediaType == Vst::kAudio);
        CHECK (bus.direction == direction);
        CHECK (bus.channelCount == 2);
        CHECK (toString (bus.name) == (direction == Vst::kInput ? "Input" : "Output"));
        CHECK (bus.busType == Vst::kMain);
        // Compared whole: the bus is active by default and carries no other flag, such as one for
        // control voltage.
        CHECK (bus.flags == Vst::BusInfo::kDefaultActive);
    }

    struct Case
    {
        const char* what;
        Vst::SpeakerArrangement input, output;
        bool accepted;
    };
    // The cases run one after another on the same instance, so the refused ones come after an
    // accepted stereo layout and the plug-in has to turn them down from a working state.
    const Case cases[] = {
        { "mono/mono", Vst::SpeakerArr::kMono, Vst::SpeakerArr::kMono, true },
        { "stereo/stereo", Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kStereo, true },
        { "mono/stereo", Vst::SpeakerArr::kMono, Vst::SpeakerArr::kStereo, false },
        { "stereo/mono", Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kMono, false },
        { "5.1/5.1", Vst::SpeakerArr::k51, Vst::SpeakerArr::k51, false },
        { "quad/quad", Vst::SpeakerArr::k40Music, Vst::SpeakerArr::k40Music, false },
    };

    for (const auto& c : cases)
    {
        INFO (c.what);
        // The interface takes pointers to non-const arrangements, so the call gets copies and the
        // table stays as written.
        auto in = c.input, out = c.output;
        // Compares two truths, so one line serves both outcomes: an accepted case fails on a
        // refusal and a refused case fails on kResultTrue.
        CHECK ((instance.processor->setBusArrangements (&in, 1, &out, 1) == kResultTrue) == c.accepted);

        if (c.accepted)
        {
            // Reads the layout back, as a call could return success without switching. It starts
            // at 0 so that an untouched variable does not pass for mono or stereo.
            Vst::SpeakerArrangement current = 0;
            REQUIRE (instance.processor->getBusArrangement (Vst::kOutput, 0, current) == kResultTrue);
            CHECK (current == c.output);
        }
    }

    CHECK (instance.processor->canProcessSampleSize (Vst::kSample32) == kResultTrue);
    CHECK (instance.processor->canProcessSampleSize (Vst::kSample64) != kResultTrue);

    // A host might skip the question above and just set up 64-bit processing. That has to be
    // refused as well, or process would later be handed double buffers.
    Vst::ProcessSetup doublePrecision{ Vst::kRealtime, Vst::kSample64, 512, 48000.0 };
    CHECK (instance.processor->setupProcessing (doublePrecision) != kResultOk);
}

//==============================================================================
TEST_CASE ("audio through process: both bypasses pass the input through undelayed", "[host][audio]")
{
    Instance instance;
    instance.activate();
    // Two channels and one full block at the announced maximum of 512. The sections compare whole
    // outputs with it.
    const auto input = testSignal (2, 512);

    SECTION ("processing changes the sound and reports the delay it measures")
    {
        const auto output = processBlock (*instance.processor, input);
        REQUIRE (output.size() == 2);
        CHECK (allFinite (output));
        // The default settings must colour the sound, otherwise the bypass sections below would
        // prove nothing by finding the input unchanged.
        CHECK (output != input);

        // Low drive, bright tone: nearly linear. The oversampler's delay is
        // fractional and the pedal reports the next whole sample.
        ParameterChanges nearlyLinear;
        nearlyLinear.add (parameterId ("sustain"), 0.0);
        nearlyLinear.add (parameterId ("tone"), 1.0);
        // This block carries the settings and its output is dropped, so that the noise which
        // follows is heard with both knobs already set.
        processBlock (*instance.processor, testSignal (2, 512), &nearlyLinear);
        const auto noise = kv7test::quietNoise (512);
        // The same noise goes into both channels, while the measurement below looks at the first
        // output channel alone.
        const auto delayed = processBlock (*instance.processor, { noise, noise });
        const auto latency = static_cast<int> (instance.processor->getLatencySamples());
        const auto measured = kv7test::bestAlignment (noise, delayed[0], 16);
        INFO ("reported latency " << latency << ", measured delay " << measured);
        CHECK (latency > 0);
        // The best whole-sample match can fall on either side of a fractional delay. With a true
        // delay of 4.4 samples the pedal would report 5 and the search might find 4; with 4.8 it
        // would find 5.
        CHECK ((measured == latency || measured == latency - 1));
    }

    SECTION ("the host bypass")
    {
        ParameterChanges changes;
        changes.add (hostBypassId, 1.0);
        // Bit-for-bit equality with the same block leaves no room for a delay, a fade or a gain.
        // The switch therefore has to act from the first sample of the block that brings it.
        CHECK (processBlock (*instance.processor, input, &changes) == input);
        // The second call brings no changes, so this shows that the bypass stays on and was not a
        // matter of one block.
        CHECK (processBlock (*instance.processor, input) == input);
    }

    SECTION ("the plug-in's own bypass")
    {
        ParameterChanges changes;
        changes.add (parameterId ("bypass"), 1.0);
        // The same demands as for the host bypass, reached through the pedal's own parameter. Both
        // have to be tested because they are separate parameters with separate IDs.
        CHECK (processBlock (*instance.processor, input, &changes) == input);
        CHECK (processBlock (*instance.processor, input) == input);
    }

    SECTION ("parameter changes in the queue reach the sound")
    {
        ParameterChanges changes;
        changes.add (parameterId ("volume"), 0.0);
        processBlock (*instance.processor, input, &changes);

        std::vector<std::vector<float>> output;
        // Gives the volume time to reach zero: 100 blocks of 512 samples are 51200 samples, a
        // little over a second at 48 kHz. Each pass overwrites the output, so the last block alone
        // is judged.
        for (int block = 0; block < 100; ++block)
            output = processBlock (*instance.processor, input);

        float peak = 0.0f;
        for (auto& channel : output)
            for (auto sample : channel)
                peak = std::max (peak, std::abs (sample));
        // 1.0e-6 is 120 dB below full scale, which allows a tiny remainder of a fade but nothing
        // audible.
        CHECK (peak < 1.0e-6f);
    }
}

//==============================================================================
namespace
{
// Runs a signal through in blocks, the settings arriving with the first one,
// and returns every output channel whole.
std::vector<std::vector<float>> processInBlocks (Instance& instance,
                                                 const std::vector<std::vector<float>>& input,
                                                 const NullChannels& nullChannels = {},
                                                 size_t blockSize = 512)
{
    // The length of the input must be a multiple of blockSize, as the slices below are not clamped
    // at the end. With 4096 samples and blocks of 512, start runs from 0 to 3584 in eight calls.
    std::vector<std::vector<float>> output (input.size());

    for (size_t start = 0; start < input.front().size(); start += blockSize)
    {
        // Made anew for each block, so from the second one on the plug-in gets a change list that
        // is present but empty, and the values from the first block must persist.
        ParameterChanges settings;
        if (start == 0)
            for (auto [id, value] : { std::pair{ "sustain", 0.8 }, { "tone", 0.3 }, { "volume", 0.6 } })
                settings.add (parameterId (id), value);

        std::vector<std::vector<float>> block;
        for (auto& channel : input)
            block.emplace_back (channel.begin() + static_cast<long> (start),
                                channel.begin() + static_cast<long> (start + blockSize));

        const auto processed = processBlock (*instance.processor, block, &settings, nullChannels);
        // Checked before indexing: a missing channel would otherwise be read past the end of the
        // vector.
        REQUIRE (processed.size() == input.size());
        for (size_t c = 0; c < input.size(); ++c)
            output[c].insert (output[c].end(), processed[c].begin(), processed[c].end());
    }

    return output;
}
} // namespace

TEST_CASE ("buses as real hosts pass them: the connected channel sounds exactly as in mono", "[host][audio]")
{
    const auto signal = testSignal (2, 8 * 512);

    Instance monoInstance;
    // The mono reference is set up before activate, since VST3 allows a change of bus arrangement
    // only while the component is inactive.
    auto mono = Vst::SpeakerArr::kMono;
    REQUIRE (monoInstance.processor->setBusArrangements (&mono, 1, &mono, 1) == kResultTrue);
    monoInstance.activate();
    const auto expected = processInBlocks (monoInstance, { signal[0] })[0];
    // Guards the comparison below: if the reference were silent, an instance that outputs nothing
    // would match it.
    REQUIRE (std::any_of (expected.begin(), expected.end(), [] (float sample) { return std::abs (sample) > 0.1f; }));

    struct Case
    {
        const char* what;
        Vst::SpeakerArrangement requestedInput, requestedOutput;
        NullChannels nullChannels;
    };
    const Case cases[] = {
        // Ardour 7 on a mono track (strict I/O): it asks for stereo in and
        // mono out, which is refused, and then passes two channels each way.
        { "stereo in, mono out asked, two channels passed", Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kMono, {} },
        // Hosts may leave channels they have not connected null.
        { "stereo, input channel 1 null", Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kStereo, { { 1 }, {} } },
        { "stereo, output channel 1 null", Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kStereo, { {}, { 1 } } },
        { "stereo, channel 1 null both ways", Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kStereo, { { 1 }, { 1 } } },
    };

    for (const auto& c : cases)
    {
        INFO (c.what);
        Instance instance;
        auto input = c.requestedInput, output = c.requestedOutput;
        // The result is left unchecked because the first case is meant to be refused. The plug-in
        // then stays on its stereo default and still has to cope with the two channels it is
        // given.
        instance.processor->setBusArrangements (&input, 1, &output, 1);
        instance.activate();
        const auto processed = processInBlocks (instance, signal, c.nullChannels);
        // Channel 0 is the connected one in each case, and it was also the input of the mono run.
        // Exact equality shows that neither a null neighbour nor the second channel's signal leaks
        // into it.
        CHECK (processed[0] == expected);
        // Channel 1 has no reference to be equal to, so it just has to be free of NaN and
        // infinities.
        CHECK (allFinite (processed));
    }
}

TEST_CASE ("a call longer than the host's announced maximum goes through in pieces of that size", "[host][audio]")
{
    // The VST3 interfaces forbid it, yet a host that does it must not make the
    // plug-in write past its buffers (the sanitizer build checks that too).
    constexpr size_t maxBlock = 128;
    // 16 * 128 = 2048 samples, which blocks of 128, 256 and 1024 divide without a remainder, as
    // processInBlocks needs.
    const auto signal = testSignal (2, 16 * maxBlock);

    Instance withinMaximum;
    withinMaximum.activate (48000.0, static_cast<int32> (maxBlock));
    // The reference run keeps within the announced maximum: sixteen calls of 128 samples.
    const auto expected = processInBlocks (withinMaximum, signal, {}, maxBlock);

    // The same audio in eight calls of 256 and then in two of 1024. The announced maximum stays
    // 128, so the plug-in has to cut each call into two or eight pieces itself.
    for (const size_t longBlock : { 2 * maxBlock, 8 * maxBlock })
    {
        INFO ("calls of " << longBlock << " samples");
        Instance overMaximum;
        overMaximum.activate (48000.0, static_cast<int32> (maxBlock));
        // Equality holds only if each piece is treated just like a call of its own, including how
        // settings move from block to block. Dropped or repeated samples at a seam would show
        // here.
        CHECK (processInBlocks (overMaximum, signal, {}, longBlock) == expected);
    }
}

//==============================================================================
namespace
{
// The processor's own block at the start of a component state.
size_t processorBlockOf (const std::vector<uint8_t>& state)
{
    // Wraps the size lookup for tests that cut the state at this point: a 0 would make them work
    // on an empty block, so it ends the test.
    const auto size = processorBlockSize (state);
    INFO ("a component state starts with the processor's binary XML block");
    REQUIRE (size > 0);
    return size;
}

void setParameters (Instance& instance, std::initializer_list<std::pair<Vst::ParamID, double>> values)
{
    // The values travel as a host's automation does, in the change list of a process call, so the
    // instance must be active first. One block of 64 samples is enough to deliver them, and its
    // output is ignored. The instance stays active afterwards.
    instance.activate();
    ParameterChanges changes;
    for (auto& [id, value] : values)
        changes.add (id, value);
    processBlock (*instance.processor, testSignal (2, 64), &changes);
}

double controllerValue (Instance& instance, const char* id)
{
    // Asks the controller, not the processor, so a test that uses this after a restore also proves
    // that the state reached the half a host displays.
    return instance.controller->getParamNormalized (parameterId (id));
}
} // namespace

TEST_CASE ("the component state is the processor block followed by the private-data trailer", "[host][state]")
{
    Instance source;
    // The host bypass is set along with two knobs because it is kept in the trailer and the knobs
    // in the processor's block, so both parts hold something other than defaults.
    setParameters (source,
                   { { parameterId ("sustain"), 0.25 }, { parameterId ("tone"), 0.75 }, { hostBypassId, 1.0 } });
    const auto state = source.state();

    const auto blockSize = processorBlockOf (state);
    // The least a state with a trailer can hold beyond the block: eight zero bytes, the eight-byte
    // size and the marker of 15. Checked first, as the reads below count back from the end.
    REQUIRE (state.size() > blockSize + 8 + 8 + privateDataMarkerSize);

    CHECK (std::string (state.end() - privateDataMarkerSize, state.end()) == privateDataMarker);
    // The trailer is read from its end: the marker takes the last 15 bytes and the size sits in
    // the 8 before it, 23 bytes from the end.
    const auto privateSize = readLittleEndian64 (state, state.size() - privateDataMarkerSize - 8);
    // The parts must add up with nothing left over. A block of 300 bytes and 60 bytes of private
    // data would give 300 + 8 + 60 + 8 + 15 = 391, with the size field at offset 368.
    CHECK (state.size() == blockSize + 8 + privateSize + 8 + privateDataMarkerSize);
    // Eight zero bytes part the processor's block from the private data; the count of the data
    // starts after them.
    CHECK (readLittleEndian64 (state, blockSize) == 0);

    const std::string privateData (state.begin() + static_cast<long> (blockSize + 8),
                                   state.begin() + static_cast<long> (blockSize + 8 + privateSize));
    // The same name occurs inside the data and again as the closing marker. This search covers
    // just the data, so the marker at the end cannot satisfy it.
    CHECK (privateData.find ("JUCEPrivateData") != std::string::npos);
    CHECK (privateData.find ("Bypass") != std::string::npos);

    SECTION ("restoring it sets the host bypass and the parameters, seen by the controller too")
    {
        Instance restored;
        restored.restore (state);
        CHECK (controllerValue (restored, "sustain") == Approx (0.25).margin (1.0e-6));
        CHECK (controllerValue (restored, "tone") == Approx (0.75).margin (1.0e-6));
        // The volume was never set in the source, so its default has to survive the trip beside
        // the changed values.
        CHECK (controllerValue (restored, "volume") == Approx (0.7).margin (1.0e-6));
        CHECK (restored.controller->getParamNormalized (hostBypassId) == 1.0);

        INFO ("saving the restored instance gives the same bytes");
        // Saving must be repeatable: a value that were rounded or reordered on loading would make
        // a project look changed after it was merely opened.
        CHECK (restored.state() == state);
    }

    SECTION ("a block without the trailer goes to the processor unchanged")
    {
        Instance restored;
        // Cut right after the block, so there is no marker at the end to look for. The knobs come
        // back, while the host bypass keeps its default because it was stored in the part cut off.
        restored.restore ({ state.begin(), state.begin() + static_cast<long> (blockSize) });
        CHECK (controllerValue (restored, "sustain") == Approx (0.25).margin (1.0e-6));
        CHECK (restored.controller->getParamNormalized (hostBypassId) == 0.0);
    }

    SECTION ("short blocks and blocks without the marker change nothing")
    {
        // These are the last bytes of a real state. 22 is the telling size: it holds the whole
        // marker but 7 of the 8 bytes of the size before it, one short of the 23 a reader needs.
        for (size_t size : { size_t (1), size_t (8), size_t (22) })
        {
            INFO (size << " bytes");
            Instance restored;
            restored.restore ({ state.end() - static_cast<long> (size), state.end() });
            // The source had 0.25, so the default of 0.5 shows that nothing was taken from the
            // fragment.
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
    // The eight-byte size stands just before the marker, so its offset is the state's length less
    // 23.
    const auto sizeOffset = saved.size() - privateDataMarkerSize - 8;
    const auto s = static_cast<uint64_t> (saved.size());

    // s - 31 would just fit; anything larger points outside the block.
    for (const uint64_t claimed : { s - 30, s, s + 1, uint64_t (1) << 32, uint64_t (1) << 63, ~uint64_t (0) })
    {
        INFO ("claimed private-data size " << claimed << " in a block of " << s);
        // A fresh copy for each claim, so that the size field is the one thing that differs from
        // the saved state.
        auto damaged = saved;
        writeLittleEndian64 (damaged, sizeOffset, claimed);

        Instance restored;
        restored.restore (damaged);

        // The source had the host bypass on. A 0 here shows that the private data was left aside,
        // not read in part.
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
        // The restart may arrive on another thread than the one polling flagsSoFar, so both take
        // the lock before they touch the list.
        const std::scoped_lock lock (mutex);
        restarts.push_back (flags);
        // Once true it stays true: a later restart outside any host call must not hide an earlier
        // one inside.
        restartedDuringHostCall = restartedDuringHostCall || insideHostCall;
        return kResultOk;
    }

    template <typename Call>
    void hostCall (Call&& call)
    {
        // Marks the time during which the host is inside the plug-in. A restart that arrives
        // between these two assignments is one a host holding a lock around its call could
        // deadlock on.
        insideHostCall = true;
        call();
        insideHostCall = false;
    }

    int32 flagsSoFar()
    {
        const std::scoped_lock lock (mutex);
        // Joins the flags of the restarts so far, so a waiting test does not care whether the
        // wanted bit came alone, with others or in a later restart.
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

    // Held by pointer so that the second section can destroy it before the test ends.
    auto instance = std::make_unique<Instance>();
    auto recorder = owned (new RestartRecorder);
    // The handler goes in before the state does; a restart asked for earlier would have nobody to
    // record it.
    REQUIRE (instance->controller->setComponentHandler (recorder) == kResultOk);
    // The order a host uses when it loads a project: the component gets its state first, then the
    // controller gets the same bytes. Each call has a stream of its own, as reading moves a
    // stream's position.
    REQUIRE (instance->component->setState (streamOf (bytes)) == kResultOk);
    recorder->hostCall ([&] { REQUIRE (instance->controller->setComponentState (streamOf (bytes)) == kResultOk); });

    // A host reading the parameters right after its call sees the values.
    CHECK (controllerValue (*instance, "sustain") == Approx (0.9));
    // Neither value is a default, and no message loop has been run by the test in between, so the
    // controller must have taken them during the call itself.
    CHECK (controllerValue (*instance, "tone") == Approx (0.15));

    SECTION ("the restart comes from the plug-in's message loop, never from within the host's call")
    {
        // Waits for the one flag that makes a host read the values again; other flags may come
        // along with it.
        CHECK (kv7test::waitUntil ([&] { return (recorder->flagsSoFar() & Vst::kParamValuesChanged) != 0; }));
        CHECK_FALSE (recorder->restartedDuringHostCall);
    }

    SECTION ("a controller that goes before its restart cancels it")
    {
        // Under AddressSanitizer, a restart delivered to the freed
        // controller shows as a use after free while the next instance runs.
        instance.reset();
        // Gives a restart that was still pending the chance to arrive: this instance is built, run
        // and saved while the old controller is already gone.
        Instance next;
        setParameters (next, { { parameterId ("volume"), 0.2 } });
        CHECK_FALSE (next.state().empty());
    }
}

TEST_CASE ("the controller creates the editor view", "[host][editor]")
{
    Instance instance;
    // createView hands its caller a reference, which owned takes over and releases at the end of
    // the test.
    auto view = owned (instance.controller->createView (Vst::ViewType::kEditor));
    REQUIRE (view != nullptr);
    CHECK (view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID) == kResultTrue);

    ViewRect size{};
    REQUIRE (view->getSize (&size) == kResultOk);
    // The window tests below open their host window at this same 280 by 400, so their pixel
    // positions hold only while the editor keeps this size.
    CHECK (size.getWidth() == 280);
    CHECK (size.getHeight() == 400);
    CHECK (view->canResize() != kResultTrue);
}

namespace
{
// The largest difference in any one of the three channels. For the LED colours 0xFF5147 and
// 0x57120E the channels differ by 168, 63 and 57, so the distance is 168, and a tolerance of 6
// cannot mistake one for the other.
int channelDistance (uint32_t rgb, uint32_t expected)
{
    int worst = 0;
    for (int shift : { 0, 8, 16 })
        worst = std::max (
            worst,
            std::abs (static_cast<int> ((rgb >> shift) & 0xff) - static_cast<int> ((expected >> shift) & 0xff)));
    return worst;
}

// The centre of the LED at the top of the face, as the window shows it; the
// host's window is black until the editor has drawn itself into it (and from
// then on the editor also takes the pointer's clicks).
uint32_t ledCentre (const EditorWindow& window)
{
    const auto shot = window.capture();
    // A failed capture has width 0 and no pixels to index. The 0 returned for it equals notDrawn,
    // so a loop waiting for the editor simply tries again.
    return shot.width > 0 ? shot.at (140, 108) : 0;
}

constexpr uint32_t notDrawn = 0x000000;
constexpr uint32_t ledOn = 0xFF5147;
constexpr uint32_t ledBypassed = 0x57120E;

// The editor needs an X display for its window; without one the test says so.
bool hasDisplay()
{
    if (std::getenv ("DISPLAY") != nullptr)
        return true;

    // A warning rather than a failure: on a machine without a display the window tests return
    // early and count as passed, with this line as the sign that they did not run.
    WARN ("no X display: run under xvfb-run to open the editor in a real window");
    return false;
}

int brightness (uint32_t rgb)
{
    // The plain mean of the three channels, rounded down: 0xFF5147 gives (255 + 81 + 71) / 3 =
    // 135.
    return static_cast<int> (((rgb >> 16) & 0xff) + ((rgb >> 8) & 0xff) + (rgb & 0xff)) / 3;
}
} // namespace

TEST_CASE ("the editor opens in a real X11 window and follows Bypass set by the host", "[host][editor][window]")
{
    if (! hasDisplay())
        return;

    using namespace std::chrono_literals;
    // Held by pointer because a section below destroys the plug-in while its view is still open.
    auto instance = std::make_unique<Instance>();
    auto frame = owned (new RunLoop);
    EditorWindow window (280, 400);
    REQUIRE (window.isOpen());

    const auto openView = [&]
    {
        auto view = owned (instance->controller->createView (Vst::ViewType::kEditor));
        REQUIRE (view != nullptr);
        // The frame is set before the view is attached, since the view finds the host's run loop
        // through it. Without the loop the editor would get no X events or timers here.
        REQUIRE (view->setFrame (frame) == kResultOk);
        REQUIRE (view->attached (window.nativeHandle(), kPlatformTypeX11EmbedWindowID) == kResultOk);
        return view;
    };

    auto view = openView();
    // Attaching must have registered at least one descriptor or timer; otherwise the wait that
    // follows could never see the editor draw.
    CHECK (frame->numHandlers() > 0);
    REQUIRE (frame->runUntil ([&] { return ledCentre (window) != notDrawn; }));

    // Kept as the reference for the later comparisons: the colour to change from and the
    // brightness to rise above.
    const auto on = window.capture();
    REQUIRE (on.width == 280);
    INFO ("LED centre when on: " << std::hex << on.at (140, 108));
    CHECK (channelDistance (on.at (140, 108), ledOn) <= 6);
    // The same two points are compared again after the bypass. While the pedal is on, the upper
    // one is brighter by more than 10 of 255.
    CHECK (brightness (on.at (135, 308)) > brightness (on.at (135, 316)) + 10);

    // The host turns the pedal's own Bypass on; the editor's poll must show it.
    instance->controller->setParamNormalized (parameterId ("bypass"), 1.0);
    // Waits for a change from the earlier colour, not for the expected one, so a wrong colour
    // shows in the check below with its value instead of as a timeout.
    CHECK (frame->runUntil ([&] { return ledCentre (window) != on.at (140, 108); }));

    const auto bypassed = window.capture();
    INFO ("LED centre when bypassed: " << std::hex << bypassed.at (140, 108));
    CHECK (channelDistance (bypassed.at (140, 108), ledBypassed) <= 6);
    // The lower point must now be lighter than it was in the first capture, so the bypass shows in
    // the face of the pedal as well as in the LED.
    CHECK (brightness (bypassed.at (135, 316)) > brightness (on.at (135, 316)) + 10);

    // The view has to leave the window before its last reference is dropped; this is the order a
    // host keeps when it closes an editor.
    view->removed();
    view = nullptr;

    // Opens and closes the editor on the same plug-in, window and frame. The loop runs for 50 ms
    // each time so that the new view's handlers are really called, and a handler left by an
    // earlier view would be called as well.
    for (int i = 0; i < 4; ++i)
    {
        view = openView();
        frame->run (50ms);
        view->removed();
        view = nullptr;
    }

    SECTION ("the plug-in goes away while its view is open")
    {
        view = openView();
        frame->run (50ms);
        // The opposite of the usual order: the component and the controller are let go while the
        // view is still attached, and removed must then work without them.
        instance.reset();
        view->removed();
        view = nullptr;
    }

    SECTION ("the plug-in goes away after its view closed") { instance.reset(); }
}

namespace
{
// The host's side of edits made in the plug-in's own editor, as a DAW records
// them for automation.
class EditRecorder final : public U::Implements<U::Directly<Vst::IComponentHandler>>
{
public:
    tresult PLUGIN_API beginEdit (Vst::ParamID id) override { return record ("begin", id); }
    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue value) override
    {
        // std::to_string writes six decimals, so a value of 1 is recorded as "perform 1.000000".
        // The strings the test expects depend on that form.
        return record ("perform " + std::to_string (value), id);
    }
    tresult PLUGIN_API endEdit (Vst::ParamID id) override { return record ("end", id); }
    tresult PLUGIN_API restartComponent (int32) override { return kResultOk; }

    // The edits of one parameter, in the order they came.
    std::vector<std::string> editsOf (Vst::ParamID id) const
    {
        std::vector<std::string> result;
        // The edits are kept in one list in order of arrival, so picking out one ID keeps the
        // begin, perform, end sequence intact.
        for (auto& [editedId, what] : edits)
            if (editedId == id)
                result.push_back (what);
        return result;
    }

private:
    tresult record (std::string what, Vst::ParamID id)
    {
        edits.emplace_back (id, std::move (what));
        return kResultOk;
    }

    std::vector<std::pair<Vst::ParamID, std::string>> edits;
};
} // namespace

TEST_CASE ("pressing the footswitch is one complete edit of Bypass the host can record", "[host][editor][window]")
{
    if (! hasDisplay())
        return;

    Instance instance;
    auto recorder = owned (new EditRecorder);
    REQUIRE (instance.controller->setComponentHandler (recorder) == kResultOk);

    auto frame = owned (new RunLoop);
    EditorWindow window (280, 400);
    REQUIRE (window.isOpen());
    auto view = owned (instance.controller->createView (Vst::ViewType::kEditor));
    REQUIRE (view != nullptr);
    REQUIRE (view->setFrame (frame) == kResultOk);
    REQUIRE (view->attached (window.nativeHandle(), kPlatformTypeX11EmbedWindowID) == kResultOk);
    // The click must wait for this: before the editor has drawn itself, a press would go to the
    // bare host window and be lost.
    REQUIRE (frame->runUntil ([&] { return ledCentre (window) != notDrawn; }));

    // The middle of the footswitch: on, then bypassed, then on again; each
    // press is one edit of three calls.
    const auto editsMade = [&] (size_t count) { return recorder->editsOf (parameterId ("bypass")).size() >= count; };
    window.click (140, 322);
    // Waits for the whole first edit before clicking again, so that the two presses stay apart and
    // the order in the list is certain.
    CHECK (frame->runUntil ([&] { return editsMade (3); }));
    CHECK (instance.controller->getParamNormalized (parameterId ("bypass")) == 1.0);
    window.click (140, 322);
    CHECK (frame->runUntil ([&] { return editsMade (6); }));

    // Each press is bracketed by begin and end with one value between them. A missing end would
    // leave a host's automation recording open.
    const std::vector<std::string> expected{ "begin", "perform 1.000000", "end", "begin", "perform 0.000000", "end" };
    CHECK (recorder->editsOf (parameterId ("bypass")) == expected);
    CHECK (instance.controller->getParamNormalized (parameterId ("bypass")) == 0.0);

    view->removed();
}

TEST_CASE ("pressing the footswitch in the LV2 editor sets the Bypass port the host records, touched around it",
           "[host][editor][window][lv2]")
{
    if (! hasDisplay())
        return;

    // Declared before the window and the editor, so it is destroyed after them; the editor works
    // on this pedal for as long as it is open.
    kv7lv2::Lv2Pedal pedal (KV7_LV2_BUNDLE, KV7_LV2_URI, 48000.0, 512);
    EditorWindow window (280, 400);
    REQUIRE (window.isOpen());
    kv7lv2::Lv2Editor editor (pedal, window.nativeHandle());
    // The LV2 editor has no run loop from the host. It moves on only while the test calls its idle
    // function, so each wait here does that.
    REQUIRE (editor.idleUntil ([&] { return ledCentre (window) != notDrawn; }));

    // The middle of the footswitch: bypassed, then on again; each press is a
    // touch, a write and a release.
    window.click (140, 322);
    // One press sends three messages. The second click comes after they have arrived, so that the
    // messages of the two presses do not mix.
    CHECK (editor.idleUntil ([&] { return editor.messages().size() >= 3; }));
    window.click (140, 322);
    CHECK (editor.idleUntil ([&] { return editor.messages().size() >= 6; }));

    // The index is looked up by symbol, so the expected texts stay right if the bundle's ports are
    // ever numbered differently.
    const auto port = std::to_string (pedal.portIndex ("bypass"));
    // The touch with 1 opens the edit and the one with 0 closes it, around the single write. These
    // are the LV2 counterparts of beginEdit, performEdit and endEdit.
    const std::vector<std::string> expected{ "touch " + port + " 1",        "write " + port + " 1.000000",
                                             "touch " + port + " 0",        "touch " + port + " 1",
                                             "write " + port + " 0.000000", "touch " + port + " 0" };
    CHECK (editor.messages() == expected);
}

TEST_CASE ("the LV2 editor shows the values the host sets on the ports, unrun, and does not send them back",
           "[host][editor][window][lv2]")
{
    if (! hasDisplay())
        return;

    // Dark Doom's knobs with the footswitch down, far from every default.
    const std::pair<const char*, float> hostValues[] = { { "sustain", 0.9f },
                                                         { "tone", 0.15f },
                                                         { "volume", 0.75f },
                                                         { "bypass", 1.0f } };

    // How the editor looks at those values: a pedal set through its ports
    // and run once, so its parameters follow them.
    const auto shownAfterRun = [&]
    {
        // The lambda is called where it is defined, so this pedal, its window and its editor are
        // gone before the one under test is made; just the picture is kept.
        kv7lv2::Lv2Pedal pedal (KV7_LV2_BUNDLE, KV7_LV2_URI, 48000.0, 512);
        for (const auto& [symbol, value] : hostValues)
            pedal.setControl (symbol, value);
        // One buffer serves as input and output of both channels. The sound is of no interest
        // here: the run exists so that the port values reach the parameters.
        std::vector<float> silence (512);
        const float* in[] = { silence.data(), silence.data() };
        float* out[] = { silence.data(), silence.data() };
        pedal.run (in, out, 512);

        EditorWindow window (280, 400);
        REQUIRE (window.isOpen());
        kv7lv2::Lv2Editor editor (pedal, window.nativeHandle());
        // The editor may first draw itself with the pedal on, so this waits for the LED colour
        // that belongs to the set value before the picture is taken.
        REQUIRE (editor.idleUntil ([&] { return channelDistance (ledCentre (window), ledBypassed) <= 6; }));
        return window.capture().pixels;
    }();

    // A pedal the host never runs while its editor is open (Audacity's
    // effect dialog): the values reach the editor as port events alone.
    kv7lv2::Lv2Pedal pedal (KV7_LV2_BUNDLE, KV7_LV2_URI, 48000.0, 512);
    EditorWindow window (280, 400);
    REQUIRE (window.isOpen());
    kv7lv2::Lv2Editor editor (pedal, window.nativeHandle());
    REQUIRE (editor.idleUntil ([&] { return ledCentre (window) != notDrawn; }));
    // The editor starts with its defaults. If the two pictures were already equal, the match at
    // the end would prove nothing about the port events.
    CHECK (window.capture().pixels != shownAfterRun);

    // What no host should send changes nothing and breaks nothing: a port
    // the pedal does not have, a value of another size or protocol, NaN.
    editor.portEvent (pedal.portIndex ("sustain") + 100, 0.3f);
    // In LV2 a plain control value is one float under protocol 0. This event says 8 bytes, the
    // next says protocol 1, and both must be ignored.
    editor.portEvent (pedal.portIndex ("tone"), 0.3f, 8);
    editor.portEvent (pedal.portIndex ("tone"), 0.3f, sizeof (float), 1);
    editor.portEvent (pedal.portIndex ("volume"), std::numeric_limits<float>::quiet_NaN());
    // Out of range: clamped to the knob's end, then set to its value.
    editor.portEvent (pedal.portIndex ("sustain"), 7.0f);

    for (const auto& [symbol, value] : hostValues)
        editor.portEvent (pedal.portIndex (symbol), value);
    // Compares the whole window pixel by pixel, so one knob drawn at a slightly wrong angle, or a
    // trace of the bad events, keeps the wait from ending in success.
    CHECK (editor.idleUntil ([&] { return window.capture().pixels == shownAfterRun; }));

    // The host's own values are no edits of the user's to send back.
    CHECK (editor.messages().empty());
}

//==============================================================================
// States saved by version 1.0.0, kept so that every later version is tested
// against them. `kv7_contract_tests "[.write-fixtures]"` writes them afresh
// (and the fuzzers' seed corpora with them); only do that on purpose.
namespace
{
const std::string fixtures = KV7_FIXTURES_DIR;

// The settings the 1.0.0 fixtures hold.
void applyFixtureSettings (Instance& instance)
{
    // Each of the five values differs from its default, so a parameter that is lost on loading
    // cannot go unnoticed.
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
    // The leading dot in the tag keeps this test out of a normal run; otherwise each run would
    // replace the files it is meant to be compared with.
    Instance custom;
    applyFixtureSettings (custom);
    const auto state = custom.state();
    REQUIRE (writeFile (fixtures + "/component-state-1.0.0.bin", state));
    // The same state cut after the processor's block, so the two fixtures are sure to hold the
    // same settings.
    REQUIRE (writeFile (fixtures + "/processor-state-1.0.0.bin",
                        { state.begin(), state.begin() + static_cast<long> (processorBlockOf (state)) }));

    // Never activated or given a change, so its state holds the plug-in's defaults.
    Instance plain;
    const auto defaults = plain.state();
    const auto corpus = fixtures + "/../fuzz/corpus";
    REQUIRE (writeFile (corpus + "/component/custom.bin", state));
    REQUIRE (writeFile (corpus + "/component/defaults.bin", defaults));
    // The two corpora differ in form, not in settings: component seeds are whole states with the
    // trailer, processor seeds end where the block ends.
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
        // Matched by position with the four numbers in each row above, so both lists have to keep
        // the order sustain, tone, volume, bypass.
        const char* symbols[] = { "sustain", "tone", "volume", "bypass" };
        for (size_t i = 0; i < knobs.size(); ++i)
            pedal.setControl (symbols[i], knobs[i]);
        std::vector<float> silence (512);
        const float* in[] = { silence.data(), silence.data() };
        float* out[] = { silence.data(), silence.data() };
        // The port values become parameters when the pedal runs. Saved without this call, the
        // three seeds could all hold the defaults.
        pedal.run (in, out, 512);
        // Built with a count and a character, because a literal "\0" would convert to an empty
        // string. The data pointer is then read as C text, so the copy stops at the terminator and
        // leaves it out.
        const auto seed =
            std::string (1, '\0') + pedal.saveState().at (std::string (KV7_LV2_URI) + ":StateString").bytes.data();
        REQUIRE (writeFile (corpus + "/" + name + ".bin", { seed.begin(), seed.end() }));
    }
    REQUIRE (writeFile (corpus + "/program.bin", { 2, 0, 0, 0, 0 }));
}

TEST_CASE ("a component state saved by 1.0.0 restores and saves back byte for byte", "[host][state]")
{
    const auto fixture = readFile (fixtures + "/component-state-1.0.0.bin");
    // readFile answers a missing file with no bytes, so this separates a wrong path from a state
    // that fails to restore.
    REQUIRE_FALSE (fixture.empty());

    Instance restored;
    restored.restore (fixture);
    CHECK (controllerValue (restored, "sustain") == Approx (0.25).margin (1.0e-6));
    CHECK (controllerValue (restored, "tone") == Approx (0.75).margin (1.0e-6));
    CHECK (controllerValue (restored, "volume") == Approx (0.6).margin (1.0e-6));
    // Exact, unlike the knobs above: a switch holds 0 or 1, which need no tolerance.
    CHECK (controllerValue (restored, "bypass") == 1.0);
    CHECK (restored.controller->getParamNormalized (hostBypassId) == 1.0);
    // The strictest check of the format: a later version that adds, drops or reorders anything in
    // the state fails here even if the values above still load.
    CHECK (restored.state() == fixture);
}

namespace
{
double threadCpuSeconds()
{
    timespec now{};
    // Counts the time this thread alone has spent computing, so two readings must come from the
    // same thread. 3 s and 250000000 ns give 3.25.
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
        // A count is written as its length in bytes, here 4, and then the bytes from the lowest
        // up. 0x7fffffff becomes 04 FF FF FF 7F, and 0 takes five bytes as well.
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
        // A tree starts with its type name and a zero, then the number of properties, the
        // properties, and the number of children. Here the properties are honestly none and the
        // data ends right after the claim of children.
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
        // One property, so the reader goes past the count and meets the false claim in the size of
        // its value.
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
        // The value's size is small this time and the claim lies one level deeper, in the number
        // of elements the array says it has.
        t.push_back (7);               // array
        compressedInt (t, 0x7fffffff); // elements
        cases.push_back ({ "array value", t });
    }

    Instance source;
    setParameters (source, { { parameterId ("sustain"), 0.25 } });
    const auto saved = source.state();
    // The block of a healthy state, so that whatever goes wrong in a case can come from its tree
    // alone.
    const std::vector<uint8_t> processorBlock (saved.begin(),
                                               saved.begin() + static_cast<long> (processorBlockOf (saved)));

    for (const auto& c : cases)
    {
        INFO (c.what);
        auto state = processorBlock;
        // From here the trailer is rebuilt in the order a saved state has: eight zeros, the tree,
        // its size, the marker. For the "children" case, with a tree of 2 + 5 + 5 = 12 bytes, that
        // adds 43 bytes.
        state.resize (state.size() + 8, 0);
        state.insert (state.end(), c.tree.begin(), c.tree.end());
        state.resize (state.size() + 8, 0);
        // The size is the true one, so the trailer passes the check for fit and the reader goes on
        // into the tree, where the false claim is. The resize before it made the room, since the
        // write does not grow the vector.
        writeLittleEndian64 (state, state.size() - 8, c.tree.size());
        state.insert (state.end(), privateDataMarker, privateDataMarker + privateDataMarkerSize);

        // A reader that believed the claim would loop two billion times: many
        // seconds of its own thread's CPU time, however idle the machine. A
        // bounded one needs milliseconds. CPU time, unlike the clock on the
        // wall, does not grow when other work shares the machine.
        Instance restored;
        // Read after the instance is built, so the cost of creating a plug-in is not counted
        // against the restore.
        const auto started = threadCpuSeconds();
        restored.restore (state);
        CHECK (threadCpuSeconds() - started < 2.0);
        // The processor's block comes before the bad trailer and has to be applied all the same.
        CHECK (controllerValue (restored, "sustain") == Approx (0.25).margin (1.0e-6));
    }
}
