#include "PluginProcessor.h"

#include "PluginEditor.h"
#include "StateText.h"

namespace
{
constexpr int maxChainChannels = 2;

// 60 dB above full scale: far above anything a guitar, an interface or a
// stage before the pedal plays, and low enough that no filter of the
// oversampler or the chain can overflow on it.
constexpr float largestInputMagnitude = 1000.0f;

// False for NaN, the infinities and finite samples beyond that bound, which
// only a fault upstream makes (a plug-in blowing up, a damaged file).
bool isPlayableInput (float sample) noexcept { return std::abs (sample) <= largestInputMagnitude; }

juce::NormalisableRange<float> controlRange() { return { 0.0f, 1.0f, 0.001f }; }
} // namespace

//==============================================================================
Kv7Processor::Kv7Processor() :
    AudioProcessor (BusesProperties()
                        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                        .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
    parameters (*this, nullptr, "PARAMS", createLayout()),
    oversampler (maxChainChannels,
                 kv7::oversamplingStages,
                 juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                 true,
                 false)
{
    const auto knob = [this] (const char* id)
    { return dynamic_cast<juce::AudioParameterFloat*> (parameters.getParameter (id)); };
    sustainParameter = knob (kv7::ParamIDs::sustain);
    toneParameter = knob (kv7::ParamIDs::tone);
    volumeParameter = knob (kv7::ParamIDs::volume);
    bypassParameter = dynamic_cast<juce::AudioParameterBool*> (parameters.getParameter (kv7::ParamIDs::bypass));

    // A JUCE parameter holds its default as written until it is first set,
    // where the parameter tree holds it on the knob's steps (0.7 is
    // 0.700000048 there, and a host setting 0.7 changes nothing): it is put
    // on the steps now, so that a knob never turned plays as it always has.
    for (auto* parameter : getParameters())
        parameter->setValue (parameter->getDefaultValue());
}

Kv7Processor::~Kv7Processor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout Kv7Processor::createLayout()
{
    using namespace kv7::ParamIDs;

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    const auto& defaults = kv7::defaultKnobs;
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID{ sustain, 1 },
                                                             kv7::ParamNames::sustain,
                                                             controlRange(),
                                                             defaults.sustain));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID{ tone, 1 },
                                                             kv7::ParamNames::tone,
                                                             controlRange(),
                                                             defaults.tone));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID{ volume, 1 },
                                                             kv7::ParamNames::volume,
                                                             controlRange(),
                                                             defaults.volume));
    layout.add (
        std::make_unique<juce::AudioParameterBool> (juce::ParameterID{ bypass, 1 }, kv7::ParamNames::bypass, false));
    return layout;
}

//==============================================================================
void Kv7Processor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    currentSampleRate = sampleRate;
    preparedBlockSize = juce::jmax (0, maximumBlockSize);

    oversampler.initProcessing (static_cast<size_t> (preparedBlockSize));
    reset();

    // The oversampler's latency is fractional and left uncompensated; the host
    // is told the next whole sample.
    setLatencySamples (static_cast<int> (std::ceil (oversampler.getLatencyInSamples())));
}

void Kv7Processor::releaseResources() {}

// The VST3 client calls this when the host stops processing, and hosts before
// they play from somewhere else: the pedal forgets what it played, as a
// reactivated one does, and its smoothed controls stay where the knobs are.
void Kv7Processor::reset()
{
    oversampler.reset();

    for (auto& state : channelStates)
        state.clearFilterMemories();
}

void Kv7Processor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();

    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);

    // The footswitch at its nearest position, as the parameter tree keeps it.
    if (bypassParameter->get())
        return;

    // Nothing to run on before the host has prepared us.
    if (preparedBlockSize == 0)
        return;

    const kv7::ChainTargets targets{ sustainParameter->get(), toneParameter->get(), volumeParameter->get() };

    // A fresh pedal starts at its knobs instead of gliding to them from the
    // defaults: a host that makes a new instance for each render (Audacity
    // makes one for each Apply) would hear the glide at the start of every
    // clip. From the first block on, the controls are smoothed.
    if (! hasProcessedBlock)
    {
        for (auto& state : channelStates)
            state.startControlsAt (targets);

        hasProcessedBlock = true;
    }

    const auto coefficients = kv7::ChainCoefficients::forHostRate (currentSampleRate);

    // The oversampler is built for two channels; any further channel is left alone.
    const auto numChannels = juce::jmin (buffer.getNumChannels(), maxChainChannels);

    // A NaN, an infinity or a huge sample would overflow or poison the
    // filters' memories and silence every later block; it is processed as
    // silence instead, so the pedal plays on as if it had never come.
    for (int channel = 0; channel < numChannels; ++channel)
        for (auto& sample : juce::Span{ buffer.getWritePointer (channel), static_cast<size_t> (numSamples) })
            sample = isPlayableInput (sample) ? sample : 0.0f;

    const auto block =
        juce::dsp::AudioBlock<float> (buffer).getSubsetChannelBlock (0, static_cast<size_t> (numChannels));

    // A host may break its own maximum block size; the oversampler's buffers
    // only hold that many samples, so longer blocks go through in pieces.
    for (int start = 0; start < numSamples; start += preparedBlockSize)
    {
        const auto length = juce::jmin (preparedBlockSize, numSamples - start);
        processOversampled (block.getSubBlock (static_cast<size_t> (start), static_cast<size_t> (length)),
                            coefficients,
                            targets);
    }
}

