// One LV2 pedal as a host instantiates it: the processor in the pedal's
// layout (stereo or mono), its ports, its state through the LV2 state
// extension, and the parameters' changes the host must hear of (a restored
// state, the editor) sent as patch:Set on the atom output. It holds nothing
// of JUCE's GUI: no message thread, no display (the editor brings those up
// while it is open), so a host with no UI, or whose X server goes, runs on.
#pragma once

#include "Lv2/JuceLeftovers.h"
#include "Lv2/Lv2HostData.h"
#include "Lv2/Lv2Pedals.h"
#include "PluginProcessor.h"

#include <lv2/state/state.h>

#include <array>
#include <atomic>
#include <memory>

namespace kv7::lv2
{

class Instance final : private juce::AudioProcessorParameter::Listener
{
public:
    Instance (const Pedal& pedal, double sampleRate, const LV2_Feature* const* features);
    ~Instance() override;

    void connect (uint32_t port, void* data) noexcept;
    void activate();
    void run (uint32_t numSamples) noexcept;
    void deactivate();

    LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

    // Sets a parameter to a value the host gave it (its control port's value,
    // as a UI port event tells it): the host knows it already, so no
    // patch:Set goes back. False for a port that is no parameter's.
    bool setParameterFromHostPort (uint32_t port, float value) noexcept;

    // Tells the parameters' listeners (the editor, the processor's state) of
    // the values the host has set since, off the audio thread: the editor's
    // idle call, and the state calls, do. While it does, isPassingOnHostChange()
    // holds, so that nothing sends them back to the host.
    void passOnHostChanges();
    bool isPassingOnHostChange() const noexcept { return settingFromHost.load() > 0; }

    const Pedal& getPedal() const noexcept { return pedal; }
    Kv7Processor& getProcessor() noexcept { return *processor; }

private:
    void setParameterFromHost (size_t index, float value) noexcept;
    void takeControlPorts() noexcept;
    void takeAtomInput() noexcept;
    void processPiece (uint32_t offset, uint32_t numSamples) noexcept;
    void writeAtomOutput() noexcept;

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    // First, so that it goes after the processor.
    const JuceLeftovers juceLeftovers;
    const Pedal& pedal;
    const double sampleRate;
    const Urids urids;
    std::array<LV2_URID, parameters.size()> parameterUrids{};
    const LV2_URID stateKey, programKey;
    const int blockLength;

    const std::unique_ptr<Kv7Processor> processor;
    std::array<juce::RangedAudioParameter*, parameters.size()> processorParameters{};

    // The host's buffers.
    std::array<const float*, 2> audioIn{};
    std::array<float*, 2> audioOut{};
    const LV2_Atom_Sequence* atomIn = nullptr;
    LV2_Atom_Sequence* atomOut = nullptr;
    float* latencyOut = nullptr;
    const float* freeWheeling = nullptr;
    const float* enabled = nullptr;
    std::array<const float*, parameters.size()> parameterIn{};

    // A control port sets its parameter when the host moves it; one the host
    // leaves alone leaves the parameter to the editor, patch:Set and restored
    // state. After a restore the ports are taken as they stand, so that values
    // the host has not brought up to date yet do not undo the restored state.
    std::array<float, parameters.size()> lastPortValues;
    std::atomic<bool> adoptPortValues{ false };

    // Parameters changed other than by the host, or that the host asked for
    // (patch:Get), to tell it of as patch:Set.
    std::array<std::atomic<bool>, parameters.size()> changedForHost{};
    std::atomic<int> settingFromHost{ 0 };

    // Parameters the host set whose listeners have not heard of it yet.
    std::array<std::atomic<bool>, parameters.size()> unheardHostChanges{};

    // The run's audio, copied in and out, so the host's buffers may be the
    // same (in place) or swapped between its channels.
    juce::AudioBuffer<float> scratch;
    juce::MidiBuffer noMidi;
};

} // namespace kv7::lv2
