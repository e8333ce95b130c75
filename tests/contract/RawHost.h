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

#include "pluginterfaces/vst/ivstmessage.h"

#include <array>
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

// The bundle this build produced (or the one KV7_BUNDLE_UNDER_TEST names),
// opened once for the whole test run.
Module& builtModule();

// A class ID as the pedal's classes are built: two 32-bit words, most
// significant byte first, then the manufacturer and plug-in codes.
std::array<uint8_t, 16> classId (uint32_t word0, uint32_t word1);
const char* tuidOf (const std::array<uint8_t, 16>& id);

extern const std::array<uint8_t, 16> componentClassId;
extern const std::array<uint8_t, 16> controllerClassId;

template <typename Interface>
IPtr<Interface> query (FUnknown* object)
{
    Interface* result = nullptr;
    if (object != nullptr && object->queryInterface (Interface::iid, reinterpret_cast<void**> (&result)) == kResultOk)
        return owned (result);
    return nullptr;
}

// One plug-in instance as a host builds it: component and controller,
// initialised and connected to each other. `error` says what failed.
struct PluginInstance
{
    explicit PluginInstance (IPtr<IPluginFactory> factory);
    ~PluginInstance();

    // Sets up 32-bit processing, switches the buses on and activates.
    bool activate (double sampleRate, int32 maxBlock);

    std::vector<uint8_t> state();
    void restore (const std::vector<uint8_t>& bytes);

    std::string error;
    IPtr<IPluginFactory> factory;
    IPtr<Vst::IComponent> component;
    IPtr<Vst::IEditController> controller;
    IPtr<Vst::IAudioProcessor> processor;
    IPtr<Vst::IConnectionPoint> componentConnection, controllerConnection;
    bool active = false;
};

// ASCII or UTF-16 text as std::string, for comparisons and messages.
std::string toString (const char16* text);

// A plain in-memory stream with its bytes readable by the test.
std::vector<uint8_t> bytesOf (MemoryStream& stream);
IPtr<MemoryStream> streamOf (const std::vector<uint8_t>& bytes);

// One parameter's changes within a block, as the host lists them (a hostile
// host's points may lie outside the block or hold no normalised value).
class ParamValueQueue final : public U::Implements<U::Directly<Vst::IParamValueQueue>>
{
public:
    struct Point
    {
        int32 offset;
        Vst::ParamValue value;
    };

    ParamValueQueue (Vst::ParamID id, std::vector<Point> points);

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return static_cast<int32> (points.size()); }
    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value) override;
    tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kNotImplemented; }

private:
    Vst::ParamID id;
    std::vector<Point> points;
};

// The changes the host hands to one process call.
class ParameterChanges final : public U::Implements<U::Directly<Vst::IParameterChanges>>
{
public:
    ParameterChanges() = default;
    ~ParameterChanges() override;

    void add (Vst::ParamID id, Vst::ParamValue value, int32 offset = 0);
    void add (Vst::ParamID id, std::vector<ParamValueQueue::Point> points);

    int32 PLUGIN_API getParameterCount() override;
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override;
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

private:
    std::vector<ParamValueQueue*> queues;
};

// The channels a host leaves null in a bus it has activated, as Ardour does
// for the second channel of a stereo plug-in on a mono track.
struct NullChannels
{
    std::vector<size_t> inputs, outputs;
};

// One 32-bit process call with its buffers allocated up front, so that the
// host's side of run() allocates nothing: input and output are separate
// buffers, and a channel in `nullChannels` is passed as a null pointer.
class ProcessCall
{
public:
    ProcessCall (size_t numChannels, size_t maxSamples, const NullChannels& nullChannels = {});
    ProcessCall (const ProcessCall&) = delete; // the bus buffers point into this object's own
    ProcessCall& operator= (const ProcessCall&) = delete;

    std::vector<float>& input (size_t channel) { return inputs.at (channel); }
    const std::vector<std::vector<float>>& outputs() const { return outputChannels; }

    // Processes the first numSamples samples of the inputs.
    tresult run (Vst::IAudioProcessor& processor, int32 numSamples, Vst::IParameterChanges* changes = nullptr);

private:
    std::vector<std::vector<float>> inputs, outputChannels;
    std::vector<float*> inputPointers, outputPointers;
    Vst::AudioBusBuffers inputBus{}, outputBus{};
};

// Runs one block through a ProcessCall and returns the output channels (a
// channel passed as null comes back as silence, since the plug-in cannot
// write it), or nothing when process fails.
std::vector<std::vector<float>> processBlock (Vst::IAudioProcessor& processor,
                                              const std::vector<std::vector<float>>& input,
                                              ParameterChanges* changes = nullptr,
                                              const NullChannels& nullChannels = {});

} // namespace rawhost
