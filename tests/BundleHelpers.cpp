#include "BundleHelpers.h"
#include "support/Waiting.h"

#include <catch2/catch.hpp>

namespace kv7test
{

Run runProgram (const juce::StringArray& command, const juce::File& folder)
{
    const juce::File previous = juce::File::getCurrentWorkingDirectory();
    folder.setAsCurrentWorkingDirectory();
    juce::ChildProcess process;
    const auto started = process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    previous.setAsCurrentWorkingDirectory();
    INFO (command.joinIntoString (" "));
    REQUIRE (started);

    // Reading to the end of its output waits for the program, however busy
    // the machine; the hang guard ends one that never finishes.
    const auto output = process.readAllProcessOutput();
    const auto finished = process.waitForProcessToFinish (
        static_cast<int> (std::chrono::duration_cast<std::chrono::milliseconds> (hangGuard).count()));
    INFO (output);
    REQUIRE (finished);
    return { static_cast<int> (process.getExitCode()), output };
}

Run runRender (const juce::StringArray& args, const juce::File& folder)
{
    juce::StringArray command{ KV7_RENDER };
    command.addArray (args);
    return runProgram (command, folder);
}

Wav readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    INFO (file.getFullPathName());
    REQUIRE (reader != nullptr);
    Wav result;
    result.sampleRate = reader->sampleRate;
    result.bits = static_cast<int> (reader->bitsPerSample);
    result.samples.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&result.samples, 0, result.samples.getNumSamples(), 0, true, true);
    return result;
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(),
                             sampleRate,
                             static_cast<unsigned int> (audio.getNumChannels()),
                             32,
                             {},
                             0));
    REQUIRE (writer != nullptr);
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

Riffs demoRiffs (const juce::File& folder)
{
    REQUIRE (runRender ({ "--out-dir", "demo" }, folder).exitCode == 0);
    Riffs riffs;
    riffs.mono = readWav (folder.getChildFile ("demo/demo_dry.wav")).samples;
    const auto length = riffs.mono.getNumSamples();
    constexpr int lateBy = 480;
    riffs.stereo.setSize (2, length);
    riffs.stereo.clear();
    riffs.stereo.copyFrom (0, 0, riffs.mono, 0, 0, length);
    riffs.stereo.copyFrom (1, lateBy, riffs.mono, 0, 0, length - lateBy);
    riffs.stereo.applyGain (1, lateBy, length - lateBy, 0.7f);
    return riffs;
}

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int offsetInB, int length)
{
    if (a.getNumChannels() != b.getNumChannels())
        return false;
    const auto n = length < 0 ? a.getNumSamples() : length;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c),
                         b.getReadPointer (c, offsetInB),
                         sizeof (float) * static_cast<size_t> (n))
            != 0)
            return false;
    return true;
}

} // namespace kv7test
