/*
 * Turns the requested inputs into a list of jobs and renders several of them at once. planJobs
 * pairs each input with an output and refuses clashes before any audio is touched; renderJobs then
 * installs the signal handlers, checks the output folder and hands over to Renders. There the
 * calling thread opens inputs, loads pedals, shows progress and collects results, while each
 * render's audio runs on its own thread. The two sides meet in atomics, the stop signal and the
 * count of samples read, and in the future that delivers each result.
 */
#include "Batch.h"

#include "ProgressLine.h"
#include "Render.h"
#include "SoundFiles.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <iostream>
#include <list>
#include <map>
#include <set>
#include <thread>
#include <unistd.h>

namespace kv7render
{

namespace
{
// Also the longest the main loop sleeps, so it bounds how late a finished render or a stop is
// noticed.
constexpr auto progressInterval = std::chrono::milliseconds (100);

// The signal that asked the renders to stop, or 0.
std::atomic<int> stopSignal{ 0 };
// A handler can interrupt a thread anywhere, and an atomic built on a lock could then wait for
// ever on the very thread it interrupted.
static_assert (std::atomic<int>::is_always_lock_free, "set from a signal handler");

// The first Ctrl+C (or kill) asks the renders to stop between blocks; a
// second one ends the program at once, as it would have without this.
void requestStop (int signal)
{
    stopSignal = signal;
    // Only the signal that arrived goes back to its default. A SIGTERM after a SIGINT still comes
    // through here and replaces the stored number.
    std::signal (signal, SIG_DFL);
}

bool stopRequested() { return stopSignal != 0; }

// The takes in a folder, by their names' extensions in any case: recorders
// often write TAKE0001.WAV.
juce::Array<juce::File> audioFilesIn (const juce::File& folder)
{
    juce::Array<juce::File> files;
    // Subfolders are not searched.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false))
        if (isWritableAudioFile (file))
            files.add (file);
    // A folder listing has no promised order; sorting makes the order of the jobs repeatable.
    files.sort();
    return files;
}

// One render in progress, with everything its thread refers to. It must stay at one address until
// that thread has ended.
struct Running
{
    explicit Running (const Job& toRender) : job (toRender) {}

    // Refers into the caller's job list, which has to outlive the render and must not grow
    // meanwhile.
    const Job& job;
    std::unique_ptr<SoundFileReader> reader;
    OutputFormat format;
    std::unique_ptr<juce::AudioPluginInstance> pedal;
    // Atomic because the render's thread adds to it while the main thread reads it for the
    // progress line.
    std::atomic<juce::int64> samplesRead{ 0 };
    WriteReport report;
    // Declared last so that it is destroyed first: a future from std::async waits for its thread,
    // which still uses the members above.
    std::future<juce::String> result;
};

class Renders
{
public:
    // A job count of zero or less means one worker per hardware thread, and at least one, since
    // hardware_concurrency may return 0. The progress line is asked for only when standard error
    // is a terminal and quiet is off.
    Renders (const std::vector<Job>& jobsToRun, const Options& renderOptions, const LoadPedal& load) :
        jobs (jobsToRun),
        options (renderOptions),
        loadPedal (load),
        workers (options.jobs > 0 ? options.jobs
                                  : static_cast<int> (juce::jmax (1u, std::thread::hardware_concurrency()))),
        line (! options.quiet && isatty (fileno (stderr)))
    {
        progress.files = static_cast<int> (jobs.size());
        // Opens every input once just to learn the total length. One that cannot be opened counts
        // as zero here and reports its error in startRender.
        for (const auto& job : jobs)
            progress.audioSeconds += lengthInSeconds (job);
    }

