#include "ThreadStacks.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fstream>
#include <limits.h>
#include <map>
#include <pthread.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
constexpr int fatalSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };

// Set up once, as the library loads, so that the signal handler only reads.
// Nothing here has a constructor: the library's own constructor, which fills
// them, may run before the C++ initialisers of this file.
char gdbPath[PATH_MAX];
char** gdbEnvironment;
struct sigaction previousActions[NSIG];
char alternateStack[64 * 1024];

// What a signal handler may use: write(2) and integers, no allocation.
void say (const char* text) { [[maybe_unused]] const auto written = write (STDERR_FILENO, text, strlen (text)); }

const char* signalName (int signal)
{
    switch (signal)
    {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGILL:
            return "SIGILL";
        case SIGFPE:
            return "SIGFPE";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "a fatal signal";
    }
}

void decimal (long value, char (&text)[24])
{
    char reversed[24];
    int n = 0;
    do
    {
        reversed[n++] = static_cast<char> ('0' + value % 10);
        value /= 10;
    } while (value > 0 && n < 23);
    for (int i = 0; i < n; ++i)
        text[i] = reversed[n - 1 - i];
    text[n] = '\0';
}

pid_t forkSafely()
{
    // glibc's _Fork runs no fork handlers, so a signal handler may call it.
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 34)
    return _Fork();
#else
    return fork();
#endif
}

