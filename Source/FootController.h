// A MIDI foot controller playing the app's pedal: its footswitch switches
// the pedal, its expression pedals or knobs turn Sustain, Tone and Volume,
// and Program Change picks a factory preset, as the mapping says (defaults:
// CC 80, 81, 82, 83, on any channel; MIDI on a channel the mapping does not
// listen to is ignored).
//
// The MIDI comes from the JACK device's MIDI port, on its audio thread, and
// from the ALSA inputs chosen in the audio settings, on JUCE's MIDI thread.
// Each source reads its bytes with an Input of its own, which sets the
// pedal's parameters at once and without a lock or an allocation (so a
// footswitch pressed in a JACK period switches the pedal from that period);
// the window's knobs and footswitch, and learning, follow on the message
// thread.
#pragma once

#include "FootControllerMapping.h"
#include "MidiStreamReader.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <optional>

namespace kv7
{

class FootController final : public juce::MidiInputCallback, private juce::Timer
{
public:
    explicit FootController (juce::AudioProcessor& pedal);
    ~FootController() override;

    // One source of MIDI: its bytes in order, from one thread at a time.
    class Input
    {
    public:
        explicit Input (FootController& owner) noexcept : controller (owner) {}

        void take (const std::uint8_t* bytes, std::size_t size) noexcept;

    private:
        FootController& controller;
        MidiStreamReader reader;
        bool footswitchDown = false; // a momentary footswitch's last position
    };

    // On the message thread.
    FootControllerMapping mapping() const;
    void setMapping (const FootControllerMapping& newMapping);

    // The next controller moved is given to the target (nothing: stop
    // learning), and its value plays the target. Until it moves, no
    // controller plays anything: the move that is learnt turns nothing else.
    void learn (std::optional<ControlTarget> target);
    std::optional<ControlTarget> learning() const { return learnTarget; }

    // What a learning did: the controller the target learnt, and the target
    // it was taken from, if another had it.
    struct Learnt
    {
        ControlTarget target;
        int controller;
        std::optional<ControlTarget> takenFrom;
    };

    // The last learning, and how many there have been (to tell a new one).
    std::optional<Learnt> lastLearnt() const { return learnt; }
    unsigned numLearnt() const noexcept { return learntCount; }

    // Called on the message thread after the mapping changed (set, or learnt).
    std::function<void()> onMappingChanged;

    // Brings what MIDI has set since to the parameters' listeners (the
    // window's knobs), and finishes a learning once a controller has moved;
    // the timer does this some 30 times a second.
    void catchUp();

private:
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override;
    void timerCallback() override { catchUp(); }

    void play (const ChannelMessage& message, bool& footswitchDown) noexcept;
    void play (ControlTarget target, int value, bool& footswitchDown) noexcept;
    void set (ControlTarget target, float normalisedValue) noexcept;
    void finishLearning();

    std::array<juce::RangedAudioParameter*, numControlTargets> parameters{};

    // The mapping as the MIDI threads read it.
    std::array<std::atomic<int>, numControlTargets> controllers;
    std::atomic<bool> momentary{ false }, programsPickPresets{ true };
    std::atomic<int> channel{ anyChannel };

    // What MIDI has set that the listeners have not heard of yet.
    std::array<std::atomic<bool>, numControlTargets> unheard{};

    // The last controller moved, how many moves there have been, and each
    // controller's last value.
    std::atomic<int> lastMoved{ noController };
    std::atomic<unsigned> moves{ 0 };
    std::array<std::atomic<std::uint8_t>, numControllers> lastValues{};

    // Set while a learning waits for a controller.
    std::atomic<bool> listeningOnly{ false };

    std::optional<ControlTarget> learnTarget;
    unsigned movesBeforeLearning = 0;
    std::optional<Learnt> learnt;
    unsigned learntCount = 0;

    Input midiThreadInput{ *this };

    JUCE_DECLARE_NON_COPYABLE (FootController)
};

} // namespace kv7
