// libFuzzer target: any bytes a host might hand the built bundle's component
// as stored state, through IComponent::setState and the controller's
// setComponentState as a DAW calls them. This exercises the VST3 client's
// private-data trailer reading as well as the processor's own. Nothing may
// crash or read outside the block, and every parameter the controller then
// reports must be inside 0 to 1.
#include "RawHost.h"

#include <cstdlib>

using namespace Steinberg;
using namespace rawhost;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Kept for the whole run: libFuzzer leaves through exit(), and tearing the
    // plug-in down from there races the module's own static destruction.
    static auto& plugin = *new PluginInstance (builtModule().newFactory());
    if (! plugin.error.empty())
        std::abort();

    plugin.restore ({ data, data + size });

    for (int32 i = 0; i < plugin.controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info{};
        plugin.controller->getParameterInfo (i, info);
        const auto value = plugin.controller->getParamNormalized (info.id);
        if (! (value >= 0.0 && value <= 1.0))
            std::abort();
    }

    if (plugin.state().empty())
        std::abort();

    return 0;
}
