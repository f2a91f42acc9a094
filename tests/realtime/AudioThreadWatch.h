#pragma once

// Counts what a watched thread does that an audio thread must not: take memory from the heap or
// give it back, take a lock or wait, sleep, or make a system call that can block. The calls are
// interposed in this test program, so they are seen whoever makes them: the plug-in, the C++
// library or JUCE. Only a thread that has called watch(true) is counted.

#include <atomic>

namespace rt
{
struct Counts
{
    std::atomic<long> allocations{0}; ///< malloc, calloc, realloc, aligned forms (operator new too)
    std::atomic<long> frees{0};
    std::atomic<long> locks{0}; ///< mutex and read-write locks, semaphores, spin locks
    std::atomic<long> fromPlugin{
        0};                      ///< lock, wait, sleep and I/O calls made directly from the plug-in's library
    std::atomic<long> waits{0};  ///< condition variables, joins
    std::atomic<long> sleeps{0}; ///< sleep, nanosleep, yield
    std::atomic<long> io{0};     ///< read, write, open, poll, select, epoll, raw syscall

    long total() const { return allocations + frees + locks + waits + sleeps + io; }
    void reset() { allocations = frees = locks = fromPlugin = waits = sleeps = io = 0; }
};

Counts& counts();
/** Counts this thread's calls from now on (true) or no longer (false). */
void watch(bool on);
/** Calls made directly from a library whose path contains this text count as the plug-in's. */
void setPluginLibrary(const char* nameFragment);
} // namespace rt