void Kv7Processor::processOversampled (juce::dsp::AudioBlock<float> hostBlock,
                                       const kv7::ChainCoefficients& coefficients,
                                       kv7::ChainTargets targets) noexcept
{
    auto upsampled = oversampler.processSamplesUp (hostBlock);
    const auto numUpsampled = static_cast<int> (upsampled.getNumSamples());

    // The oversampler's block always has two channels; a mono buffer runs
    // channel 0 alone and leaves the second channel's memories untouched.
    const auto numChannels = static_cast<int> (hostBlock.getNumChannels());

    if (numChannels > 0 && numUpsampled > 0)
    {
        float* channels[maxChainChannels] = { upsampled.getChannelPointer (0),
                                              numChannels > 1 ? upsampled.getChannelPointer (1) : nullptr };
        kv7::processChannels (channels, numChannels, numUpsampled, channelStates.data(), coefficients, targets);
    }

    oversampler.processSamplesDown (hostBlock);
}

bool Kv7Processor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

    if (input != output)
        return false;

    return input == juce::AudioChannelSet::mono() || input == juce::AudioChannelSet::stereo();
}

//==============================================================================
juce::AudioProcessorEditor* Kv7Processor::createEditor() { return new Kv7Editor (*this); }

bool Kv7Processor::hasEditor() const { return true; }

//==============================================================================
const juce::String Kv7Processor::getName() const { return "KV-7 Fuzz"; }
bool Kv7Processor::acceptsMidi() const { return false; }
bool Kv7Processor::producesMidi() const { return false; }
bool Kv7Processor::isMidiEffect() const { return false; }
double Kv7Processor::getTailLengthSeconds() const { return 0.0; }

//==============================================================================
// A single program. It carries a name because hosts list it in their preset
// menus and VST3 validators reject a program without one.
int Kv7Processor::getNumPrograms() { return 1; }
int Kv7Processor::getCurrentProgram() { return 0; }
void Kv7Processor::setCurrentProgram (int) {}
const juce::String Kv7Processor::getProgramName (int) { return "Default"; }
void Kv7Processor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void Kv7Processor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = parameters.copyState();

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void Kv7Processor::setStateInformation (const void* data, int sizeInBytes)
{
    // Anything that is not our own parameter block (another plug-in's state,
    // a damaged project) is ignored and the parameters keep their values.
    const auto text = kv7::readableStateText (data, sizeInBytes);

    if (! text.has_value())
        return;

    const auto xml = juce::parseXML (*text);

    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    auto newState = juce::ValueTree::fromXml (*xml);

    // A parameter the block does not mention keeps its current value (JUCE
    // would reset it to its default), and so does one whose stored value is
    // not a finite number: a NaN would otherwise pass straight into the
    // parameter and silence the pedal for good. Every stored value (JUCE reads
    // each entry of a parameter, the last one winning) is handed on as the
    // number read here, so JUCE's own number reader never sees the text.
    for (auto* parameter : getParameters())
    {
        const auto& id = dynamic_cast<juce::RangedAudioParameter&> (*parameter).paramID;
        const auto current = parameters.getRawParameterValue (id)->load();
        auto mentioned = false;

        for (auto child : newState)
        {
            if (child.getProperty ("id").toString() != id)
                continue;

            mentioned = true;

            if (child.hasProperty ("value"))
            {
                const auto stored = kv7::storedNumber (child.getProperty ("value").toString());
                child.setProperty ("value", std::isfinite (stored) ? stored : current, nullptr);
            }
        }

        if (! mentioned)
            newState.appendChild (juce::ValueTree ("PARAM", { { "id", id }, { "value", current } }), nullptr);
    }

    parameters.replaceState (newState);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new Kv7Processor(); }
