// Prints what the pedal costs: real-time factor (seconds of audio processed
// per second of CPU) and nanoseconds per frame for each rate, block size and
// layout, against the straightforward reference chain timed in the same run,
// then the worst single blocks (what a dropout comes from), and the cost of
// the things a host does around the audio.
#include "FootController.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "ProcessorHelpers.h"
#include "support/ReferenceFuzz.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace
{
// Reads a POSIX CPU-time clock, so time spent waiting or preempted does not count. The default
// adds up every thread of the process; benchmarkWorstBlocks asks for the calling thread's clock
// instead. Only the difference between two readings of the same clock means anything.
double cpuSeconds (clockid_t clock = CLOCK_PROCESS_CPUTIME_ID)
{
    timespec t{};
    clock_gettime (clock, &t);
    return static_cast<double> (t.tv_sec) + static_cast<double> (t.tv_nsec) * 1.0e-9;
}

// One row of the first table. main fills it by position, so swapping the two bools here would
// compile and silently mislabel the rows.
struct Case
{
    double rate;
    int block;
    int channels;
    bool allUp;
    bool bypass;
};

// Runs `seconds` of audio in blocks through `process` and returns CPU seconds.
template <typename Process>
double timeBlocks (const Case& c, double seconds, Process&& process)
{
    // 64 blocks of input, read round and round, made before the clock starts so that generating
    // them costs neither chain anything.
    const auto source = kv7test::pluckedSignal (c.channels, c.block * 64, c.rate, 0.8f);
    juce::AudioBuffer<float> block (c.channels, c.block);
    // The cast drops a partial last block: one second at 48 kHz in blocks of 256 is 187.5 blocks,
    // so 187 run.
    const auto blocks = static_cast<int> (seconds * c.rate / c.block);

    const auto start = cpuSeconds();
    for (int b = 0; b < blocks; ++b)
    {
        // Processing happens in place, so each pass needs fresh input; block 65 reads from offset
        // 1 * c.block again. The copy falls inside the timed span and weighs equally on both
        // chains.
        const auto offset = (b % 64) * c.block;
        for (int ch = 0; ch < c.channels; ++ch)
            block.copyFrom (ch, 0, source, ch, offset, c.block);
        process (block);
    }
    return cpuSeconds() - start;
}

// Runs the same case and setting through a new product and a new reference, one after the other,
// and prints both costs with their ratio. Building and preparing them stays outside the timing.
void benchmarkChain (const Case& c, double seconds)
{
    constexpr kv7::KnobValues allUp{ 1.0f, 1.0f, 1.0f };
    const kv7::Setting setting{ c.allUp ? allUp : kv7::defaultKnobs, c.bypass };

    Kv7Processor product;
    // The layout has to be settled before prepareToPlay. Stereo keeps the layout the processor is
    // constructed with.
    if (c.channels == 1)
        product.setBusesLayout ({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::mono() } });
    product.prepareToPlay (c.rate, c.block);
    kv7test::setControls (product, setting);

    kv7test::ReferenceFuzz reference;
    reference.prepare (c.rate, c.block);

    juce::MidiBuffer midi;
    const auto mine = timeBlocks (c, seconds, [&] (auto& b) { product.processBlock (b, midi); });
    const auto theirs = timeBlocks (c, seconds, [&] (auto& b) { reference.process (b, setting); });

    // A frame is one sample on every channel, so stereo is not divided by two. Four seconds at 48
    // kHz are 192,000 frames; 0.04 s of CPU for them prints as 100.0x and 208.3 ns.
    const auto frames = seconds * c.rate;
    std::printf ("%7.1f kHz %5d  %-6s %-8s %9.1fx %8.1f ns %9.1fx %8.1f ns   %5.2f\n",
                 c.rate / 1000.0,
                 c.block,
                 c.channels == 1 ? "mono" : "stereo",
                 c.bypass ? "bypass" : (c.allUp ? "all 1" : "default"),
                 seconds / mine,
                 mine / frames * 1.0e9,
                 seconds / theirs,
                 theirs / frames * 1.0e9,
                 theirs / mine);
}

