// libFuzzer target: whatever a host may hand the built stereo LV2 pedal while
// it plays. The first bytes pick the run: its length, the audio (plucked
// notes, NaN, infinities, huge, denormal), the knobs' control port values
// (in range, NaN, infinities, far out of range) and the atom output's room;
// the rest is the atom input, a whole sequence as the host wrote it (only a
// header claiming more than the host's buffer, which breaks the host's own
// contract, is cut to the buffer). Both atom buffers end where a page the
// process may not touch begins. Nothing may hang, crash, read outside what
// the host gave or write a malformed atom output; finite input must give
// finite output, and any knob value the pedal reports must lie in 0 to 1.
//
// KV7_WRITE_ATOM_SEEDS=FOLDER writes the hostile inputs the LV2 tests know
// into FOLDER as seeds (tests/fuzz/corpus/lv2-atoms/) and exits.
#include "HostileAudio.h"
#include "lv2/HostileAtoms.h"
#include "lv2/Lv2Host.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{
constexpr uint32_t maxBlock = 256;
constexpr size_t runBytes = 4; // length, audio, controls, output room
const std::string sustainUri = std::string (KV7_LV2_URI) + ":sustain";

// Kept for the whole run, as a host keeps a plug-in: libFuzzer leaves
// through exit(), and tearing the plug-in down from there races the bundle's
// own static destruction.
kv7lv2::Lv2Pedal* pedal = nullptr;

float controlValue (uint8_t kind, int knob)
{
    const float table[] = {
        0.5f,  0.0f,  1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
        -1.0f, 1e30f, 0.9f
    };
    return table[(kind >> knob) % 8];
}

size_t outputCapacity (uint8_t kind)
{
    const size_t table[] = { 65536, 8480, 100, 24, 8 };
    return table[kind % 5];
}

std::vector<char> seed (const std::vector<char>& sequence)
{
    std::vector<char> bytes{ static_cast<char> (maxBlock / 4), 8, 0, 0 };
    bytes.insert (bytes.end(), sequence.begin(), sequence.end());
    return bytes;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    pedal = new kv7lv2::Lv2Pedal (KV7_LV2_BUNDLE, KV7_LV2_URI, 48000.0, maxBlock);
    pedal->activate();

    if (const char* folder = std::getenv ("KV7_WRITE_ATOM_SEEDS"))
    {
        int number = 0;
        const auto write = [&] (const std::vector<char>& sequence)
        {
            const auto bytes = seed (sequence);
            std::ofstream (std::string (folder) + "/seed-" + std::to_string (++number) + ".bin", std::ios::binary)
                .write (bytes.data(), static_cast<std::streamsize> (bytes.size()));
        };
        for (const auto& input : kv7lv2::hostileInputs())
        {
            kv7lv2::AtomWriter writer (*pedal);
            write (input.write (writer, sustainUri, maxBlock / 4));
        }
        kv7lv2::AtomWriter wellFormed (*pedal);
        write (wellFormed.patchSet (sustainUri, 0.9f).midiEvent (3, 5).pad().sequence());
        std::exit (0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < runBytes + 8)
        return 0;

    const uint32_t numSamples = data[0] % (maxBlock + 1);
    std::vector<char> sequence (data + runBytes, data + size);
    uint32_t claimed;
    std::memcpy (&claimed, sequence.data(), sizeof (claimed));
    if (claimed > sequence.size() - 8)
    {
        claimed = static_cast<uint32_t> (sequence.size() - 8);
        std::memcpy (sequence.data(), &claimed, sizeof (claimed));
    }

    const char* knobs[] = { "sustain", "tone", "volume" };
    for (int knob = 0; knob < 3; ++knob)
        pedal->setControl (knobs[knob], controlValue (data[2], knob));
    pedal->setOutputCapacity (outputCapacity (data[3]));
    pedal->sendRawInput (sequence);

    float left[maxBlock], right[maxBlock];
    bool finiteInput = true;
    for (uint32_t i = 0; i < numSamples; ++i)
    {
        left[i] = kv7fuzz::hostileSample (data[1], i);
        right[i] = kv7fuzz::hostileSample (static_cast<uint8_t> (data[1] >> 4), i);
        finiteInput = finiteInput && std::isfinite (left[i]) && std::isfinite (right[i]);
    }
    const float* in[] = { left, right };
    float* out[] = { left, right };
    pedal->run (in, out, numSamples); // throws, and so aborts, for a malformed atom output

    for (uint32_t i = 0; i < numSamples && finiteInput; ++i)
        if (! std::isfinite (left[i]) || ! std::isfinite (right[i]))
            std::abort();

    for (const auto& [property, value] : pedal->patchSetsReceived())
        if (! (value >= 0.0f && value <= 1.0f))
            std::abort();

    return 0;
}
