// What a broken or hostile host may hand either LV2 pedal while it plays:
// atoms whose sizes lie, more events than the output holds, a reactivation,
// samples no signal makes. The atom input ends where a page the process may
// not read begins (Lv2Host), so a read past it faults in any build, and every
// run checks the atom output is a sequence of whole events. Afterwards the
// pedal must sound exactly as one that never met the fault.
#include "BundleHelpers.h"
#include "lv2/HostileAtoms.h"
#include "lv2/Lv2Host.h"
#include "lv2/Lv2Plugins.h"

#include <catch2/catch.hpp>

#include <cfloat>
#include <filesystem>
#include <fstream>

using namespace kv7test;
using kv7lv2::Lv2Pedal;

namespace
{
const kv7lv2::Plugin pedals[] = { kv7lv2::stereoPedal, kv7lv2::monoPedal };

// This is both the maximum announced when a pedal is instantiated and the length play() cuts audio
// into, so a run may be shorter than it but must not be longer.
constexpr uint32_t block = 256;
constexpr double sampleRate = 48000.0;

// A pedal with its knobs set, activated and ready to play.
std::unique_ptr<Lv2Pedal> playingPedal (const kv7lv2::Plugin& plugin)
{
    // Each call loads a new instance with the same knobs. The tests below rest on that: two pedals
    // from here start alike, so a difference in their output comes from what the test did to one
    // of them.
    auto pedal = std::make_unique<Lv2Pedal> (plugin.bundle, plugin.uri, sampleRate, block);
    pedal->setControl ("sustain", 0.8f);
    pedal->setControl ("tone", 0.3f);
    pedal->setControl ("volume", 0.6f);
    pedal->activate();
    return pedal;
}

// Two channels of plucked notes.
juce::AudioBuffer<float> plucks (int numSamples)
{
    juce::AudioBuffer<float> audio (2, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        // Time starts over every 4800 samples, a tenth of a second at 48 kHz, so each pluck begins
        // at full level and at phase zero. A riff of 8 blocks is 2048 samples and holds only the
        // start of the first note.
        const auto t = static_cast<float> (i % 4800) / static_cast<float> (sampleRate);
        const auto note = 0.5f * std::exp (-6.0f * t) * std::sin (juce::MathConstants<float>::twoPi * 196.0f * t);
        audio.setSample (0, i, note);
        // The right channel is at half the left's level, so the two stay distinguishable in a
        // comparison.
        audio.setSample (1, i, 0.5f * note);
    }
    return audio;
}

// Runs the audio through in blocks, in place.
void play (Lv2Pedal& pedal, juce::AudioBuffer<float>& audio)
{
    for (int offset = 0; offset < audio.getNumSamples(); offset += (int) block)
    {
        // The last block may be short: 48000 samples make 187 blocks of 256 and one of 128.
        const auto n = juce::jmin ((int) block, audio.getNumSamples() - offset);
        const float* in[] = { audio.getReadPointer (0, offset), audio.getReadPointer (1, offset) };
        float* out[] = { audio.getWritePointer (0, offset), audio.getWritePointer (1, offset) };
        pedal.run (in, out, (uint32_t) n);
    }
}

// The audio is taken by value because play() overwrites what it is given. The caller's buffer
// stays as it was and can be fed to a second pedal for comparison.
juce::AudioBuffer<float> played (Lv2Pedal& pedal, juce::AudioBuffer<float> audio)
{
    play (pedal, audio);
    return audio;
}

// The real file of the LV2 library in the stereo bundle, which the mono
// bundle's links to.
std::string lv2Library()
{
    // The kernel lists mapped files by their real path, so a link in the bundle has to be resolved
    // before isMapped() can find it.
    for (const auto& entry : std::filesystem::directory_iterator (kv7lv2::stereoPedal.bundle))
        if (entry.path().extension() == ".so")
            return std::filesystem::canonical (entry.path()).string();
    // This text matches no mapped file, so the check at the first load, that the library is
    // mapped, fails instead of the unload check passing on a useless name.
    return "(no library in " + kv7lv2::stereoPedal.bundle + ")";
}

bool isMapped (const std::string& file)
{
    std::ifstream maps ("/proc/self/maps");
    // The path ends a line of the maps file, so only the line's end is compared. The size test
    // comes first because the subtraction is unsigned and would wrap on a shorter line.
    for (std::string line; std::getline (maps, line);)
        if (line.size() >= file.size() && line.compare (line.size() - file.size(), file.size(), file) == 0)
            return true;
    return false;
}

// One run on zeros, in place. Tests use it to deliver what waits for the next run, such as raw
// atoms, a patch:Set or a restored state's announcements.
void runSilence (Lv2Pedal& pedal, uint32_t numSamples = block)
{
    std::vector<float> left (numSamples), right (numSamples);
    const float* in[] = { left.data(), right.data() };
    float* out[] = { left.data(), right.data() };
    pedal.run (in, out, numSamples);
}

} // namespace