// The CPU time of every single block, one minute of audio at the default
// settings: a guitar playing, or a loud burst followed by silence, where
// denormal numbers in the filters' memories would slow the decay down. Printed
// as a share of the block's real-time budget.
void benchmarkWorstBlocks (double rate, int blockSize, int channels, bool afterBurst, double seconds)
{
    Kv7Processor product;
    if (channels == 1)
        product.setBusesLayout ({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::mono() } });
    product.prepareToPlay (rate, blockSize);

    const auto source = kv7test::pluckedSignal (channels, blockSize * 64, rate, 0.8f);
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;

    if (afterBurst)
    {
        // Half a second of full-scale playing drives every memory hard.
        for (int b = 0; b < static_cast<int> (0.5 * rate / blockSize); ++b)
        {
            for (int ch = 0; ch < channels; ++ch)
                block.copyFrom (ch, 0, source, ch, (b % 64) * blockSize, blockSize);
            // The source is made at 0.8, and 0.8 * 1.25 = 1. These blocks are not timed, and
            // nothing resets the processor after them, so the timed silence starts from the
            // memories they leave.
            block.applyGain (1.25f);
            product.processBlock (block, midi);
        }
    }

    // Sized up front, so storing a result never allocates between blocks. The percentiles and
    // back() below need at least one entry; main's shortest run, 10 s at 48 kHz in blocks of 256,
    // gives 1875.
    std::vector<double> blockSeconds (static_cast<size_t> (seconds * rate / blockSize));

    for (size_t b = 0; b < blockSeconds.size(); ++b)
    {
        // Silence has to be written again each time, because the last processBlock left its output
        // in the buffer.
        if (afterBurst)
            block.clear();
        else
            for (int ch = 0; ch < channels; ++ch)
                block.copyFrom (ch, 0, source, ch, static_cast<int> (b % 64) * blockSize, blockSize);

        // Input is ready by now, so only processBlock lies between the two readings.
        const auto start = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
        product.processBlock (block, midi);
        blockSeconds[b] = cpuSeconds (CLOCK_THREAD_CPUTIME_ID) - start;
    }

    // Sorting gives up the order in time and turns positions into percentiles, with the slowest
    // block last.
    std::sort (blockSeconds.begin(), blockSeconds.end());
    // The time a block lasts when played: 64 frames at 48 kHz are 1.33 ms, and 100 % would use all
    // of it.
    const auto budget = blockSize / rate;
    const auto percentOfBudget = [&] (double fraction)
    {
        // With 7500 blocks, 0.999 picks index 7492, leaving seven slower ones above it. The min
        // keeps a fraction of 1 inside the vector.
        const auto index = std::min (blockSeconds.size() - 1,
                                     static_cast<size_t> (fraction * static_cast<double> (blockSeconds.size())));
        return 100.0 * blockSeconds[index] / budget;
    };

    std::printf ("%7.1f kHz %5d  %-6s %-12s %9.2f %% %9.2f %% %9.2f %%\n",
                 rate / 1000.0,
                 blockSize,
                 channels == 1 ? "mono" : "stereo",
                 afterBurst ? "after burst" : "guitar",
                 percentOfBudget (0.5),
                 percentOfBudget (0.999),
                 100.0 * blockSeconds.back() / budget);
}

// Times the whole loop and divides, so the cost of reading the clock is spread over all
// repetitions, which must be above zero.
template <typename Action>
double averageMicroseconds (int repetitions, Action&& action)
{
    const auto start = cpuSeconds();
    for (int i = 0; i < repetitions; ++i)
        action();
    return (cpuSeconds() - start) / repetitions * 1.0e6;
}

