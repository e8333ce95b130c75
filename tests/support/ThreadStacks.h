// The evidence a crash or a hang leaves in the test log: the stack of every
// thread, with function names and source lines, printed by gdb.
//
// The library behind this header is loaded by every test program, and
// preloaded (LD_PRELOAD) into every program a test starts: the app, kv7-render,
// jackd, Ardour, Audacity. In each, a fatal signal (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT) first prints the stacks of all the process's threads to its
// standard error, then takes its course as before (a sanitizer's report, or
// the default action). Where gdb cannot attach (no gdb, or under qemu's user
// emulation), the crashing thread's own stack is printed instead.
#pragma once

#include <sys/types.h>

namespace kv7test
{
// Prints the stack of every thread of a process to standard error.
void printThreadStacks (pid_t process);

// The same for this process and every process it started, and they started:
// what a test that waited too long was waiting on.
void printThreadStacksOfTestAndChildren();

// Stops every process this process started, and they started.
void killChildren();
} // namespace kv7test
