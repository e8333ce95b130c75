/*
 * Hosts a VST3 bundle without any framework: Module loads the shared object and hands out its
 * factory, and PluginInstance creates, initialises and connects a component and its controller.
 * After activate, processBlock sends audio and parameter changes through a ProcessCall. Loading
 * and creation report failure as text in error instead of throwing, so callers check it before
 * going on. Teardown undoes the steps in reverse.
 */
#include "RawHost.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/utsname.h>

namespace rawhost
{

namespace
{
// The bundle keeps one shared object per architecture, in a folder named for
// the machine as uname reports it ("x86_64-linux", "aarch64-linux", ...).
std::string architectureFolder()
{
    utsname system{};
    uname (&system);
    return std::string (system.machine) + "-linux";
}
} // namespace

// For "/x/Foo.vst3" on x86_64 this loads "/x/Foo.vst3/Contents/x86_64-linux/Foo.so". The path must
// not end in a slash, which would leave the name empty.
Module::Module (const std::string& bundlePath)
{
    const auto name = bundlePath.substr (bundlePath.find_last_of ('/') + 1);
    const auto stem = name.substr (0, name.rfind (".vst3"));
    const auto library = bundlePath + "/Contents/" + architectureFolder() + "/" + stem + ".so";

    // RTLD_NOW makes an unresolved symbol fail here, with a message, rather than at its first
    // call; RTLD_LOCAL keeps the plug-in's symbols from serving libraries loaded later.
    handle = dlopen (library.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
    {
        error = dlerror();
        return;
    }

    auto entry = reinterpret_cast<EntryFunction> (dlsym (handle, "ModuleEntry"));
    moduleExit = reinterpret_cast<ExitFunction> (dlsym (handle, "ModuleExit"));
    getFactory = reinterpret_cast<FactoryFunction> (dlsym (handle, "GetPluginFactory"));

    if (entry == nullptr || moduleExit == nullptr || getFactory == nullptr)
    {
        error = "missing entry points ModuleEntry, ModuleExit or GetPluginFactory";
        return;
    }

    // On Linux, ModuleEntry takes the handle dlopen returned.
    entered = entry (handle);

    if (! entered)
        error = "ModuleEntry returned false";
}

Module::~Module()
{
    // The module stays mapped: JUCE's static objects outlive ModuleExit and
    // unloading it under a running test program proves nothing a host relies on.
    exit();
}

// Calls ModuleExit at most once for a successful entry: a test may call this itself to see the
// result, and the destructor's call then does nothing.
bool Module::exit()
{
    if (! entered)
        return false;

    entered = false;
    return moduleExit();
}

// Needs a module that loaded without error. GetPluginFactory returns a reference that is already
// the caller's, so owned adopts it without adding another.
IPtr<IPluginFactory> Module::newFactory() const { return owned (getFactory()); }

// Loaded on first use and shared from then on, so the environment variable is read only that once.
Module& builtModule()
{
    // KV7_BUNDLE_UNDER_TEST points the tests at another build of the bundle.
    static Module module (std::getenv ("KV7_BUNDLE_UNDER_TEST") != nullptr ? std::getenv ("KV7_BUNDLE_UNDER_TEST")
                                                                           : KV7_VST3_BUNDLE);
    return module;
}

// Writes each word with its highest byte first, whatever the machine's byte order: 0xABCDEF01
// becomes AB CD EF 01. The words fill bytes 0 to 7 and the fixed text bytes 8 to 15, without its
// terminating zero.
std::array<uint8_t, 16> classId (uint32_t word0, uint32_t word1)
{
    std::array<uint8_t, 16> id{};
    for (size_t i = 0; i < 4; ++i)
    {
        id[i] = static_cast<uint8_t> (word0 >> (24 - 8 * i));
        id[4 + i] = static_cast<uint8_t> (word1 >> (24 - 8 * i));
    }
    std::memcpy (id.data() + 8, "QnmrKv70", 8);
    return id;
}

const char* tuidOf (const std::array<uint8_t, 16>& id) { return reinterpret_cast<const char*> (id.data()); }

// The two IDs differ only in their second word, bytes 4 to 7.
const std::array<uint8_t, 16> componentClassId = classId (0xABCDEF01, 0x9182FAEB);
const std::array<uint8_t, 16> controllerClassId = classId (0xABCDEF01, 0x1234ABCD);

// Each failure returns early with error set and the later pointers still null, which is why the
// destructor tests them.
PluginInstance::PluginInstance (IPtr<IPluginFactory> pluginFactory) : factory (std::move (pluginFactory))
{
    void* object = nullptr;
    if (factory == nullptr
        || factory->createInstance (tuidOf (componentClassId), Vst::IComponent::iid, &object) != kResultOk)
    {
        error = "createInstance of the component failed";
        return;
    }
    // createInstance already counted a reference for the caller. The cast from void* is valid
    // because the object was asked for by this very interface's ID.
    component = owned (static_cast<Vst::IComponent*> (object));

    if (factory->createInstance (tuidOf (controllerClassId), Vst::IEditController::iid, &object) != kResultOk)
    {
        error = "createInstance of the controller failed";
        return;
    }
    controller = owned (static_cast<Vst::IEditController*> (object));

    if (component->initialize (nullptr) != kResultOk || controller->initialize (nullptr) != kResultOk)
    {
        error = "initialize failed";
        return;
    }

    processor = query<Vst::IAudioProcessor> (component);
    componentConnection = query<Vst::IConnectionPoint> (component);
    controllerConnection = query<Vst::IConnectionPoint> (controller);

    if (processor == nullptr || componentConnection == nullptr || controllerConnection == nullptr)
    {
        error = "the component or controller lacks IAudioProcessor or IConnectionPoint";
        return;
    }

    // Connected both ways, since each side can send messages only to the peer it was given.
    componentConnection->connect (controllerConnection);
    controllerConnection->connect (componentConnection);
}

// Processing stops before deactivation, and the two sides are disconnected before either
// terminates. The smart pointers let go of the objects only after this body, so every call here
// still has a live object.
PluginInstance::~PluginInstance()
{
    if (active)
    {
        processor->setProcessing (false);
        component->setActive (false);
    }

    if (componentConnection != nullptr && controllerConnection != nullptr)
    {
        componentConnection->disconnect (controllerConnection);
        controllerConnection->disconnect (componentConnection);
    }

    if (controller != nullptr)
        controller->terminate();
    if (component != nullptr)
        component->terminate();
}

// The setup must come while the component is inactive. The chain stops at the first refusal,
// leaving active false. maxBlock is the largest block that may be processed afterwards, and
// kSample32 matches the float buffers of ProcessCall.
bool PluginInstance::activate (double sampleRate, int32 maxBlock)
{
    Vst::ProcessSetup setup{ Vst::kRealtime, Vst::kSample32, maxBlock, sampleRate };

    // Hosts switch on the buses they feed before activating.
    active = processor->setupProcessing (setup) == kResultOk
             && component->activateBus (Vst::kAudio, Vst::kInput, 0, true) == kResultTrue
             && component->activateBus (Vst::kAudio, Vst::kOutput, 0, true) == kResultTrue
             && component->setActive (true) == kResultOk;

    if (active)
        processor->setProcessing (true);

    return active;
}

// Empty when the component refuses to give its state.
std::vector<uint8_t> PluginInstance::state()
{
    auto stream = owned (new MemoryStream);
    if (component->getState (stream) != kResultOk)
        return {};
    return bytesOf (*stream);
}

// The controller gets the component's state too, so that its parameters follow. Each side needs a
// stream of its own, because reading moves the position.
void PluginInstance::restore (const std::vector<uint8_t>& bytes)
{
    component->setState (streamOf (bytes));
    controller->setComponentState (streamOf (bytes));
}

std::string toString (const char16* text)
{
    std::string result;

    for (; *text != 0; ++text)
        result += *text < 128 ? static_cast<char> (*text) : '?';

    return result;
}

std::vector<uint8_t> bytesOf (MemoryStream& stream)
{
    const auto* data = reinterpret_cast<const uint8_t*> (stream.getData());
    return { data, data + stream.getSize() };
}

IPtr<MemoryStream> streamOf (const std::vector<uint8_t>& bytes)
{
    auto stream = owned (new MemoryStream);
    int32 written = 0;
    stream->write (const_cast<uint8_t*> (bytes.data()), static_cast<int32> (bytes.size()), &written);
    // Writing leaves the position at the end, where a reader would find nothing.
    stream->seek (0, IBStream::kIBSeekSet, nullptr);
    return stream;
}

//==============================================================================
ParamValueQueue::ParamValueQueue (Vst::ParamID paramId, std::vector<Point> queuePoints) :
    id (paramId), points (std::move (queuePoints))
{
}

// Offsets and values go out exactly as given, even NaN or an offset outside the block, which the
// hostile-host tests depend on.
tresult PLUGIN_API ParamValueQueue::getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& result)
{
    if (index < 0 || index >= getPointCount())
        return kInvalidArgument;

    sampleOffset = points[static_cast<size_t> (index)].offset;
    result = points[static_cast<size_t> (index)].value;
    return kResultOk;
}

// Each queue was born with one reference, held here; release rather than delete respects a
// reference taken elsewhere.
ParameterChanges::~ParameterChanges()
{
    for (auto* queue : queues)
        queue->release();
}

void ParameterChanges::add (Vst::ParamID id, Vst::ParamValue value, int32 offset) { add (id, { { offset, value } }); }

// Every call adds a queue, even for an ID that already has one.
void ParameterChanges::add (Vst::ParamID id, std::vector<ParamValueQueue::Point> points)
{
    queues.push_back (new ParamValueQueue (id, std::move (points)));
}

int32 PLUGIN_API ParameterChanges::getParameterCount() { return static_cast<int32> (queues.size()); }

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData (int32 index)
{
    // Lent without adding a reference: the queue belongs to this object.
    return index >= 0 && index < getParameterCount() ? queues[static_cast<size_t> (index)] : nullptr;
}

//==============================================================================
ProcessCall::ProcessCall (size_t numChannels, size_t maxSamples, const NullChannels& nullChannels) :
    inputs (numChannels, std::vector<float> (maxSamples, 0.0f)),
    outputChannels (numChannels, std::vector<float> (maxSamples, 0.0f))
{
    for (auto& channel : inputs)
        inputPointers.push_back (channel.data());
    for (auto& channel : outputChannels)
        outputPointers.push_back (channel.data());
    // Only the pointer handed to the plug-in becomes null. The buffer stays, so a nulled output
    // still reads as zeros, and the bus keeps its full channel count. A channel number out of
    // range throws.
    for (auto channel : nullChannels.inputs)
        inputPointers.at (channel) = nullptr;
    for (auto channel : nullChannels.outputs)
        outputPointers.at (channel) = nullptr;

    inputBus.numChannels = static_cast<int32> (numChannels);
    inputBus.channelBuffers32 = inputPointers.data();
    outputBus.numChannels = static_cast<int32> (numChannels);
    outputBus.channelBuffers32 = outputPointers.data();
}

// numSamples must not exceed the maxSamples the buffers were made with. Fields not set here stay
// zero, so the plug-in gets no events, process context or output parameter queue.
tresult ProcessCall::run (Vst::IAudioProcessor& processor, int32 numSamples, Vst::IParameterChanges* changes)
{
    Vst::ProcessData data{};
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inputBus;
    data.outputs = &outputBus;
    data.inputParameterChanges = changes;

    return processor.process (data);
}

// Needs at least one channel, and none longer than the first, whose length sizes all buffers. A
// failed process call gives an empty result, which callers can tell by its channel count.
std::vector<std::vector<float>> processBlock (Vst::IAudioProcessor& processor,
                                              const std::vector<std::vector<float>>& input,
                                              ParameterChanges* changes,
                                              const NullChannels& nullChannels)
{
    const auto numSamples = input.front().size();
    ProcessCall call (input.size(), numSamples, nullChannels);

    for (size_t channel = 0; channel < input.size(); ++channel)
        std::copy (input[channel].begin(), input[channel].end(), call.input (channel).begin());

    if (call.run (processor, static_cast<int32> (numSamples), changes) != kResultOk)
        return {};

    return call.outputs();
}

} // namespace rawhost
