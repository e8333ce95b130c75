// The audio thread keeps processing while every other thread a host has does
// what it may: saves and restores state, automates all four parameters, flips
// the pedal's and the host's bypass, and opens and closes the editor. Run
// under ThreadSanitizer it must report nothing; anywhere, the audio must stay
// finite and the parameters must end where the last change put them.
#include "EditorHelpers.h"

#include <catch2/catch.hpp>

#include <atomic>
#include <thread>

using namespace kv7test;

TEST_CASE ("audio, state, automation, bypasses and the editor run at once without harm", "[concurrency]")
{
    Kv7Processor processor;
    processor.prepareToPlay (48000.0, 256);

    std::atomic<bool> running{ true };
    std::atomic<bool> hostBypass{ false };
    std::atomic<int> nonFiniteBlocks{ 0 };
    std::atomic<int> blocksProcessed{ 0 };

    // The audio thread, under the callback lock as JUCE's VST3 client holds it.
    std::thread audio (
        [&]
        {
            auto input = pluckedSignal (2, 256 * 16, 48000.0);
            juce::AudioBuffer<float> block (2, 256);
            juce::MidiBuffer midi;

            for (int b = 0; running.load(); ++b)
            {
                for (int ch = 0; ch < 2; ++ch)
                    block.copyFrom (ch, 0, input, ch, (b % 16) * 256, 256);

                {
                    const juce::ScopedLock lock (processor.getCallbackLock());
                    if (hostBypass.load())
                        processor.processBlockBypassed (block, midi);
                    else
                        processor.processBlock (block, midi);
                }

                if (! allFinite (block))
                    ++nonFiniteBlocks;
                ++blocksProcessed;
            }
        });

    std::thread state (
        [&]
        {
            for (int i = 0; i < 300; ++i)
            {
                juce::MemoryBlock block;
                processor.getStateInformation (block);
                processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
            }
        });

    // Automation through the host-notifying path, as a host's automation
    // thread delivers it; the final values are the ones it sets last.
    const float finalValues[] = { 0.25f, 0.75f, 0.125f, 1.0f };
    std::thread automation (
        [&]
        {
            const char* ids[] = { "sustain", "tone", "volume", "bypass" };
            juce::Random random (99);

            for (int i = 0; i < 3000; ++i)
                for (auto* id : ids)
                    processor.parameters.getParameter (id)->setValueNotifyingHost (random.nextFloat());
        });

    std::thread hostBypassSwitch (
        [&]
        {
            for (int i = 0; i < 2000; ++i)
            {
                hostBypass = ! hostBypass.load();
                std::this_thread::yield();
            }
            hostBypass = false;
        });

    // This thread is the message thread: the editor comes and goes, paints
    // and polls.
    juce::Image image (juce::Image::ARGB, 280, 400, true, juce::SoftwareImageType());
    for (int i = 0; i < 20; ++i)
    {
        Kv7Editor editor (processor);
        for (int tick = 0; tick < 5; ++tick)
        {
            ((juce::Timer&) editor).timerCallback();
            juce::Graphics g (image);
            editor.paintEntireComponent (g, true);
        }
    }

    state.join();
    automation.join();
    hostBypassSwitch.join();

    const char* ids[] = { "sustain", "tone", "volume", "bypass" };
    for (int i = 0; i < 4; ++i)
        processor.parameters.getParameter (ids[i])->setValueNotifyingHost (finalValues[i]);

    // Let the audio thread see the final values, then stop it.
    const auto seen = blocksProcessed.load();
    while (blocksProcessed.load() < seen + 4)
        std::this_thread::yield();
    running = false;
    audio.join();

    CHECK (nonFiniteBlocks.load() == 0);
    CHECK (blocksProcessed.load() > 0);
    for (int i = 0; i < 4; ++i)
    {
        INFO (ids[i]);
        CHECK (parameterValue (processor, ids[i]) == Approx (finalValues[i]).margin (1.0e-6));
    }
}