    int run()
    {
        const auto start = std::chrono::steady_clock::now();
        size_t next = 0;

        // After a stop no further job starts, but the loop goes on until the running ones have
        // returned.
        while ((next < jobs.size() && ! stopRequested()) || ! running.empty())
        {
            // A job that fails to start leaves the list again, so its slot goes to the next job in
            // the same pass.
            while (! stopRequested() && next < jobs.size() && static_cast<int> (running.size()) < workers)
                startRender (jobs[next++]);

            // Waits on the oldest render only; if another ends first, it is picked up when this
            // wait runs out.
            if (! running.empty())
                running.front().result.wait_for (progressInterval);

            collectFinished();

            progress.elapsedSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            line.show (withRunning());
        }

        // A stop outranks failures in the exit code: SIGINT (2) gives 130 and SIGTERM (15) gives
        // 143.
        if (stopRequested())
        {
            line.print ("kv7-render: stopped with " + juce::String (rendered) + " of " + juce::String (jobs.size())
                            + " files rendered; the unfinished ones left nothing behind",
                        std::cerr);
            return 128 + stopSignal; // as a shell reports a program a signal ended
        }

        if (failed > 0 && jobs.size() > 1)
            line.print ("kv7-render: " + juce::String (failed) + " of " + juce::String (jobs.size()) + " files failed",
                        std::cerr);

        return failed == 0 ? 0 : 1;
    }

private:
    static double lengthInSeconds (const Job& job)
    {
        std::unique_ptr<SoundFileReader> reader;
        if (job.error.isNotEmpty() || SoundFileReader::open (job.input, reader).isNotEmpty())
            return 0.0;
        return static_cast<double> (reader->lengthInSamples()) / reader->sampleRate();
    }

    void fail (const juce::String& reason)
    {
        ++failed;
        // A failed file counts as done too, so that the file count can still reach its total.
        ++progress.filesDone;
        line.print ("kv7-render: " + reason, std::cerr);
    }

    // Opens the input and loads its pedal here, then runs the audio on a
    // thread of its own.
    void startRender (const Job& job)
    {
        if (job.error.isNotEmpty())
            return fail (job.error);

        // Added before it is filled, because the thread below keeps a reference to it. Elements of
        // a std::list do not move when others come and go.
        auto& render = running.emplace_back (job);
        juce::String error;

        // From here on only error decides, so outputFormatFor has to set it whenever it returns no
        // format.
        if (error = SoundFileReader::open (job.input, render.reader); error.isEmpty())
            if (const auto format = outputFormatFor (job.output, options.bits, error))
                render.format = *format;

        if (error.isEmpty())
            render.pedal = loadPedal (render.reader->numChannels(), render.reader->sampleRate(), error);

        if (error.isNotEmpty())
        {
            // This render is still the last element and has no thread yet, so it can simply be
            // dropped.
            running.pop_back();
            return fail (error);
        }

        // The async policy is needed: a deferred task would never report ready to the zero-length
        // wait in collectFinished.
        render.result = std::async (std::launch::async,
                                    [&render, this]
                                    {
                                        return renderFile (*render.pedal,
                                                           *render.reader,
                                                           render.job.output,
                                                           render.format,
                                                           options,
                                                           render.report,
                                                           [&render] (int samples)
                                                           {
                                                               render.samplesRead += samples;
                                                               // Returning false is how a stop reaches the render.
                                                               return ! stopRequested();
                                                           });
                                    });
    }

    void collectFinished()
    {
        for (auto render = running.begin(); render != running.end();)
        {
            if (render->result.wait_for (std::chrono::seconds (0)) != std::future_status::ready)
            {
                ++render;
                continue;
            }

            const auto error = render->result.get();
            // Moves this render's audio into the finished total just before it leaves the list, so
            // withRunning neither loses it nor counts it twice.
            progress.audioSecondsDone += secondsRead (*render);

            if (error.isNotEmpty())
            {
                // A render that Ctrl+C stopped is not a failure of its file.
                if (stopRequested())
                    ++progress.filesDone;
                else
                    fail (error);
            }
            else
            {
                ++rendered;
                ++progress.filesDone;
                reportRendered (*render);
            }

            render = running.erase (render); // the pedal goes here, where it was made
        }
    }

