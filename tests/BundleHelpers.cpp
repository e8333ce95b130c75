/*
 * Runs the built programs as child processes and turns their results into values the tests can
 * check. The calls go through one path: a render becomes a command line, the program is forked
 * with its output on a pipe, and its wait status is split into exit code or signal. Audio passes
 * between test and program as WAV files in the caller's folder, so a render must have ended before
 * its file is read back.
 */
#include "BundleHelpers.h"

#include "Render.h"

#include <catch2/catch.hpp>

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

namespace kv7test
{

juce::File builtBundle() { return juce::File (KV7_VST3_BUNDLE); }

Ended runToEnd (const juce::StringArray& command, const juce::File& folder)
{
    // JUCE's ChildProcess reports a program killed by a signal as exiting
    // with 0, so the program is started here, and a crash shows as one.
    std::vector<std::string> args;
    for (const auto& arg : command)
        args.push_back (arg.toStdString());
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must not grow or change from here until
    // the child has called execvp.
    for (auto& arg : args)
        argv.push_back (arg.data());
    argv.push_back (nullptr);
    const auto where = folder.getFullPathName().toStdString();

    int output[2];
    REQUIRE (pipe (output) == 0);
    const auto pid = fork();
    if (pid == 0)
    {
        // Both streams go into one pipe, so errors appear among the ordinary output in the order
        // they were written.
        dup2 (output[1], STDOUT_FILENO);
        dup2 (output[1], STDERR_FILENO);
        close (output[0]);
        close (output[1]);
        if (chdir (where.c_str()) == 0)
            execvp (argv[0], argv.data());
        // Reached when chdir or execvp fails. _exit skips the exit handlers and buffered output
        // copied from the test program, which exit would run and flush a second time.
        _exit (127);
    }
    // While the parent holds a write end open, read never reports the end of the output and the
    // loop below would not finish.
    close (output[1]);
    INFO (command.joinIntoString (" "));
    REQUIRE (pid > 0);

    // Reading to the end of its output waits for the program, however busy
    // the machine; a program that never ends meets the test case's guard.
    juce::MemoryOutputStream printed;
    char chunk[4096];
    for (ssize_t n; (n = read (output[0], chunk, sizeof (chunk))) != 0;)
        if (n > 0)
            printed.write (chunk, static_cast<size_t> (n));
        else if (errno != EINTR)
            break;
    close (output[0]);
    int status = 0;
    while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {
    }

    return { status, printed.toString() };
}

Run runProgram (const juce::StringArray& command, const juce::File& folder)
{
    const auto [status, output] = runToEnd (command, folder);
    INFO (command.joinIntoString (" "));
    INFO (output);
    REQUIRE_FALSE (WIFSIGNALED (status));
    // WEXITSTATUS has a meaning only for a program that exited by itself, which the line above has
    // made certain.
    return { WEXITSTATUS (status), output };
}

Run runRender (const juce::StringArray& args, const juce::File& folder)
{
    juce::StringArray command{ KV7_RENDER };
    command.addArray (args);
    return runProgram (command, folder);
}

juce::StringArray knobOptions (const kv7::KnobValues& knobs)
{
    return { "--sustain", juce::String (knobs.sustain), "--tone", juce::String (knobs.tone),
             "--volume",  juce::String (knobs.volume) };
}

juce::AudioBuffer<float>
    renderedBy (const juce::File& folder, const juce::String& input, const juce::StringArray& options)
{
    // Options --tone 1 on in.wav give rendered---tone_1-in.wav: different settings get their own
    // files, and the ending still selects the format.
    const auto output = "rendered-" + juce::File::createLegalFileName (options.joinIntoString ("_")) + "-" + input;
    juce::StringArray command{ input, "-o", output };
    command.addArray (options);
    REQUIRE (runRender (command, folder).exitCode == 0);
    return readWav (folder.getChildFile (output)).samples;
}

Wav readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    // With true, JUCE deletes the released stream itself when it can make no reader.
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
    juce::String error;
    const auto format = kv7render::outputFormatFor (file, 32, error);
    INFO (error);
    REQUIRE (format);
    kv7render::WriteReport report;
    REQUIRE (kv7render::writeAudio (file, audio, sampleRate, *format, report) == "");
}

Riffs demoRiffs (const juce::File& folder)
{
    REQUIRE (runRender ({ "--out-dir", "demo" }, folder).exitCode == 0);
    Riffs riffs;
    riffs.mono = readWav (folder.getChildFile ("demo/demo_dry.wav")).samples;
    const auto length = riffs.mono.getNumSamples();
    constexpr int lateBy = 480;
    riffs.stereo.setSize (2, length);
    // The copy on the right starts 480 samples late, 10 ms at 48 kHz, so those first samples need
    // the zeros written here.
    riffs.stereo.clear();
    riffs.stereo.copyFrom (0, 0, riffs.mono, 0, 0, length);
    riffs.stereo.copyFrom (1, lateBy, riffs.mono, 0, 0, length - lateBy);
    riffs.stereo.applyGain (1, lateBy, length - lateBy, 0.7f);
    return riffs;
}

} // namespace kv7test
