// libFuzzer target: any bytes a project file might hand the processor as its
// state. Nothing may crash or read outside the block, and whatever restores
// must leave every parameter inside its range.
#include "PluginProcessor.h"

#include <cstdlib>

namespace
{
void requireInRange (Kv7Processor& processor)
{
    for (auto* id : { "sustain", "tone", "volume" })
    {
        const auto value = processor.parameters.getRawParameterValue (id)->load();
        if (! (value >= 0.0f && value <= 1.0f))
            std::abort();
    }

    const auto bypass = processor.parameters.getRawParameterValue ("bypass")->load();
    if (! (bypass == 0.0f || bypass == 1.0f))
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Kept for the whole run: libFuzzer leaves through exit(), after JUCE's own
    // shutdown bookkeeping is gone, so it must never be torn down.
    static const auto* juceRuntime = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceRuntime);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    Kv7Processor processor;
    processor.setStateInformation (data, static_cast<int> (size));
    requireInRange (processor);

    // What restored must save and restore again.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    requireInRange (processor);
    return 0;
}
