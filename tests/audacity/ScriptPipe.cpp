#include "ScriptPipe.h"

#include "support/Waiting.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace kv7test
{
namespace
{
juce::String pipePath (const char* direction)
{
    return "/tmp/audacity_script_pipe." + juce::String (direction) + "." + juce::String (getuid());
}
} // namespace

ScriptPipe::~ScriptPipe()
{
    if (toAudacity >= 0)
        close (toAudacity);
    if (fromAudacity >= 0)
        close (fromAudacity);
}

void ScriptPipe::removeStale()
{
    unlink (pipePath ("to").toRawUTF8());
    unlink (pipePath ("from").toRawUTF8());
}

bool ScriptPipe::connect (const std::function<bool()>& alive)
{
    // Audacity makes both pipes, then waits for a writer on the first: an
    // open for writing without waiting succeeds once it does.
    const auto served = waitUntil (
        [&]
        {
            toAudacity = open (pipePath ("to").toRawUTF8(), O_WRONLY | O_NONBLOCK);
            return toAudacity >= 0 || ! alive();
        });

    if (! served || toAudacity < 0)
        return false;

    fcntl (toAudacity, F_SETFL, fcntl (toAudacity, F_GETFL) & ~O_NONBLOCK);
    fromAudacity = open (pipePath ("from").toRawUTF8(), O_RDONLY | O_NONBLOCK);
    return fromAudacity >= 0 && waitForProject (alive);
}

bool ScriptPipe::send (const juce::String& line)
{
    const auto text = line + "\n";
    return write (toAudacity, text.toRawUTF8(), text.getNumBytesAsUTF8()) == (ssize_t) text.getNumBytesAsUTF8();
}

ScriptPipe::Received ScriptPipe::receive (juce::String& answer, int waitMs)
{
    pollfd readable{ fromAudacity, POLLIN, 0 };
    poll (&readable, 1, waitMs);
    char buffer[4096];
    const auto n = read (fromAudacity, buffer, sizeof (buffer));
    if (n > 0)
    {
        answer += juce::String::fromUTF8 (buffer, (int) n);
        return Received::text;
    }

    // Until Audacity opens its end for writing, a read finds no writer and
    // returns at once.
    if (n == 0)
    {
        usleep (10000);
        return Received::noWriterYet;
    }

    return Received::silence;
}

bool ScriptPipe::waitForProject (const std::function<bool()>& alive)
{
    // Audacity answers every command with an empty line alone until it has
    // an active project, and that empty line also starts a real answer. So
    // the test sends numbered messages, another each time Audacity falls
    // silent, until the last one sent comes back whole.
    int sent = 0;
    juce::String answers;
    // A busy Audacity can take longer to answer than the silence after which
    // another message goes: each one waits twice as long as the one before
    // it (up to ten seconds), so the messages never outrun the answers.
    int patienceMs = 200;
    const auto lastCameBack = [&]
    {
        const auto tag = "kv7 probe " + juce::String (sent) + "\n";
        return sent > 0 && answers.contains (tag)
               && answers.fromLastOccurrenceOf (tag, false, false).contains ("BatchCommand finished: OK\n\n");
    };
    return waitUntil ([&] { return lastCameBack() || ! alive(); },
                      [&]
                      {
                          if (receive (answers, patienceMs) == Received::silence)
                          {
                              send ("Message: Text=\"kv7 probe " + juce::String (++sent) + "\"");
                              patienceMs = std::min (2 * patienceMs, 10000);
                          }
                      })
           && lastCameBack();
}

juce::String ScriptPipe::command (const juce::String& line)
{
    if (! send (line))
        return {};

    juce::String answer;
    waitUntil ([&] { return answer.contains ("BatchCommand finished:") && answer.endsWith ("\n\n"); },
               [&] { receive (answer, 100); });
    return answer;
}

} // namespace kv7test
