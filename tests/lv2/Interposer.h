#pragma once

// The LV2 tests' own malloc family and pthread_mutex_lock (Interposer.cpp), which every library
// of the process, the loaded plug-in included, calls instead of glibc's. They count two things:
// - per thread, while `counting` is set: allocations and mutex locks (around run() only);
// - for the whole process, while `tracking` is set: the blocks and bytes handed out and not yet
//   freed, so a stretch of instances or state round trips shows what it leaves behind.

#include <atomic>
#include <cstddef>

namespace interposer
{

extern thread_local bool counting;
extern std::atomic<int> allocations, locks;

extern std::atomic<bool> tracking;
/** Net blocks and bytes (malloc_usable_size) allocated since tracking began; frees of blocks from
    before then count too, so only differences between two readings mean anything. */
extern std::atomic<long> liveBlocks, liveBytes;

/** Counts this thread's allocations and locks while it lives. */
struct Counted
{
    Counted() { counting = true; }
    ~Counted() { counting = false; }
};

} // namespace interposer
