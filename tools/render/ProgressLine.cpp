/*
 * Formats the progress figures and keeps one terminal line up to date by returning to its start
 * and overwriting it. The text last drawn is the only record of what is on screen: it decides
 * whether to redraw and how many columns to blank. Nothing here locks, so calls must not overlap.
 */
#include "ProgressLine.h"

#include <iostream>

namespace kv7render
{

namespace
{
juce::String minutesAndSeconds (double seconds)
{
    // Rounded up: 71.2 seconds become 72 and read 1:12, and 0:00 appears only when nothing is
    // left.
    const auto whole = static_cast<juce::int64> (std::ceil (seconds));
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}
} // namespace

juce::String progressText (const Progress& progress)
{
    // With no audio to render the share counts as complete, which also avoids dividing by zero.
    const auto share = progress.audioSeconds > 0.0 ? progress.audioSecondsDone / progress.audioSeconds : 1.0;
    auto text = juce::String (progress.filesDone) + " of " + juce::String (progress.files) + " files, "
                + juce::String (static_cast<int> (share * 100.0)) + "% of the audio";

    // Speed and time left once there is something to measure them by.
    if (progress.audioSecondsDone > 0.0 && progress.elapsedSeconds > 0.0)
    {
        // 120 seconds of audio done in 4 is 30.0x; with 300 in all, the other 180 take 6 more,
        // shown as 0:06.
        const auto speed = progress.audioSecondsDone / progress.elapsedSeconds;
        text << ", " << juce::String (speed, 1) << "x real time, "
             << minutesAndSeconds ((progress.audioSeconds - progress.audioSecondsDone) / speed) << " left";
    }

    return text;
}

ProgressLine::ProgressLine (bool show) : shown (show) {}

ProgressLine::~ProgressLine() { clear(); }

void ProgressLine::show (const Progress& progress)
{
    if (! shown)
        return;

    const auto text = "kv7-render: " + progressText (progress);
    if (text == drawn)
        return;

    // Padded to wipe out a longer line drawn before.
    std::cerr << "\r" << text.paddedRight (' ', drawn.length()) << std::flush;
    drawn = text;
}

void ProgressLine::print (const juce::String& message, std::ostream& stream)
{
    // Copied first because clear() empties it. A hidden line was never drawn, so then only the
    // message is printed.
    const auto redraw = drawn;
    clear();
    stream << message << std::endl;

    if (redraw.isNotEmpty())
    {
        std::cerr << redraw << std::flush;
        drawn = redraw;
    }
}

void ProgressLine::clear()
{
    if (drawn.isEmpty())
        return;

    std::cerr << "\r" << juce::String().paddedRight (' ', drawn.length()) << "\r" << std::flush;
    drawn = {};
}

} // namespace kv7render
