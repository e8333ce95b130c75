// libFuzzer target: any state a host might hand the built LV2 bundle, through
// the state interface's restore as a host calls it when it loads a session.
// The first byte says what the session holds, the rest is the stored value:
//   0  the pedal's state string, as atom:String, NUL-terminated as hosts keep
//      strings they read back from a session file
//   1  the same bytes under the state key as another atom type (a damaged
//      or foreign session)
//   2  a program number under JUCE's program key, as atom:Int of the value's
//      size
// Nothing may crash or read outside what the host handed over; the pedal must
// then still run to finite output, tell the host knob values inside 0 to 1
// and save a state of its own.
#include "lv2/Lv2Host.h"

#include <lv2/atom/atom.h>

#include <cmath>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{
constexpr uint32_t blockSize = 64;
const std::string stateKey = std::string (KV7_LV2_URI) + ":StateString";
const std::string programKey = std::string (KV7_LV2_URI) + ":Program";

kv7lv2::State sessionFrom (const uint8_t* data, size_t size)
{
    const auto* value = reinterpret_cast<const char*> (data + 1);
    std::vector<char> bytes (value, value + size - 1);

    switch (data[0] % 3)
    {
        case 0:
            bytes.push_back ('\0');
            return { { stateKey, { LV2_ATOM__String, bytes, 0 } } };
        case 1:
            return { { stateKey, { LV2_ATOM__Chunk, bytes, 0 } } };
        default:
            return { { programKey, { LV2_ATOM__Int, bytes, 0 } } };
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    // Kept for the whole run, as a host keeps a plug-in across its sessions:
    // libFuzzer leaves through exit(), and tearing the plug-in down from there
    // races the bundle's own static destruction.
    static auto& pedal = []() -> kv7lv2::Lv2Pedal&
    {
        auto* loaded = new kv7lv2::Lv2Pedal (KV7_LV2_BUNDLE, KV7_LV2_URI, 48000.0, blockSize);
        loaded->activate();
        return *loaded;
    }();

    pedal.restoreState (sessionFrom (data, size));

    float left[blockSize]{}, right[blockSize]{};
    const float* in[] = { left, right };
    float* out[] = { left, right };
    pedal.run (in, out, blockSize);

    for (uint32_t i = 0; i < blockSize; ++i)
        if (! std::isfinite (left[i]) || ! std::isfinite (right[i]))
            std::abort();

    for (const auto& [property, value] : pedal.patchSetsReceived())
        if (! (value >= 0.0f && value <= 1.0f))
            std::abort();

    if (pedal.saveState().count (stateKey) != 1)
        std::abort();

    return 0;
}
