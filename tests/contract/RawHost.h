// The host side of the VST3 contract, written against the SDK's interface
// headers alone: loading the module, a memory stream, parameter-change queues
// and a process call, as a DAW provides them.
#pragma once

#include "pluginterfaces/base/funknownimpl.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "public.sdk/source/common/memorystream.h"

#include <string>
#include <vector>

namespace rawhost
{

using namespace Steinberg;

// The shared object inside the bundle, opened with dlopen and entered through
// its exported Linux entry points.
class Module
{
public:
    explicit Module (const std::string& bundlePath);
    ~Module();

    IPtr<IPluginFactory> newFactory() const;
    bool exit();

    void* handle = nullptr;
    bool entered = false;
    std::string error;

private:
    using FactoryFunction = IPluginFactory*(PLUGIN_API*) ();
    using EntryFunction = bool (*) (void*);
    using ExitFunction = bool (*)();

    FactoryFunction getFactory = nullptr;
    ExitFunction moduleExit = nullptr;
};

// The bundle this build produced, opened once for the whole test run.
Module& builtModule();

// ASCII or UTF-16 text as std::string, for comparisons and messages.
std::string toString (const char16* text);

// A plain in-memory stream with its bytes readable by the test.
std::vector<uint8_t> bytesOf (MemoryStream& stream);
IPtr<MemoryStream> streamOf (const std::vector<uint8_t>& bytes);

// One parameter's changes within a block.
class ParamValueQueue final : public U::Implements<U::Directly<Vst::IParamValueQueue>>
{
public:
    ParamValueQueue (Vst::ParamID id, int32 offset, Vst::ParamValue value);

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return 1; }
    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value) override;
    tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kNotImplemented; }

private:
    Vst::ParamID id;
    int32 offset;
    Vst::ParamValue value;
};

// The changes the host hands to one process call.
class ParameterChanges final : public U::Implements<U::Directly<Vst::IParameterChanges>>
{
public:
    ParameterChanges() = default;
    ~ParameterChanges() override;

    void add (Vst::ParamID id, Vst::ParamValue value, int32 offset = 0);

    int32 PLUGIN_API getParameterCount() override;
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override;
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

private:
    std::vector<ParamValueQueue*> queues;
};

// Runs one 32-bit block through IAudioProcessor::process: the input channels
// are copied, processed in separate output buffers and returned.
std::vector<std::vector<float>> processBlock (Vst::IAudioProcessor& processor,
                                              const std::vector<std::vector<float>>& input,
                                              ParameterChanges* changes = nullptr);

} // namespace rawhost
