#include "Lv2/Lv2Instance.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace kv7::lv2
{

namespace
{
const LV2_URID_Map* hostMap (const LV2_Feature* const* features) noexcept
{
    const auto* map = static_cast<const LV2_URID_Map*> (findFeature (features, LV2_URID__map));
    return map != nullptr && map->map != nullptr ? map : nullptr;
}

LV2_URID mapUri (const LV2_Feature* const* features, const std::string& uri)
{
    const auto* map = hostMap (features);
    return map != nullptr ? map->map (map->handle, uri.c_str()) : 0;
}

// The processor as JUCE's plug-in clients make it, knowing the format it
// runs in, in the pedal's layout.
std::unique_ptr<Kv7Processor> makeProcessor (const Pedal& pedal, double sampleRate, int blockLength)
{
    using juce::AudioProcessor;
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = AudioProcessor::wrapperType_LV2;
    AudioProcessor::setTypeOfNextNewPlugin (AudioProcessor::wrapperType_LV2);
    auto processor = std::make_unique<Kv7Processor>();
    AudioProcessor::setTypeOfNextNewPlugin (AudioProcessor::wrapperType_Undefined);
    processor->setPlayConfigDetails (pedal.channels, pedal.channels, sampleRate, blockLength);
    return processor;
}

// A base64 state is ASCII; anything else is no state of ours.
bool isAsciiText (const char* text, size_t size) noexcept
{
    for (size_t i = 0; i < size && text[i] != '\0'; ++i)
        if (static_cast<unsigned char> (text[i]) < 0x20 || static_cast<unsigned char> (text[i]) > 0x7e)
            return false;
    return true;
}
} // namespace

Instance::Instance (const Pedal& p, double rate, const LV2_Feature* const* features) :
    pedal (p),
    sampleRate (rate),
    urids (hostMap (features), std::string (pedal.uri).c_str()),
    stateKey (mapUri (features, stateKeyUri (pedal))),
    programKey (mapUri (features, programKeyUri (pedal))),
    blockLength (
        maxBlockLength (urids, static_cast<const LV2_Options_Option*> (findFeature (features, LV2_OPTIONS__options)))),
    processor (makeProcessor (pedal, sampleRate, blockLength))
{
    lastPortValues.fill (std::numeric_limits<float>::quiet_NaN());

    const auto& processorParameterList = processor->getParameters();
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        processorParameters[i] = dynamic_cast<juce::RangedAudioParameter*> (processorParameterList[(int) i]);
        jassert (processorParameters[i] != nullptr && processorParameters[i]->paramID == parameters[i].id);
        processorParameters[i]->addListener (this);
        parameterUrids[i] = mapUri (features, parameterUri (pedal, parameters[i]));
    }

    // Hosts may run the pedal without activating it first.
    activate();
}

Instance::~Instance()
{
    for (auto* parameter : processorParameters)
        parameter->removeListener (this);
}

void Instance::connect (uint32_t port, void* data) noexcept
{
    for (int channel = 0; channel < pedal.channels; ++channel)
    {
        if (port == audioInputPort (pedal, channel))
            audioIn[(size_t) channel] = static_cast<const float*> (data);
        else if (port == audioOutputPort (pedal, channel))
            audioOut[(size_t) channel] = static_cast<float*> (data);
    }

    for (size_t i = 0; i < parameters.size(); ++i)
        if (port == parameterPort (pedal, i))
            parameterIn[i] = static_cast<const float*> (data);

    if (port == portIndex (pedal, Port::atomIn))
        atomIn = static_cast<const LV2_Atom_Sequence*> (data);
    else if (port == portIndex (pedal, Port::atomOut))
        atomOut = static_cast<LV2_Atom_Sequence*> (data);
    else if (port == portIndex (pedal, Port::latency))
        latencyOut = static_cast<float*> (data);
    else if (port == portIndex (pedal, Port::freeWheeling))
        freeWheeling = static_cast<const float*> (data);
    else if (port == portIndex (pedal, Port::enabled))
        enabled = static_cast<const float*> (data);
}

// The LV2 core asks activate to reset everything that depends on what the
// pedal played before: it is prepared afresh, as the VST3 client's setActive
// prepares it.
void Instance::activate()
{
    processor->setRateAndBufferSizeDetails (sampleRate, blockLength);
    processor->prepareToPlay (sampleRate, blockLength);
    scratch.setSize (pedal.channels, blockLength);
    scratch.clear();
}

void Instance::deactivate() { processor->releaseResources(); }

//==============================================================================
void Instance::run (uint32_t numSamples) noexcept
{
    takeControlPorts();
    takeAtomInput();

    processor->setNonRealtime (freeWheeling != nullptr && *freeWheeling > 0.5f);

    // The scratch buffer holds the block length the host announced; a host
    // that passes more (the buffer-size extension forbids it) is processed in
    // pieces of that length rather than reallocated on the audio thread.
    const auto pieceLength = static_cast<uint32_t> (scratch.getNumSamples());
    for (uint32_t offset = 0; offset < numSamples; offset += pieceLength)
        processPiece (offset, std::min (pieceLength, numSamples - offset));

    if (latencyOut != nullptr)
        *latencyOut = static_cast<float> (processor->getLatencySamples());

    writeAtomOutput();
}

void Instance::takeControlPorts() noexcept
{
    const auto adopt = adoptPortValues.exchange (false);

    for (size_t i = 0; i < parameters.size(); ++i)
    {
        if (parameterIn[i] == nullptr)
            continue;

        const auto value = *parameterIn[i];
        if (std::memcmp (&value, &lastPortValues[i], sizeof (value)) == 0)
            continue;

        lastPortValues[i] = value;
        if (! adopt)
            setParameterFromHost (i, value);
    }
}

