// Audacity's scripting pipes (mod-script-pipe), as a client of them: a
// command a line, answered by lines that end with "BatchCommand finished:"
// and an empty line. Audacity serves one client for its whole life: its
// server ends when the client goes, so the test connects once.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace kv7test
{

class ScriptPipe
{
public:
    ScriptPipe() = default;
    ~ScriptPipe();

    ScriptPipe (const ScriptPipe&) = delete;
    ScriptPipe& operator= (const ScriptPipe&) = delete;

    // Removes pipes an earlier Audacity of this user left, which a new one
    // would serve on as they are.
    static void removeStale();

    // Connects once Audacity serves the pipes and has a project to take
    // commands; false when alive() turned false or the hang guard ran out
    // first.
    bool connect (const std::function<bool()>& alive);

    // Sends one command and returns Audacity's answer; empty when Audacity
    // stopped answering.
    juce::String command (const juce::String& line);

private:
    bool send (const juce::String& line);
    // Appends what Audacity sent, waiting up to waitMs for it.
    enum class Received
    {
        text,
        silence,
        noWriterYet
    };
    Received receive (juce::String& answer, int waitMs);
    bool waitForProject (const std::function<bool()>& alive);

    int toAudacity = -1, fromAudacity = -1;
};

} // namespace kv7test