// Runs gdb in batch mode on the process, its output to our standard error.
// Only what a signal handler may do. False when gdb could not show them.
bool runGdb (pid_t process)
{
    if (gdbPath[0] == '\0')
        return false;

    char processText[24];
    decimal (process, processText);
    const char* const arguments[] = { gdbPath,
                                      "-nx",
                                      "-batch",
                                      "-iex",
                                      "set debuginfod enabled off",
                                      "-ex",
                                      "set pagination off",
                                      "-ex",
                                      "info threads",
                                      "-ex",
                                      "thread apply all backtrace",
                                      "-p",
                                      processText,
                                      nullptr };

    const auto child = forkSafely();
    if (child < 0)
        return false;
    if (child == 0)
    {
        dup2 (STDERR_FILENO, STDOUT_FILENO);
        execve (gdbPath, const_cast<char* const*> (arguments), gdbEnvironment);
        _exit (127);
    }

    int status = 0;
    while (waitpid (child, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

void onFatalSignal (int signal, siginfo_t* info, void*)
{
    // One thread tells; any other that crashes meanwhile waits for the end.
    static std::atomic<bool> telling{ false };
    if (telling.exchange (true))
        for (;;)
            pause();

    char processText[24];
    decimal (getpid(), processText);
    say ("\n*** ");
    say (program_invocation_short_name);
    say (" (process ");
    say (processText);
    say (") got ");
    say (signalName (signal));
    say ("; the stacks of its threads:\n");

    if (! runGdb (getpid()))
    {
        say ("*** gdb could not attach; the stack of the thread that got the signal:\n");
        void* frames[128];
        backtrace_symbols_fd (frames, backtrace (frames, 128), STDERR_FILENO);
    }
    say ("*** end of the stacks\n");

    // Then as before: a fault happens again under the earlier handler (a
    // sanitizer's, or the default), a signal that was sent is sent again. The
    // earlier handlers take every fatal signal from here on (a sanitizer's
    // report ends in abort).
    for (const auto fatal : fatalSignals)
        sigaction (fatal, &previousActions[fatal], nullptr);
    if (info == nullptr || info->si_code <= 0)
        raise (signal);
}

// With KV7_TRACE_THREAD_CANCEL=1 (the soak runs set it), every
// pthread_cancel prints the stacks of all the process's threads first: the
// thread that cancels, and the one cancelled, at that moment. glibc's "FATAL:
// exception not rethrown" means a cancelled thread's unwinding was caught.
bool traceThreadCancel = false;

std::string ownPath()
{
    Dl_info info{};
    if (dladdr (reinterpret_cast<void*> (&onFatalSignal), &info) == 0 || info.dli_fname == nullptr)
        return {};
    return info.dli_fname;
}

std::string findGdb()
{
    const char* path = getenv ("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size())
    {
        const auto end = std::min (folders.find (':', start), folders.size());
        const auto candidate = folders.substr (start, end - start) + "/gdb";
        if (access (candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

// Every program the tests start inherits the library, the directions to gdb
// leave it out.
void preloadIntoChildren (const std::string& library)
{
    std::string preload;
    if (const char* current = getenv ("LD_PRELOAD"))
        preload = current;
    if (library.empty() || preload.find (library) != std::string::npos)
        return;
    setenv ("LD_PRELOAD", (preload.empty() ? library : preload + " " + library).c_str(), 1);
}

__attribute__ ((constructor)) void installCrashHandler()
{
    const auto gdb = findGdb();
    strncpy (gdbPath, gdb.c_str(), sizeof (gdbPath) - 1);
    // The environment as it is now, without the preload (kept for the life
    // of the process).
    size_t count = 0;
    while (environ != nullptr && environ[count] != nullptr)
        ++count;
    gdbEnvironment = new char*[count + 1];
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i)
        if (strncmp (environ[i], "LD_PRELOAD=", 11) != 0)
            gdbEnvironment[kept++] = strdup (environ[i]);
    gdbEnvironment[kept] = nullptr;

    preloadIntoChildren (ownPath());
    const char* trace = getenv ("KV7_TRACE_THREAD_CANCEL");
    traceThreadCancel = trace != nullptr && strcmp (trace, "1") == 0;

    // gdb, a child of the process, may attach to it where Yama restricts that.
    prctl (PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);

    // The loading thread's own stack may be what overflowed.
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof (alternateStack);
    sigaltstack (&stack, nullptr);

    // backtrace loads libgcc on its first call, which a signal handler must not.
    void* frame[1];
    backtrace (frame, 1);

    struct sigaction action
    {
    };
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset (&action.sa_mask);
    for (const auto signal : fatalSignals)
        sigaction (signal, &action, &previousActions[signal]);
}

// This process's descendants, parents before their children.
std::vector<pid_t> descendants()
{
    std::multimap<pid_t, pid_t> childrenOf;
    if (auto* proc = opendir ("/proc"))
    {
        while (auto* entry = readdir (proc))
        {
            const auto pid = static_cast<pid_t> (atoi (entry->d_name));
            if (pid <= 0)
                continue;
            std::ifstream stat ("/proc/" + std::string (entry->d_name) + "/stat");
            std::string line;
            std::getline (stat, line);
            // The parent is the second field after the name, which may hold spaces.
            const auto afterName = line.rfind (')');
            if (afterName == std::string::npos)
                continue;
            char state = 0;
            int parent = 0;
            if (sscanf (line.c_str() + afterName + 1, " %c %d", &state, &parent) == 2)
                childrenOf.emplace (parent, pid);
        }
        closedir (proc);
    }

    std::vector<pid_t> found{ getpid() };
    for (size_t i = 0; i < found.size(); ++i)
    {
        const auto [first, last] = childrenOf.equal_range (found[i]);
        for (auto it = first; it != last; ++it)
            found.push_back (it->second);
    }
    found.erase (found.begin());
    return found;
}

std::string commandOf (pid_t process)
{
    std::ifstream comm ("/proc/" + std::to_string (process) + "/comm");
    std::string name;
    std::getline (comm, name);
    return name;
}
} // namespace

extern "C" int pthread_cancel (pthread_t thread)
{
    using Cancel = int (*) (pthread_t);
    static const auto cancel = reinterpret_cast<Cancel> (dlsym (RTLD_NEXT, "pthread_cancel"));

    if (traceThreadCancel)
    {
        const auto header = "\n*** " + std::string (program_invocation_short_name) + " (process "
                            + std::to_string (getpid()) + ") cancels thread " + std::to_string (thread)
                            + "; the stacks of its threads:\n";
        say (header.c_str());
        runGdb (getpid());
        say ("*** end of the stacks\n");
    }
    return cancel (thread);
}

namespace kv7test
{
void printThreadStacks (pid_t process)
{
    const auto header = "\n*** the stacks of process " + std::to_string (process) + " (" + commandOf (process) + "):\n";
    say (header.c_str());
    if (! runGdb (process))
        say ("*** gdb could not show them\n");
}

void printThreadStacksOfTestAndChildren()
{
    // The children are listed before gdb, a child too, starts.
    const auto children = descendants();
    printThreadStacks (getpid());
    for (const auto child : children)
        printThreadStacks (child);
}

void killChildren()
{
    for (const auto child : descendants())
        kill (child, SIGKILL);
}
} // namespace kv7test
