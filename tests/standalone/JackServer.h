// What the tests that run programs under a JACK server of their own share:
// a program in the background, the server on its dummy driver, and what the
// programs printed.
#pragma once

#include "BundleHelpers.h"
#include "support/Waiting.h"

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace kv7test
{

// The test's JACK server's rate and period.
constexpr int jackSampleRate = 48000;
constexpr int jackPeriod = 512;

// A program started in the background with its own environment, stopped with
// SIGTERM at the end if it still runs.
class Background
{
public:
    Background (const juce::StringArray& environment, const juce::StringArray& command, const juce::File& log)
    {
        std::vector<std::string> args{ "env" };
        for (const auto& item : environment)
            args.push_back (item.toStdString());
        for (const auto& item : command)
            args.push_back (item.toStdString());

        pid = fork();
        if (pid == 0)
        {
            const auto fd = ::open (log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            dup2 (fd, 1);
            dup2 (fd, 2);
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back (a.data());
            argv.push_back (nullptr);
            execvp ("env", argv.data());
            _exit (127);
        }
    }

    ~Background()
    {
        if (running())
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
    }

    Background (const Background&) = delete;
    Background& operator= (const Background&) = delete;

    bool running()
    {
        if (exited)
            return false;
        int status = 0;
        if (waitpid (pid, &status, WNOHANG) == pid)
        {
            exited = true;
            exitStatus = status;
        }
        return ! exited;
    }

    // Sends SIGTERM (or the signal given) and waits for the exit; its code,
    // or -1 when the hang guard ran out.
    int terminate (int signal = SIGTERM)
    {
        if (running())
            kill (pid, signal);
        if (! waitUntil ([this] { return ! running(); }))
            return -1;
        return WIFEXITED (exitStatus) ? WEXITSTATUS (exitStatus) : 128 + WTERMSIG (exitStatus);
    }

    // CPU seconds the program has used so far.
    double cpuSeconds() const
    {
        const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", "");
        // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
        return (fields[12].getDoubleValue() + fields[13].getDoubleValue()) / (double) sysconf (_SC_CLK_TCK);
    }

private:
    pid_t pid = -1;
    bool exited = false;
    int exitStatus = 0;
};

// A JACK server on its dummy driver, under the tests' one server name (see
// JackServer.cpp), with what a client of it needs in its environment.
extern const juce::String serverName;
extern const juce::StringArray jackEnvironment;

// What a killed run left of the test's server in shared memory (its socket,
// its clients' semaphores), cleared before a first start.
void removeWhatAKilledServerLeft();

// Starts the server and waits until a client can connect to it; the dummy
// driver's options (its ports) may be added.
std::unique_ptr<Background> startJack (const juce::File& log, const juce::StringArray& driverOptions = {});

// What the app and the servers printed (with the stacks of the app's threads,
// should it crash), read when a check fails.
juce::String logsIn (const juce::File& folder);

} // namespace kv7test
