#include "ScriptPipe.h"

#include "support/Waiting.h"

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
    return fromAudacity >= 0;
}

juce::String ScriptPipe::command (const juce::String& line)
{
    const auto text = line + "\n";
    if (write (toAudacity, text.toRawUTF8(), text.getNumBytesAsUTF8()) != (ssize_t) text.getNumBytesAsUTF8())
        return {};

    // Until Audacity opens its end for writing, a read finds no writer and
    // returns nothing; after that it waits in poll.
    juce::String answer;
    const auto finished = [&] { return answer.contains ("BatchCommand finished:") && answer.endsWith ("\n\n"); };
    waitUntil (finished,
               [&]
               {
                   pollfd readable{ fromAudacity, POLLIN, 0 };
                   poll (&readable, 1, 100);
                   char buffer[4096];
                   const auto n = read (fromAudacity, buffer, sizeof (buffer));
                   if (n > 0)
                       answer += juce::String::fromUTF8 (buffer, (int) n);
                   else
                       usleep (10000);
               });
    return answer;
}

} // namespace kv7test
