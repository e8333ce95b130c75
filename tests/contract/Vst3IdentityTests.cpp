// The bundle as a VST3 host first meets it, through the raw VST3 interfaces
// (dlopen, no JUCE on this side): its entry points, its factory and classes,
// and the instances the factory builds.
#include "ContractInstance.h"

// Samples and parameter values are compared bit for bit on purpose.
#pragma GCC diagnostic ignored "-Wfloat-equal"

using namespace Steinberg;
using namespace rawhost;
using namespace kv7contract;

// [juce-version]: the tests so tagged check what the JUCE version the bundle is
// built on decides in its VST3 client (its SDK version, whether it adds a
// factory class of its own, the entry points it exports). Each version we
// build on has its line here; a later release of the same major version
// without one (as it builds with the nearest earlier series of our fixes) is
// held to the nearest earlier line, so a change there shows as a failure.
namespace
{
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
    { 90004, "VST 3.8.0", 2 },
};

const JuceVst3Client& juceVst3Client()
{
    const JuceVst3Client* nearest = nullptr;
    for (const auto& client : juceVst3Clients)
        if (client.juceVersion / 10000 == KV7_JUCE_VERSION_NUMBER / 10000
            && client.juceVersion <= KV7_JUCE_VERSION_NUMBER)
            nearest = &client;
    if (nearest == nullptr)
        FAIL ("no line in juceVst3Clients for JUCE " << KV7_JUCE_VERSION_NUMBER);
    return *nearest;
}
} // namespace

TEST_CASE ("the module exports the Linux entry points and enters", "[host][module][juce-version]")
{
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
    CHECK (first.get() != second.get());

    PFactoryInfo expected;
    std::memset (static_cast<void*> (&expected), 0, sizeof (expected));
    std::strcpy (expected.vendor, vendor);
    expected.flags = PFactoryInfo::kUnicode;

    for (auto* factory : { first.get(), second.get() })
    {
        PFactoryInfo info;
        std::memset (static_cast<void*> (&info), 0xCC, sizeof (info));
        REQUIRE (factory->getFactoryInfo (&info) == kResultOk);

        CHECK (std::string (info.vendor) == vendor);
        CHECK (info.flags == 16);
        for (size_t i = 0; i < sizeof (info); ++i)
        {
            INFO ("factory info byte " << i);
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
        CHECK (info2.classFlags == 0);
        CHECK (info2.cardinality == PClassInfo::kManyInstances);

        CHECK (std::string (infoW.category) == e.category);
        CHECK (toString (infoW.name) == pluginName);
        CHECK (toString (infoW.vendor) == vendor);
        CHECK (toString (infoW.version) == KV7_VERSION);
        CHECK (toString (infoW.sdkVersion) == juceVst3Client().sdkVersion);
        CHECK (std::string (infoW.subCategories) == "Fx");
        CHECK (infoW.classFlags == 0);
        CHECK (infoW.cardinality == PClassInfo::kManyInstances);
    }

    CHECK (factory->getClassInfo (0, nullptr) == kInvalidArgument);
    CHECK (factory2->getClassInfo2 (0, nullptr) == kInvalidArgument);
    CHECK (factory3->getClassInfoUnicode (0, nullptr) == kInvalidArgument);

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

    const char zeroIid[16] = {};
    CHECK (factory->createInstance (nullptr, Vst::IComponent::iid, &object) == kInvalidArgument);
    CHECK (factory->createInstance (tuidOf (componentId), zeroIid, &object) == kInvalidArgument);

    const auto unknown = classId (0x01020304, 0x05060708);
    CHECK (factory->createInstance (tuidOf (unknown), Vst::IComponent::iid, &object) == kNoInterface);
    CHECK (object == nullptr);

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
        CHECK (requirements->getProcessContextRequirements() == 0x7FFu);

        TUID controllerClass{};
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
