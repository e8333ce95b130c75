// libFuzzer target: whatever a host may hand the built VST3 bundle's process
// call. The first two bytes pick the block's length and its audio (plucked
// notes, NaN, infinities, huge, denormal); the rest are parameter changes,
// 13 bytes a point: which parameter (one of the pedal's, or one it does not
// have), the point's sample offset and its value, as raw bytes, so that
// offsets outside the block, values outside 0 to 1, NaN and thousands of
// points all come. Nothing may crash; finite input must give finite output;
// every parameter the controller then reports must lie in 0 to 1.
#include "HostileAudio.h"
#include "RawHost.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

using namespace Steinberg;
using namespace rawhost;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{
constexpr int32 maxBlock = 256;
constexpr size_t pointBytes = 1 + sizeof (int32) + sizeof (double);
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Kept for the whole run: libFuzzer leaves through exit(), and tearing the
    // plug-in down from there races the module's own static destruction.
    static auto& plugin = []() -> PluginInstance&
    {
        auto* instance = new PluginInstance (builtModule().newFactory());
        if (! instance->error.empty() || ! instance->activate (48000.0, maxBlock))
            std::abort();
        return *instance;
    }();
    static auto& call = *new ProcessCall (2, maxBlock);
    static const auto parameterIds = []
    {
        std::vector<Vst::ParamID> ids;
        for (int32 i = 0; i < plugin.controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info{};
            plugin.controller->getParameterInfo (i, info);
            ids.push_back (info.id);
        }
        ids.push_back (0xdeadbeef); // no such parameter
        return ids;
    }();

    if (size < 2)
        return 0;

    const auto numSamples = static_cast<int32> (data[0] % (maxBlock + 1));
    bool finiteInput = true;
    for (size_t channel = 0; channel < 2; ++channel)
        for (size_t i = 0; i < static_cast<size_t> (numSamples); ++i)
        {
            const auto sample = kv7fuzz::hostileSample (static_cast<uint8_t> (data[1] >> (4 * channel)), i);
            call.input (channel)[i] = sample;
            finiteInput = finiteInput && std::isfinite (sample);
        }

    // Consecutive points of one parameter go into one queue.
    ParameterChanges changes;
    std::vector<ParamValueQueue::Point> points;
    std::optional<Vst::ParamID> queueId;
    for (size_t at = 2; at + pointBytes <= size; at += pointBytes)
    {
        const auto id = parameterIds[data[at] % parameterIds.size()];
        ParamValueQueue::Point point{};
        std::memcpy (&point.offset, data + at + 1, sizeof (point.offset));
        std::memcpy (&point.value, data + at + 1 + sizeof (point.offset), sizeof (point.value));
        if (queueId && *queueId != id)
            changes.add (*queueId, std::exchange (points, {}));
        queueId = id;
        points.push_back (point);
    }
    if (queueId)
        changes.add (*queueId, points);

    call.run (*plugin.processor, numSamples, &changes);

    for (const auto& channel : call.outputs())
        for (size_t i = 0; i < static_cast<size_t> (numSamples) && finiteInput; ++i)
            if (! std::isfinite (channel[i]))
                std::abort();

    for (const auto id : parameterIds)
    {
        const auto value = plugin.controller->getParamNormalized (id);
        if (id != parameterIds.back() && ! (value >= 0.0 && value <= 1.0))
            std::abort();
    }
    return 0;
}
