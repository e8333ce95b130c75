// Kv7Processor: the pedal's audio processor. Declares the buses and layouts,
// owns the parameters, the oversampler and the chain memories, and saves and
// restores the parameters with the host's project.
#pragma once

#include "Controls.h"
#include "FuzzChain.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

class Kv7Processor final : public juce::AudioProcessor
{
public:
    Kv7Processor();
    ~Kv7Processor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    //==============================================================================
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void reset() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    //==============================================================================
    const juce::String getName() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    double getTailLengthSeconds() const override;

    //==============================================================================
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    //==============================================================================
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;

private:
    void processOversampled (juce::dsp::AudioBlock<float> hostBlock,
                             const kv7::ChainCoefficients& coefficients,
                             kv7::ChainTargets targets) noexcept;

    // The controls are read from the parameters themselves, which a host (or
    // the app's foot controller, on its audio thread) sets without a lock;
    // the parameter tree follows on the message thread.
    juce::AudioParameterFloat* sustainParameter = nullptr;
    juce::AudioParameterFloat* toneParameter = nullptr;
    juce::AudioParameterFloat* volumeParameter = nullptr;
    juce::AudioParameterBool* bypassParameter = nullptr;

    juce::dsp::Oversampling<float> oversampler;
    std::array<kv7::ChannelState, 2> channelStates;
    double currentSampleRate = 44100.0;

    // The block size the oversampler's buffers were sized for; 0 until the
    // first prepareToPlay.
    int preparedBlockSize = 0;

    // False until the chain has run once; the first block sets the smoothed
    // controls to the knobs.
    bool hasProcessedBlock = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Kv7Processor)
};