    // Remarks go to standard error and finished paths to standard output, so a script can read the
    // paths alone.
    void reportRendered (const Running& render)
    {
        if (render.format.integerSamples)
        {
            // Named when there are many files to tell apart.
            const auto name = jobs.size() > 1 ? render.job.output.getFileName() + ": " : juce::String();
            line.print ("kv7-render: " + name + clippingText (render.report), std::cerr);
        }

        line.print (render.job.output.getFullPathName(), std::cout);
    }

    static double secondsRead (const Running& render)
    {
        return static_cast<double> (render.samplesRead) / render.reader->sampleRate();
    }

    Progress withRunning() const
    {
        // Works on a copy, so the partial counts of running renders never build up in the finished
        // total. With 60 s finished and 15 s read by a running render it shows 75 s.
        auto now = progress;
        for (const auto& render : running)
            now.audioSecondsDone += secondsRead (render);
        return now;
    }

    const std::vector<Job>& jobs;
    const Options& options;
    const LoadPedal& loadPedal;
    const int workers;
    ProgressLine line;
    Progress progress;
    std::list<Running> running;
    int rendered = 0, failed = 0;
};
} // namespace

// Returns a reason when the whole batch must be refused. A problem with one input is stored in its
// job instead, and the others still render.
juce::String planJobs (const Options& options, std::vector<Job>& jobs)
{
    jobs.clear();

    if (options.output != juce::File())
    {
        // Needs at least one input.
        jobs.push_back ({ options.inputs[0], options.output, {} });
    }
    else
    {
        for (const auto& input : options.inputs)
        {
            if (! input.isDirectory())
            {
                jobs.push_back ({ input, options.outputFolder.getChildFile (input.getFileName()), {} });
                continue;
            }

            const auto files = audioFilesIn (input);
            if (files.isEmpty())
                jobs.push_back ({ input, {}, "there are no audio files in " + input.getFullPathName() });

            for (const auto& file : files)
                jobs.push_back ({ file, options.outputFolder.getChildFile (file.getFileName()), {} });
        }
    }

    std::map<juce::String, const Job*> byOutput;
    std::set<juce::String> inputs;
    // All inputs are gathered before any output is checked, since one job's output may be a later
    // job's input.
    for (const auto& job : jobs)
        inputs.insert (job.input.getFullPathName());

    for (const auto& job : jobs)
    {
        if (job.error.isNotEmpty())
            continue;

        const auto output = job.output.getFullPathName();
        if (inputs.count (output) > 0)
            return output + " is an input: kv7-render never writes over one (choose another "
                   + (options.output != juce::File() ? "-o" : "--out-dir") + ")";

        // emplace keeps the first entry, so the message can name both sources: a/take.wav and
        // b/take.wav would both become take.wav in the output folder.
        if (const auto [first, added] = byOutput.emplace (output, &job); ! added)
            return first->second->input.getFullPathName() + " and " + job.input.getFullPathName()
                   + " would both be written to " + output + ": nothing was rendered";
    }

    return {};
}

int renderJobs (const std::vector<Job>& jobs, const Options& options, const LoadPedal& loadPedal)
{
    // Cleared before the handlers go in, so a stop from an earlier call does not end this one.
    stopSignal = 0;
    std::signal (SIGINT, requestStop);
    std::signal (SIGTERM, requestStop);

    const auto& folder = options.outputFolder;
    // The output folder matters only when no single output file was named.
    if (options.output == juce::File() && ! folder.isDirectory() && ! folder.createDirectory())
    {
        std::cerr << "kv7-render: cannot create " << folder.getFullPathName() << std::endl;
        return 1;
    }

    if (options.output == juce::File() && ! folder.hasWriteAccess())
    {
        std::cerr << "kv7-render: cannot write to " << folder.getFullPathName() << std::endl;
        return 1;
    }

    return Renders (jobs, options, loadPedal).run();
}

} // namespace kv7render