TEST_CASE ("lv2: hostile atoms on the input are skipped within their bounds, and the pedal plays on as if they had "
           "never come",
           "[lv2]")
{
    const auto audio = plucks (8 * (int) block);

    for (const auto& plugin : pedals)
        for (const auto& input : kv7lv2::hostileInputs())
        {
            INFO (plugin.what << ", " << input.what);
            const auto attacked = playingPedal (plugin);
            kv7lv2::AtomWriter writer (*attacked);
            attacked->sendRawInput (input.write (writer, plugin.uri + ":sustain", block));
            runSilence (*attacked);

            const auto untouched = playingPedal (plugin);
            // The reference pedal gets the same silent block, so both have run equally long before
            // the riff and only the atoms set them apart.
            runSilence (*untouched);
            CHECK (identical (played (*attacked, audio), played (*untouched, audio)));
        }

    SECTION ("a malformed object does not hide a whole patch:Set after it")
    {
        for (const auto& plugin : pedals)
        {
            INFO (plugin.what);
            const auto sustain = plugin.uri + ":sustain";
            const auto attacked = playingPedal (plugin);
            kv7lv2::AtomWriter writer (*attacked);
            // The values differ so that the sound tells which message took effect. If the second
            // were lost, sustain would stay at playingPedal's 0.8, or at 0.1 had the first been
            // obeyed, and neither matches the 0.2 sent to the reference.
            writer.patchSet (sustain, 0.1f, 0xFFFFFFEC).patchSet (sustain, 0.2f);
            attacked->sendRawInput (writer.sequence());
            runSilence (*attacked);

            const auto told = playingPedal (plugin);
            told->sendPatchSet (sustain, 0.2f);
            runSilence (*told);
            CHECK (identical (played (*attacked, audio), played (*told, audio)));
        }
    }
}

TEST_CASE ("lv2: the atom output is a sequence of whole events, whatever comes in and whatever room the host gives",
           "[lv2]")
{
    for (const auto& plugin : pedals)
    {
        INFO (plugin.what);

        SECTION ("10,000 MIDI events in one block are not echoed")
        {
            const auto pedal = playingPedal (plugin);
            kv7lv2::AtomWriter writer (*pedal);
            for (uint32_t i = 0; i < 10000; ++i)
                writer.midiEvent (3, i % block).pad();
            pedal->sendRawInput (writer.sequence());
            runSilence (*pedal, 64); // run() throws for a malformed output
            CHECK (pedal->patchSetsReceived().empty());
        }

        SECTION ("the knob changes a restored state announces fit whole, or not at all")
        {
            const auto other = playingPedal (plugin);
            // The state must hold a sustain other than the 0.8 playingPedal sets, or restoring it
            // would change nothing to announce. The message goes out with the next run, so that
            // run has to come before saveState().
            other->sendPatchSet (plugin.uri + ":sustain", 0.1f);
            runSilence (*other);
            const auto state = other->saveState();

            // A sequence header, a patch:Set, and capacities that end
            // inside every part of the second.
            for (const size_t capacity : { 8u, 15u, 16u, 23u, 24u, 60u, 88u, 100u, 130u, 160u, 200u, 8480u })
            {
                INFO ("capacity " << capacity);
                const auto pedal = playingPedal (plugin);
                // Capacities 8 and 15 cannot hold even the 16-byte sequence header, and 16 holds
                // just an empty sequence. Below 8480 nothing is checked here but that run() does
                // not throw, which it does for a cut event.
                pedal->setOutputCapacity (capacity);
                pedal->restoreState (state);
                runSilence (*pedal);
                if (capacity >= 8480) // the port's declared minimum
                    CHECK (pedal->patchSetsReceived().count (plugin.uri + ":sustain") == 1);
            }
        }
    }
}

