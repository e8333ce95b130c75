// libFuzzer target: any bytes a host might hand the built bundle's component
// as stored state, through IComponent::setState as a DAW calls it. This
// exercises the VST3 client's private-data trailer reading as well as the
// processor's own. Nothing may crash or read outside the block, and every
// parameter the controller then reports must be inside 0 to 1.
#include "../contract/RawHost.h"

#include <cstdlib>

using namespace Steinberg;
using namespace rawhost;

namespace
{
struct Plugin
{
    Plugin()
    {
        factory = builtModule().newFactory();
        if (factory == nullptr)
            std::abort();

        const auto cid = [] (uint32_t word1)
        {
            TUID id{};
            const uint32_t word0 = 0xABCDEF01;
            for (int i = 0; i < 4; ++i)
            {
                id[i] = static_cast<char> (word0 >> (24 - 8 * i));
                id[4 + i] = static_cast<char> (word1 >> (24 - 8 * i));
            }
            std::memcpy (id + 8, "QnmrKv70", 8);
            return std::string (id, 16);
        };

        void* object = nullptr;
        if (factory->createInstance (cid (0x9182FAEB).data(), Vst::IComponent::iid, &object) != kResultOk)
            std::abort();
        component = owned (static_cast<Vst::IComponent*> (object));

        if (factory->createInstance (cid (0x1234ABCD).data(), Vst::IEditController::iid, &object) != kResultOk)
            std::abort();
        controller = owned (static_cast<Vst::IEditController*> (object));

        component->initialize (nullptr);
        controller->initialize (nullptr);
    }

    IPtr<IPluginFactory> factory;
    IPtr<Vst::IComponent> component;
    IPtr<Vst::IEditController> controller;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Plugin plugin;

    const std::vector<uint8_t> bytes (data, data + size);
    plugin.component->setState (streamOf (bytes));
    plugin.controller->setComponentState (streamOf (bytes));

    for (int32 i = 0; i < plugin.controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info{};
        plugin.controller->getParameterInfo (i, info);
        const auto value = plugin.controller->getParamNormalized (info.id);
        if (!(value >= 0.0 && value <= 1.0))
            std::abort();
    }

    auto saved = owned (new MemoryStream);
    if (plugin.component->getState (saved) != kResultOk)
        std::abort();

    return 0;
}
