/*
 * Replaces the test program's heap functions, operator new and delete, and pthread_mutex_lock with
 * versions that report to the guard armed on the calling thread before the real function does the
 * work. The thread-local armedGuard links the two halves: arm() sets it, note() reads it in every
 * replacement, and record() clears it while it works, so that its own calls go uncounted. Counts
 * and first call stacks gather in the guard's sightings, and whereFirst() turns a stack into text
 * afterwards, which itself needs the heap.
 */
#include "AudioThreadGuard.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>

// glibc's own allocator, under the names it exports for code that replaces
// malloc and still wants to use it.
extern "C"
{
    void* __libc_malloc (size_t) noexcept;
    void* __libc_calloc (size_t, size_t) noexcept;
    void* __libc_realloc (void*, size_t) noexcept;
    void* __libc_memalign (size_t, size_t) noexcept;
    void __libc_free (void*) noexcept;
}

namespace kv7test
{
namespace
{
// The guard armed on this thread, if any. Initial-exec TLS in the program
// itself: reading it allocates nothing, even from inside malloc.
__attribute__ ((tls_model ("initial-exec"))) thread_local AudioThreadGuard* armedGuard = nullptr;

using LockFunction = int (*) (pthread_mutex_t*);
// Filled by prepareInterposition(), or by the first lock if one is taken before that has run.
LockFunction realMutexLock = nullptr;

// RTLD_NEXT searches the objects after this one. The default lookup could find the replacement
// below, which would then call itself without end.
LockFunction resolveMutexLock() { return reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock")); }

// Resolves the real lock before main, and makes backtrace() load what it
// needs then rather than from inside a guarded call.
__attribute__ ((constructor)) void prepareInterposition()
{
    realMutexLock = resolveMutexLock();
    void* frame = nullptr;
    backtrace (&frame, 1);
}

void note (AudioThreadGuard::Kind kind, size_t size) noexcept
{
    if (auto* guard = armedGuard)
        guard->record (kind, size);
}

// For "./test(_Z3foov+0x1c) [0x10]" open is 6 and plus is 14, so the 7 characters between them are
// demangled and the result is "./test(foo()+0x1c) [0x10]". A frame without a symbol,
// "./test(+0x1c)", has plus right after open and comes back unchanged.
std::string demangledFrame (const char* symbol)
{
    // backtrace_symbols gives "object(mangled+offset) [address]".
    std::string line (symbol);
    const auto open = line.find ('('), plus = line.find ('+', open);

    if (open == std::string::npos || plus == std::string::npos || plus == open + 1)
        return line;

    int status = 0;
    // Given no buffer, __cxa_demangle returns one from malloc, hence std::free. A plain C name
    // such as "main" fails with a non-zero status and a null result, so status is tested before
    // name is used.
    const std::unique_ptr<char, void (*) (void*)> name (
        abi::__cxa_demangle (line.substr (open + 1, plus - open - 1).c_str(), nullptr, nullptr, &status),
        std::free);
    return status == 0 ? line.substr (0, open + 1) + name.get() + line.substr (plus) : line;
}

const char* describe (AudioThreadGuard::Kind kind)
{
    switch (kind)
    {
        case AudioThreadGuard::Kind::allocation:
            return "allocation";
        case AudioThreadGuard::Kind::release:
            return "release";
        case AudioThreadGuard::Kind::lock:
            return "pthread_mutex_lock";
    }
    return "";
}
} // namespace

// Leaves another guard armed on this thread alone. The pointer is per thread, so a guard must be
// disarmed or destroyed on the thread that armed it.
AudioThreadGuard::~AudioThreadGuard()
{
    if (armedGuard == this)
        disarm();
}

// Replaces any guard already armed here, and disarm() does not bring that one back, so guards
// don't nest. The counts are not reset: repeated watch() calls on one guard add up.
void AudioThreadGuard::arm() { armedGuard = this; }

void AudioThreadGuard::disarm() { armedGuard = nullptr; }

void AudioThreadGuard::record (Kind kind, unsigned long size) noexcept
{
    // Nothing the guard does itself is counted.
    armedGuard = nullptr;

    // The enumerator's value is the index, so a new Kind needs a larger sightings array as well as
    // a case in describe().
    auto& sighting = sightings[static_cast<int> (kind)];

    // Only the first call of a kind pays for a backtrace; later ones just raise the count.
    if (sighting.count++ == 0)
    {
        sighting.firstSize = size;
        sighting.numFrames = backtrace (sighting.frames, maxFrames);
    }

    armedGuard = this;
}

std::string AudioThreadGuard::whereFirst (Kind kind) const
{
    const auto& sighting = sightings[static_cast<int> (kind)];

    if (sighting.count == 0)
        return {};

    auto text = std::string (describe (kind));
    if (kind == Kind::allocation)
        text += " of " + std::to_string (sighting.firstSize) + " bytes";
    text += " on the audio thread, at:\n";

    // backtrace_symbols returns a single block holding both the pointers and their strings, so one
    // free releases it all. It is null on failure, and the text then ends after the heading.
    const std::unique_ptr<char*, void (*) (void*)> symbols (backtrace_symbols (sighting.frames, sighting.numFrames),
                                                            std::free);
    // The first frames are the guard and the interposed function.
    for (int i = 2; symbols != nullptr && i < sighting.numFrames; ++i)
        text += "  " + demangledFrame (symbols.get()[i]) + "\n";

    return text;
}

} // namespace kv7test

//==============================================================================
// The interposed functions. Each forwards to glibc at once; the only extra
// work is a thread-local read, and the count when a guard is armed.
using kv7test::AudioThreadGuard;
using kv7test::note;

namespace
{
// Counts the request before it is made, so a failed one counts too.
void* alignedAllocation (size_t alignment, size_t size) noexcept
{
    note (AudioThreadGuard::Kind::allocation, size);
    return __libc_memalign (alignment, size);
}

void release (void* pointer) noexcept
{
    // Freeing null does nothing, so it isn't counted. The size is unknown here, and whereFirst()
    // prints one only for allocations.
    if (pointer != nullptr)
        note (AudioThreadGuard::Kind::release, 0);
    __libc_free (pointer);
}

void* allocateOrThrow (size_t size)
{
    note (AudioThreadGuard::Kind::allocation, size);
    // operator new may not return null, which malloc (0) is allowed to do, so an empty request
    // asks for one byte. Going straight to __libc_malloc keeps the call from being counted a
    // second time in malloc.
    if (auto* pointer = __libc_malloc (size == 0 ? 1 : size))
        return pointer;
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow (size_t size, std::align_val_t alignment)
{
    if (auto* pointer = alignedAllocation (static_cast<size_t> (alignment), size == 0 ? 1 : size))
        return pointer;
    throw std::bad_alloc();
}
} // namespace

extern "C"
{
    void* malloc (size_t size) noexcept
    {
        note (AudioThreadGuard::Kind::allocation, size);
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size) noexcept
    {
        // The product serves only the report. glibc gets both factors and checks their overflow
        // itself.
        note (AudioThreadGuard::Kind::allocation, count * size);
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, size_t size) noexcept
    {
        // One realloc is one allocation, even if the block stays in place or the old one is freed;
        // no release is noted.
        note (AudioThreadGuard::Kind::allocation, size);
        return __libc_realloc (pointer, size);
    }

    void free (void* pointer) noexcept { release (pointer); }

    void* aligned_alloc (size_t alignment, size_t size) noexcept { return alignedAllocation (alignment, size); }

    void* memalign (size_t alignment, size_t size) noexcept { return alignedAllocation (alignment, size); }

    int posix_memalign (void** result, size_t alignment, size_t size) noexcept
    {
        // A power of two shares no bit with the number below it: 32 & 31 is 0, while 24 & 23 is 16
        // and is refused. Refused calls return before anything is counted, and *result is written
        // only on success.
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;

        auto* pointer = alignedAllocation (alignment, size);
        if (pointer == nullptr)
            return ENOMEM;

        *result = pointer;
        return 0;
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
    {
        // Noted before the mutex is taken, so the backtrace doesn't run while holding it, and a
        // lock that has to wait counts the same as one that doesn't.
        note (AudioThreadGuard::Kind::lock, 0);

        if (kv7test::realMutexLock == nullptr)
            kv7test::realMutexLock = kv7test::resolveMutexLock();

        return kv7test::realMutexLock (mutex);
    }
}

void* operator new (size_t size) { return allocateOrThrow (size); }
void* operator new[] (size_t size) { return allocateOrThrow (size); }
void* operator new (size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow (size, alignment); }
void* operator new[] (size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow (size, alignment); }

// malloc here is the replacement above, which does the counting.
void* operator new (size_t size, const std::nothrow_t&) noexcept { return malloc (size == 0 ? 1 : size); }
void* operator new[] (size_t size, const std::nothrow_t&) noexcept { return malloc (size == 0 ? 1 : size); }
void* operator new (size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return alignedAllocation (static_cast<size_t> (alignment), size == 0 ? 1 : size);
}
void* operator new[] (size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return alignedAllocation (static_cast<size_t> (alignment), size == 0 ? 1 : size);
}

// Every form of delete ends in release(), since __libc_free takes blocks from both __libc_malloc
// and __libc_memalign and needs neither size nor alignment.
void operator delete (void* pointer) noexcept { release (pointer); }
void operator delete[] (void* pointer) noexcept { release (pointer); }
void operator delete (void* pointer, size_t) noexcept { release (pointer); }
void operator delete[] (void* pointer, size_t) noexcept { release (pointer); }
void operator delete (void* pointer, std::align_val_t) noexcept { release (pointer); }
void operator delete[] (void* pointer, std::align_val_t) noexcept { release (pointer); }
void operator delete (void* pointer, size_t, std::align_val_t) noexcept { release (pointer); }
void operator delete[] (void* pointer, size_t, std::align_val_t) noexcept { release (pointer); }
void operator delete (void* pointer, const std::nothrow_t&) noexcept { release (pointer); }
void operator delete[] (void* pointer, const std::nothrow_t&) noexcept { release (pointer); }
void operator delete (void* pointer, std::align_val_t, const std::nothrow_t&) noexcept { release (pointer); }
void operator delete[] (void* pointer, std::align_val_t, const std::nothrow_t&) noexcept { release (pointer); }