void Instance::takeAtomInput() noexcept
{
    forEachEvent (atomIn,
                  urids,
                  [this] (const LV2_Atom& event)
                  {
                      if (const auto set = readPatchSet (event, urids))
                      {
                          for (size_t i = 0; i < parameters.size(); ++i)
                              if (set->property == parameterUrids[i])
                                  setParameterFromHost (i, set->value);
                      }
                      else if (const auto get = readPatchGet (event, urids))
                      {
                          // Answered with patch:Set on the output, after this
                          // run's changes.
                          for (size_t i = 0; i < parameters.size(); ++i)
                              if (get->property == 0 || get->property == parameterUrids[i])
                                  changedForHost[i] = true;
                      }
                  });
}

void Instance::processPiece (uint32_t offset, uint32_t numSamples) noexcept
{
    juce::AudioBuffer<float> piece (scratch.getArrayOfWritePointers(), pedal.channels, (int) numSamples);

    for (int channel = 0; channel < pedal.channels; ++channel)
    {
        if (const auto* in = audioIn[(size_t) channel]; in != nullptr)
            piece.copyFrom (channel, 0, in + offset, (int) numSamples);
        else
            piece.clear (channel, 0, (int) numSamples);
    }

    // The host's own bypass (lv2:enabled at 0) passes the input through.
    if (enabled == nullptr || *enabled > 0.5f)
        processor->processBlock (piece, noMidi);

    for (int channel = 0; channel < pedal.channels; ++channel)
        if (auto* out = audioOut[(size_t) channel]; out != nullptr)
            std::memcpy (out + offset, piece.getReadPointer (channel), sizeof (float) * numSamples);
}

void Instance::writeAtomOutput() noexcept
{
    // With no atom output connected the changes wait for one.
    if (atomOut == nullptr)
        return;

    SequenceWriter writer (atomOut, urids);

    for (size_t i = 0; i < parameters.size(); ++i)
    {
        if (! changedForHost[i].exchange (false))
            continue;

        const auto* parameter = processorParameters[i];
        if (! writer.writePatchSet (parameterUrids[i], parameter->convertFrom0to1 (parameter->getValue())))
        {
            // No room left: it goes with a later run.
            changedForHost[i] = true;
            return;
        }
    }
}

//==============================================================================
void Instance::setParameterFromHost (size_t index, float value) noexcept
{
    if (! std::isfinite (value))
        return;

    auto* parameter = processorParameters[index];
    const auto normalised = parameter->convertTo0to1 (value);

    if (juce::approximatelyEqual (normalised, parameter->getValue()))
        return;

    // The parameter's own value, which the pedal reads: storing it takes no
    // lock, where telling its listeners takes JUCE's listener lock. They hear
    // of it off the audio thread (passOnHostChanges).
    parameter->setValue (normalised);
    unheardHostChanges[index].store (true, std::memory_order_release);
}

void Instance::passOnHostChanges()
{
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        if (! unheardHostChanges[i].exchange (false, std::memory_order_acquire))
            continue;

        ++settingFromHost;
        processorParameters[i]->sendValueChangedMessageToListeners (processorParameters[i]->getValue());
        --settingFromHost;
    }
}

bool Instance::setParameterFromHostPort (uint32_t port, float value) noexcept
{
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        if (port == parameterPort (pedal, i))
        {
            setParameterFromHost (i, value);
            return true;
        }
    }
    return false;
}

void Instance::parameterValueChanged (int parameterIndex, float)
{
    if (settingFromHost.load() == 0 && juce::isPositiveAndBelow (parameterIndex, (int) parameters.size()))
        changedForHost[(size_t) parameterIndex] = true;
}

//==============================================================================
LV2_State_Status Instance::save (LV2_State_Store_Function store, LV2_State_Handle handle)
{
    if (! urids.mapped)
        return LV2_STATE_ERR_NO_FEATURE;

    // The processor's state in JUCE's base64, as every release has saved it,
    // with the values the host has set by now.
    passOnHostChanges();
    juce::MemoryBlock block;
    processor->getStateInformation (block);
    const auto text = block.toBase64Encoding();
    return store (handle,
                  stateKey,
                  text.toRawUTF8(),
                  text.getNumBytesAsUTF8() + 1,
                  urids.atomString,
                  LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status Instance::restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    if (! urids.mapped)
        return LV2_STATE_ERR_NO_FEATURE;

    size_t size = 0;
    uint32_t type = 0;
    uint32_t flags = 0;

    // The "Default" preset names the pedal's one program; its port values do the rest.
    if (const auto* program = retrieve (handle, programKey, &size, &type, &flags);
        program != nullptr && type == urids.atomInt && size == sizeof (int32_t))
    {
        int32_t number;
        std::memcpy (&number, program, sizeof (number));
        processor->setCurrentProgram (number);
        return LV2_STATE_SUCCESS;
    }

    const auto* data = static_cast<const char*> (retrieve (handle, stateKey, &size, &type, &flags));
    if (data == nullptr)
        return LV2_STATE_ERR_NO_PROPERTY;
    if (type != urids.atomString)
        return LV2_STATE_ERR_BAD_TYPE;

    // A state that is no valid base64 is refused whole, never restored from
    // whatever part of it decodes.
    juce::MemoryBlock block;
    if (! isAsciiText (data, size) || ! block.fromBase64Encoding (juce::String (data, size)))
        return LV2_STATE_ERR_UNKNOWN;

    // The processor keeps the values of parameters a state does not mention
    // as its listeners last heard them.
    passOnHostChanges();
    processor->setStateInformation (block.getData(), (int) block.getSize());
    adoptPortValues = true;
    return LV2_STATE_SUCCESS;
}

} // namespace kv7::lv2