// The steps share one processor and depend on their order: saving fills the state that restoring
// then reads.
void benchmarkHostActions()
{
    std::printf ("\nAround the audio (CPU time, average):\n");
    std::printf ("  create and destroy an instance  %10.1f us\n", averageMicroseconds (200, [] { Kv7Processor p; }));

    Kv7Processor processor;
    // The same instance is prepared again and again, so nearly all of the average is
    // re-preparation, not a first start.
    std::printf ("  prepareToPlay (48 kHz, 512)     %10.1f us\n",
                 averageMicroseconds (200, [&] { processor.prepareToPlay (48000.0, 512); }));

    juce::MemoryBlock state;
    std::printf ("  save state                      %10.1f us\n",
                 averageMicroseconds (1000,
                                      [&]
                                      {
                                          // Emptied first, so each save starts without the
                                          // previous one's memory. The last save stays behind for
                                          // the restore below.
                                          state.reset();
                                          processor.getStateInformation (state);
                                      }));
    std::printf ("  restore state                   %10.1f us\n",
                 averageMicroseconds (
                     1000,
                     [&] { processor.setStateInformation (state.getData(), static_cast<int> (state.getSize())); }));

    // The app's foot controller on its audio thread: a flood of 10,000
    // mapped controller messages in one period, each setting a knob or the
    // footswitch, and as many bytes of System Exclusive, which it skips.
    kv7::FootController footController (processor);
    kv7::FootController::Input midi (footController);
    std::vector<std::uint8_t> flood, sysEx{ 0xf0 };
    // Three bytes a message, each with its own status byte: controllers 80 to 83 in turn, values 0
    // to 127. Controller 80 gets 0, 4, 8 and so on, so successive messages to one controller
    // always carry a different value.
    for (int i = 0; i < 10000; ++i)
        flood.insert (flood.end(),
                      { 0xb0, static_cast<std::uint8_t> (80 + i % 4), static_cast<std::uint8_t> (i % 128) });
    // Keeps the opening 0xf0 and fills up to 30,000 bytes with 0x55, a data byte. No 0xf7 ends the
    // message, so every pass is one long unfinished message.
    sysEx.resize (flood.size(), 0x55);
    // The figure is for the whole flood; divide by 10,000 for one message.
    std::printf ("  10,000 MIDI controller messages %10.1f us\n",
                 averageMicroseconds (200, [&] { midi.take (flood.data(), flood.size()); }));
    std::printf ("  30,000 bytes of System Exclusive%10.1f us\n",
                 averageMicroseconds (200, [&] { midi.take (sysEx.data(), sysEx.size()); }));

    Kv7Editor editor (processor);
    // A software image keeps the drawing on the CPU, where the CPU clock can see it.
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());
    std::printf ("  paint the whole editor          %10.3f ms\n",
                 averageMicroseconds (50,
                                      [&]
                                      {
                                          juce::Graphics g (image);
                                          editor.paintEntireComponent (g, true);
                                      })
                     / 1000.0);
}
} // namespace

int main (int argc, char* argv[])
{
    // Must come before any processor or editor is made and outlive them all; they live inside the
    // functions called below, so they are gone when it shuts JUCE down.
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    const auto quick = argc > 1 && juce::String (argv[1]) == "--quick";
    const auto seconds = quick ? 1.0 : 4.0;

    std::printf ("KV-7 Fuzz chain: real-time factor (audio seconds per CPU second) and CPU per frame,\n"
                 "product against the straightforward per-sample reference (ratio > 1: product faster).\n\n");
    std::printf ("%11s %5s  %-6s %-8s %10s %11s %10s %11s   %5s\n",
                 "rate",
                 "block",
                 "layout",
                 "controls",
                 "product",
                 "",
                 "reference",
                 "",
                 "ratio");

    // A full run prints 4 * 5 * 2 * 3 = 120 rows, a quick one 6.
    const std::vector<double> rates =
        quick ? std::vector<double>{ 48000.0 } : std::vector<double>{ 44100.0, 48000.0, 96000.0, 192000.0 };
    const std::vector<int> blocks = quick ? std::vector<int>{ 256 } : std::vector<int>{ 16, 64, 256, 1024, 4096 };

    for (const auto rate : rates)
        for (const auto block : blocks)
            for (const auto channels : { 1, 2 })
            {
                for (const auto allUp : { false, true })
                    benchmarkChain ({ rate, block, channels, allUp, false }, seconds);
                // Bypass is measured with the default knobs only, making three rows for each
                // layout.
                benchmarkChain ({ rate, block, channels, false, true }, seconds);
            }

    // Longer than the runs above because the rare blocks matter here: 10 s in blocks of 256 at 48
    // kHz leave just one block above the 99.9 % mark.
    const auto singleBlockSeconds = quick ? 10.0 : 60.0;
    std::printf ("\nSingle blocks: CPU time as a share of the block's real-time budget, over %.0f s of audio.\n",
                 singleBlockSeconds);
    std::printf ("%11s %5s  %-6s %-12s %11s %11s %11s\n",
                 "rate",
                 "block",
                 "layout",
                 "signal",
                 "median",
                 "p99.9",
                 "max");

    for (const auto rate : quick ? std::vector<double>{ 48000.0 } : std::vector<double>{ 44100.0, 48000.0, 96000.0 })
        for (const auto block : { 64, 256 })
            for (const auto channels : { 1, 2 })
                for (const auto afterBurst : { false, true })
                    benchmarkWorstBlocks (rate, block, channels, afterBurst, singleBlockSeconds);

    benchmarkHostActions();
    return 0;
}
