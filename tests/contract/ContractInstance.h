// What the host contract tests share: the raw VST3 interfaces, the host's
// instance of the built bundle, checked at every step, and the few steps
// every group of tests takes (a test signal, parameters set through process,
// a value read back from the controller).
#pragma once

#include "HostBytes.h"
#include "RawHost.h"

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

#include <cmath>
#include <vector>

namespace kv7contract
{
using namespace Steinberg;
using namespace rawhost;

inline constexpr const char* vendor = "Quenmar Pedals";
inline constexpr const char* pluginName = "KV-7 Fuzz";
inline constexpr Vst::ProgramListID programListId = 0x70727374; // "prst"

inline const auto& componentId = componentClassId;
inline const auto& controllerId = controllerClassId;

// The host's instance, checked at every step.
struct Instance : PluginInstance
{
    Instance() : PluginInstance (builtModule().newFactory())
    {
        INFO (error);
        REQUIRE (error.empty());
    }

    void activate (double sampleRate = 48000.0, int32 maxBlock = 512)
    {
        REQUIRE (PluginInstance::activate (sampleRate, maxBlock));
    }

    std::vector<uint8_t> state()
    {
        auto bytes = PluginInstance::state();
        REQUIRE_FALSE (bytes.empty());
        return bytes;
    }
};

inline std::vector<std::vector<float>> testSignal (int numChannels, int numSamples)
{
    std::vector<std::vector<float>> signal (static_cast<size_t> (numChannels));
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            signal[static_cast<size_t> (c)].push_back (
                0.4f * std::sin (0.031f * static_cast<float> (i) * static_cast<float> (c + 1)));
    return signal;
}

inline bool allFinite (const std::vector<std::vector<float>>& audio)
{
    for (auto& channel : audio)
        for (auto sample : channel)
            if (! std::isfinite (sample))
                return false;
    return true;
}

// The processor's own block at the start of a component state.
inline size_t processorBlockOf (const std::vector<uint8_t>& state)
{
    const auto size = processorBlockSize (state);
    INFO ("a component state starts with the processor's binary XML block");
    REQUIRE (size > 0);
    return size;
}

inline void setParameters (Instance& instance, std::initializer_list<std::pair<Vst::ParamID, double>> values)
{
    instance.activate();
    ParameterChanges changes;
    for (auto& [id, value] : values)
        changes.add (id, value);
    processBlock (*instance.processor, testSignal (2, 64), &changes);
}

inline double controllerValue (Instance& instance, const char* id)
{
    return instance.controller->getParamNormalized (parameterId (id));
}

} // namespace kv7contract
