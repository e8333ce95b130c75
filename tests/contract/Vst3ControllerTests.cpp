// What the VST3 controller shows a host: the parameters, the root unit with
// its program list, and the buses, through the raw VST3 interfaces.
#include "ContractInstance.h"

// Samples and parameter values are compared bit for bit on purpose.
#pragma GCC diagnostic ignored "-Wfloat-equal"

using namespace Steinberg;
using namespace rawhost;
using namespace kv7contract;

// Walks the parameters by index for their descriptions and by ID for their current values, so a
// reordered list and a changed ID both fail here. It ends by asking for MIDI assignments.
TEST_CASE ("the controller lists five parameters with hashed IDs, the last the host bypass", "[host][controller]")
{
    Instance instance;
    auto& controller = *instance.controller;
    REQUIRE (controller.getParameterCount() == 5);

    // Rows stand in the order the controller lists its parameters, since row i is compared with
    // getParameterInfo (i). Two rows share the title "Bypass", so only the ID and the kIsBypass
    // flag tell them apart.
    struct Expected
    {
        Vst::ParamID id;
        const char* title;
        int32 stepCount;
        double defaultValue;
        int32 flags;
    };

    const Expected expected[] = {
        // The knobs are continuous to the host (step count 0); the two bypasses are switches.
        { parameterId ("sustain"), "Sustain", 0, 0.5, Vst::ParameterInfo::kCanAutomate },
        { parameterId ("tone"), "Tone", 0, 0.5, Vst::ParameterInfo::kCanAutomate },
        { parameterId ("volume"), "Volume", 0, 0.7, Vst::ParameterInfo::kCanAutomate },
        { parameterId ("bypass"), "Bypass", 1, 0.0, Vst::ParameterInfo::kCanAutomate },
        { hostBypassId, "Bypass", 1, 0.0, Vst::ParameterInfo::kCanAutomate | Vst::ParameterInfo::kIsBypass },
    };

    // The bound 5 has to match both the REQUIRE above and the number of rows; a new parameter
    // means changing all three.
    for (int32 i = 0; i < 5; ++i)
    {
        const auto& e = expected[i];
        Vst::ParameterInfo info{};
        REQUIRE (controller.getParameterInfo (i, info) == kResultOk);

        INFO ("parameter " << i << " (" << e.title << ")");
        CHECK (info.id == e.id);
        CHECK (toString (info.title) == e.title);
        CHECK (info.stepCount == e.stepCount);
        // The margin absorbs rounding: 0.7 held as a float reads back about 0.00000001 low, far
        // inside 0.000001.
        CHECK (info.defaultNormalizedValue == Approx (e.defaultValue).margin (1.0e-6));
        // Compared as a whole, so an additional flag fails just as a lost one does.
        CHECK (info.flags == e.flags);
        CHECK (info.unitId == Vst::kRootUnitId);
        // Holds only because nothing has set a parameter on this instance yet: the current value
        // must still be the default.
        CHECK (controller.getParamNormalized (e.id) == Approx (e.defaultValue).margin (1.0e-6));
    }

    auto midiMapping = query<Vst::IMidiMapping> (instance.controller);
    REQUIRE (midiMapping != nullptr);
    // Three ordinary MIDI controller numbers, and pitch bend, which VST3 numbers above the MIDI
    // range of 0 to 127.
    for (Vst::CtrlNumber cc :
         { Vst::CtrlNumber (1), Vst::CtrlNumber (7), Vst::CtrlNumber (64), Vst::CtrlNumber (Vst::kPitchBend) })
    {
        Vst::ParamID mapped = 0;
        INFO ("MIDI controller " << cc);
        // The interface exists but must assign no parameter; any result other than kResultOk
        // counts as that refusal.
        CHECK (midiMapping->getMidiControllerAssignment (0, 0, cc, mapped) != kResultOk);
    }
}

TEST_CASE ("one root unit with one program list holding the program Default", "[host][controller]")
{
    Instance instance;

    // Controller and component must give identical answers. The casts to FUnknown* give both list
    // entries one type, without which the loop's list could not be deduced.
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
        // This ID ties the unit to its list: the same value must come back as list.id below and is
        // the key for getProgramName.
        CHECK (unit.programListId == programListId);

        REQUIRE (units->getProgramListCount() == 1);
        Vst::ProgramListInfo list{};
        REQUIRE (units->getProgramListInfo (0, list) == kResultOk);
        CHECK (list.id == programListId);
        CHECK (toString (list.name) == "Factory Presets");
        CHECK (list.programCount == 1);

        Vst::String128 programName{};
        REQUIRE (units->getProgramName (programListId, 0, programName) == kResultOk);
        CHECK (toString (programName) == "Default");
    }
}

//==============================================================================
TEST_CASE ("one stereo audio bus each way, no event buses, mono or stereo only", "[host][buses]")
{
    // Left inactive on purpose, because VST3 has hosts change bus arrangements and call
    // setupProcessing only while the component is inactive.
    Instance instance;
    auto& component = *instance.component;

    CHECK (component.getBusCount (Vst::kAudio, Vst::kInput) == 1);
    CHECK (component.getBusCount (Vst::kAudio, Vst::kOutput) == 1);
    CHECK (component.getBusCount (Vst::kEvent, Vst::kInput) == 0);
    CHECK (component.getBusCount (Vst::kEvent, Vst::kOutput) == 0);

    for (auto direction : { Vst::kInput, Vst::kOutput })
    {
        Vst::BusInfo bus{};
        REQUIRE (component.getBusInfo (Vst::kAudio, direction, 0, bus) == kResultOk);
        INFO ("direction " << direction);
        CHECK (bus.mediaType == Vst::kAudio);
        CHECK (bus.direction == direction);
        // Two channels is the layout before any request, so this loop has to run ahead of the
        // arrangement cases, which switch the same instance to mono first.
        CHECK (bus.channelCount == 2);
        CHECK (toString (bus.name) == (direction == Vst::kInput ? "Input" : "Output"));
        CHECK (bus.busType == Vst::kMain);
        CHECK (bus.flags == Vst::BusInfo::kDefaultActive);
    }

    struct Case
    {
        const char* what;
        Vst::SpeakerArrangement input, output;
        bool accepted;
    };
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
        // setBusArrangements takes pointers to non-const values, hence copies of the const case.
        auto in = c.input, out = c.output;
        // Compares two booleans, so a refusal is also a pass where expected: for "stereo/mono" a
        // result other than kResultTrue gives false == false.
        CHECK ((instance.processor->setBusArrangements (&in, 1, &out, 1) == kResultTrue) == c.accepted);

        // Accepting is not enough; the output bus must also report the new arrangement. After a
        // refusal the arrangement is not examined.
        if (c.accepted)
        {
            Vst::SpeakerArrangement current = 0;
            REQUIRE (instance.processor->getBusArrangement (Vst::kOutput, 0, current) == kResultTrue);
            CHECK (current == c.output);
        }
    }

    CHECK (instance.processor->canProcessSampleSize (Vst::kSample32) == kResultTrue);
    CHECK (instance.processor->canProcessSampleSize (Vst::kSample64) != kResultTrue);

    // Mode, block size and rate are ordinary values, leaving the 64-bit sample size as the reason
    // for refusal.
    Vst::ProcessSetup doublePrecision{ Vst::kRealtime, Vst::kSample64, 512, 48000.0 };
    CHECK (instance.processor->setupProcessing (doublePrecision) != kResultOk);
}

//==============================================================================
