// Watches the audio thread in a test: while a guard is armed on the calling
// thread, every heap allocation and release and every mutex lock made on that
// thread is counted, whoever makes it (our code, JUCE, a plug-in bundle the
// test loaded), and the first of each kind is kept with its call stack.
//
// The counting works by interposing malloc and friends, operator new and
// delete, and pthread_mutex_lock in the test program, so a program that links
// this must export its symbols (ENABLE_EXPORTS) for a loaded bundle to call
// them, and cannot be built with a sanitizer that replaces the allocator.
#pragma once

#include <string>

namespace kv7test
{

class AudioThreadGuard
{
public:
    AudioThreadGuard() = default;
    ~AudioThreadGuard();

    AudioThreadGuard (const AudioThreadGuard&) = delete;
    AudioThreadGuard& operator= (const AudioThreadGuard&) = delete;

    // Counts what the calling thread does from now until disarm().
    void arm();
    void disarm();

    template <typename Action>
    void watch (Action&& action)
    {
        arm();
        action();
        disarm();
    }

    enum class Kind
    {
        allocation,
        release,
        lock
    };

    int count (Kind kind) const { return sightings[static_cast<int> (kind)].count; }
    int allocations() const { return count (Kind::allocation); }
    int releases() const { return count (Kind::release); }
    int locks() const { return count (Kind::lock); }

    // The first call of that kind seen, and where it was made; empty while
    // there has been none.
    std::string whereFirst (Kind kind) const;

    // Called by the interposed functions only.
    void record (Kind kind, unsigned long size) noexcept;

private:
    static constexpr int maxFrames = 24;

    struct Sighting
    {
        int count = 0;
        unsigned long firstSize = 0;
        void* frames[maxFrames] = {};
        int numFrames = 0;
    };

    Sighting sightings[3];
};

} // namespace kv7test