TEST_CASE ("lv2: after deactivate and activate the pedal sounds as a fresh one", "[lv2]")
{
    auto loud = plucks (48000);
    // The left channel's peak, at most 0.5 before, may now reach 2.0, beyond full scale, to drive
    // the pedal far from its resting state.
    loud.applyGain (4.0f);
    const auto riff = plucks (4 * (int) block);

    for (const auto& plugin : pedals)
    {
        INFO (plugin.what);
        const auto reactivated = playingPedal (plugin);
        play (*reactivated, loud);
        // The knobs are not set again after this, so the match with a fresh pedal also needs the
        // control values to outlast the deactivation.
        reactivated->deactivate();
        reactivated->activate();

        const auto fresh = playingPedal (plugin);
        CHECK (identical (played (*reactivated, riff), played (*fresh, riff)));
    }
}

TEST_CASE ("lv2: a host that unloads the pedals leaves nothing of them mapped, and loaded again, 100 times, they "
           "play as fresh ones",
           "[lv2]")
{
    const auto library = lv2Library();
    const auto riff = plucks (4 * (int) block);
    auto loud = plucks (4800);
    loud.applyGain (4.0f);

    std::map<std::string, juce::AudioBuffer<float>> firstPlayed;
    // These keep the number of the first load that went wrong, with -1 for none, so that a failure
    // names one load instead of repeating for each later one.
    int firstDifferent = -1, firstStillMapped = -1;
    for (int load = 0; load < 100; ++load)
    {
        for (const auto& plugin : pedals)
        {
            // The pedal is owned by this loop body and destroyed at its end, before the next one
            // is loaded. By the isMapped() call after the loop no instance is left to hold the
            // library.
            const auto pedal = playingPedal (plugin);
            if (load == 0)
                CHECK (isMapped (library));

            const auto out = played (*pedal, riff);
            // Later loads are compared with load 0, not with the one before, so a slow drift would
            // show as well.
            if (load == 0)
                firstPlayed[plugin.uri] = out;
            else if (! identical (out, firstPlayed[plugin.uri]) && firstDifferent < 0)
                firstDifferent = load;

            // Left turned elsewhere after a loud stretch: a pedal that kept
            // anything of it would play the next load's riff differently.
            pedal->setControl ("sustain", 0.1f);
            play (*pedal, loud);
        }

        if (isMapped (library) && firstStillMapped < 0)
            firstStillMapped = load;
    }

    INFO (library);
    CHECK (firstStillMapped == -1);
    CHECK (firstDifferent == -1);
}

TEST_CASE ("lv2: a sample no signal makes (NaN, infinity, the largest float) is played as silence", "[lv2]")
{
    const auto riff = plucks (8 * (int) block);
    for (const auto& plugin : pedals)
        for (const auto bad : { FLT_MAX, -1e38f, std::numeric_limits<float>::infinity(), std::nanf ("") })
        {
            INFO (plugin.what << ", " << bad);
            auto damaged = riff, silenced = riff;
            for (int channel = 0; channel < plugin.channels; ++channel)
            {
                // Sample 1000 lies in the fourth block, 768 to 1023, so the pedal is already
                // sounding and four more blocks follow in which a trace could show. FLT_MAX and
                // -1e38 are finite, so filtering out only NaN and infinity would not make them
                // silence.
                damaged.setSample (channel, 1000, bad);
                silenced.setSample (channel, 1000, 0.0f);
            }
            const auto pedal = playingPedal (plugin);
            const auto reference = playingPedal (plugin);
            const auto out = played (*pedal, damaged);
            CHECK (identical (out, played (*reference, silenced)));
            for (int channel = 0; channel < plugin.channels; ++channel)
                CHECK (std::isfinite (out.getMagnitude (channel, 0, out.getNumSamples())));
        }
}
