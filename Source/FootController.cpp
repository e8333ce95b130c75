/*
 * Plays the pedal's parameters from MIDI controller and program changes. An Input turns bytes into
 * messages for play, which filters them by channel, looks up the mapping and ends in set, which
 * stores the value and flags it. On the message thread catchUp passes flagged values on to the
 * listeners and completes a learning. The MIDI threads and the message thread share the mapping,
 * the flags and the record of moves through atomics.
 */
#include "FootController.h"

#include "FactoryPresets.h"

namespace kv7
{
namespace
{
const char* parameterID (ControlTarget target) noexcept
{
    switch (target)
    {
        case ControlTarget::footswitch:
            return ParamIDs::bypass;
        case ControlTarget::sustain:
            return ParamIDs::sustain;
        case ControlTarget::tone:
            return ParamIDs::tone;
        case ControlTarget::volume:
            return ParamIDs::volume;
    }
    return nullptr;
}

// A controller's value of 64 and more is a footswitch down (and a switch on).
constexpr bool isDown (int value) noexcept { return value >= 64; }

// Status bytes with the channel bits at zero: a controller change on channel 3 arrives as 0xb2.
constexpr int controllerChange = 0xb0, programChange = 0xc0;
} // namespace

// Finds the parameters once, so that the MIDI threads need no search. The pedal has to outlive
// this object, which keeps plain pointers to them.
FootController::FootController (juce::AudioProcessor& pedal)
{
    for (const auto target : controlTargets)
    {
        for (auto* parameter : pedal.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                if (ranged->getParameterID() == parameterID (target))
                    parameters[static_cast<size_t> (target)] = ranged;

        jassert (parameters[static_cast<size_t> (target)] != nullptr);
    }

    // Stores the default mapping before the timer starts; the controllers array has no initial
    // values of its own.
    setMapping ({});
    startTimerHz (30);
}

FootController::~FootController() { stopTimer(); }

FootControllerMapping FootController::mapping() const
{
    FootControllerMapping current;
    for (size_t i = 0; i < controllers.size(); ++i)
        current.controllers[i] = controllers[i].load();
    current.footswitchMode = momentary.load() ? FootswitchMode::momentary : FootswitchMode::latching;
    current.programsPickPresets = programsPickPresets.load();
    current.channel = channel.load();
    return current;
}

void FootController::setMapping (const FootControllerMapping& newMapping)
{
    for (size_t i = 0; i < controllers.size(); ++i)
        controllers[i] = newMapping.controllers[i];
    momentary = newMapping.footswitchMode == FootswitchMode::momentary;
    programsPickPresets = newMapping.programsPickPresets;
    channel = newMapping.channel;

    // Called last, so that a listener calling mapping() reads the complete new one.
    if (onMappingChanged != nullptr)
        onMappingChanged();
}

void FootController::learn (std::optional<ControlTarget> target)
{
    // Listening first, so that no move counted towards the learning plays.
    listeningOnly = target.has_value();
    learnTarget = target;
    // Only a move after this point ends the learning: with 7 moves counted now, it is the eighth
    // that does.
    movesBeforeLearning = moves.load();
}

void FootController::catchUp()
{
    // The acquire pairs with the release in play, so once the new count is seen, the controller
    // and value stored before it are too. Learning comes before the loop below so that the value
    // it plays is announced in the same round.
    if (learnTarget.has_value() && moves.load (std::memory_order_acquire) != movesBeforeLearning)
        finishLearning();

    // Each flag is cleared before its value is read: a value set in between raises it again for
    // the next round. Several moves between two rounds are announced once, with the latest value.
    for (size_t i = 0; i < parameters.size(); ++i)
        if (unheard[i].exchange (false))
            parameters[i]->sendValueChangedMessageToListeners (parameters[i]->getValue());
}

// Needs a learnTarget and at least one counted move, as lastMoved is used as an index. If several
// controllers moved, the last one is learnt.
void FootController::finishLearning()
{
    const auto target = *learnTarget;
    const auto controller = lastMoved.load();

    auto newMapping = mapping();
    const auto takenFrom = newMapping.assign (target, controller);
    learnTarget.reset();
    setMapping (newMapping);
    listeningOnly = false;

    // The value the controller was moved to, as if it had been mapped already
    // (a momentary footswitch's press switches the pedal over).
    bool footswitchDown = false;
    play (target, lastValues[static_cast<size_t> (controller)].load(), footswitchDown);

    learnt = Learnt{ target, controller, takenFrom };
    ++learntCount;
}

void FootController::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    midiThreadInput.take (message.getRawData(), static_cast<size_t> (message.getRawDataSize()));
}

void FootController::Input::take (const std::uint8_t* bytes, std::size_t size) noexcept
{
    // The footswitch position belongs to this Input, so a press from one source is not taken for a
    // held switch of another.
    reader.read (bytes, size, [this] (const ChannelMessage& message) { controller.play (message, footswitchDown); });
}

void FootController::play (const ChannelMessage& message, bool& footswitchDown) noexcept
{
    // The status byte counts channels from 0 and the mapping from 1: 0xb2 gives 2 + 1 = 3.
    if (const auto listenedTo = channel.load (std::memory_order_relaxed);
        listenedTo != anyChannel && (message.status & 0x0f) + 1 != listenedTo)
        return;

    if (message.kind() == programChange)
    {
        // Programs count from 0: 0 picks "Edge of Breakup", 7 "Wall of Fuzz", and 8 and above do
        // nothing.
        if (programsPickPresets.load (std::memory_order_relaxed) && message.data1 < factoryPresets.size())
        {
            // A preset's values include Bypass at 0, so picking one also switches the pedal on.
            for (const auto& control : controlValues (factoryPresets[message.data1]))
                for (const auto target : controlTargets)
                    if (std::string_view (control.id) == parameterID (target))
                        set (target, control.value);
        }
        return;
    }

    if (message.kind() != controllerChange)
        return;

    const int number = message.data1, value = message.data2;
    // Recorded for every controller, mapped or not, and before the listeningOnly check, since
    // learning relies on it. The count goes up last, to publish the other two.
    lastValues[static_cast<size_t> (number)].store (message.data2, std::memory_order_relaxed);
    lastMoved.store (number, std::memory_order_relaxed);
    moves.fetch_add (1, std::memory_order_release);

    if (listeningOnly.load (std::memory_order_relaxed))
        return;

    for (const auto target : controlTargets)
        if (controllers[static_cast<size_t> (target)].load (std::memory_order_relaxed) == number)
            play (target, value, footswitchDown);
}

void FootController::play (ControlTarget target, int value, bool& footswitchDown) noexcept
{
    if (target != ControlTarget::footswitch)
    {
        set (target, static_cast<float> (value) / 127.0f);
    }
    else if (! momentary.load (std::memory_order_relaxed))
    {
        // A latching switch sends its state, so the value decides alone: 127 sets Bypass to 0 and
        // the pedal plays, 0 bypasses it.
        set (target, isDown (value) ? 0.0f : 1.0f);
    }
    else
    {
        // Each press switches the pedal over; the release does nothing.
        if (isDown (value) && ! footswitchDown)
        {
            // Starts from the parameter's present value, so a change made in the window or by a
            // preset is taken into account.
            auto* bypass = parameters[static_cast<size_t> (target)];
            set (target, bypass->getValue() >= 0.5f ? 0.0f : 1.0f);
        }
        // Remembered so that a repeated value is no new press: 127, 127, 0, 127 switches over
        // twice.
        footswitchDown = isDown (value);
    }
}

void FootController::set (ControlTarget target, float normalisedValue) noexcept
{
    const auto index = static_cast<size_t> (target);
    // The parameter's own value, which the pedal reads: storing it takes no
    // lock. Its listeners hear of it on the message thread.
    parameters[index]->setValue (normalisedValue);
    // Raised after the value is stored, so that catchUp, finding the flag, reads this value or a
    // newer one.
    unheard[index].store (true, std::memory_order_release);
}

} // namespace kv7
