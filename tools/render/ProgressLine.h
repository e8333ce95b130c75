// The one line on the terminal that shows how far kv7-render has come: files
// done, the share of the audio rendered, its speed and the time left.
#pragma once

#include <juce_core/juce_core.h>

#include <iosfwd>

namespace kv7render
{

struct Progress
{
    int filesDone = 0, files = 0;
    double audioSecondsDone = 0.0, audioSeconds = 0.0;
    double elapsedSeconds = 0.0;
};

// "3 of 12 files, 41% of the audio, 38.5x real time, 1:12 left"
juce::String progressText (const Progress& progress);

class ProgressLine
{
public:
    // Shown only when `shown`: on a terminal, not asked to be quiet.
    explicit ProgressLine (bool shown);
    ~ProgressLine();

    // Draws the line again when what it says has changed.
    void show (const Progress& progress);

    // Prints a message of its own line, above the progress line.
    void print (const juce::String& message, std::ostream& stream);

private:
    void clear();

    bool shown;
    juce::String drawn;
};

} // namespace kv7render
