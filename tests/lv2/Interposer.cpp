/*
 * Stands in for the C library's allocation functions and pthread_mutex_lock, does its bookkeeping
 * and passes the work on. Allocations go to the __libc_ entry points and the lock to the next
 * definition dlsym finds, so no wrapper calls itself. The per-thread flag governs the call
 * counters, the process-wide one the live totals.
 */
#include "Interposer.h"
#include "../LibcHeap.h"

#include <cerrno>
#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>

namespace interposer
{
thread_local bool counting = false;
std::atomic<int> allocations{0}, locks{0};
std::atomic<bool> tracking{false};
std::atomic<long> liveBlocks{0}, liveBytes{0};
} // namespace interposer

using namespace interposer;

namespace
{
void added(void* p)
{
    if (p == nullptr || !tracking.load(std::memory_order_relaxed)) return;
    liveBlocks.fetch_add(1, std::memory_order_relaxed);
    // The usable size can exceed the request; removed() measures the same way, so a block's two
    // entries cancel.
    liveBytes.fetch_add((long)malloc_usable_size(p), std::memory_order_relaxed);
}

void removed(void* p)
{
    if (p == nullptr || !tracking.load(std::memory_order_relaxed)) return;
    liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    liveBytes.fetch_sub((long)malloc_usable_size(p), std::memory_order_relaxed);
}
} // namespace

extern "C"
{
    void* malloc(size_t size)
    {
        if (counting) ++allocations;
        void* p = __libc_malloc(size);
        added(p);
        return p;
    }
    void* calloc(size_t count, size_t size)
    {
        if (counting) ++allocations;
        void* p = __libc_calloc(count, size);
        added(p);
        return p;
    }
    void* realloc(void* old, size_t size)
    {
        if (counting) ++allocations;
        const bool tracked = tracking.load(std::memory_order_relaxed);
        // Measured before the call, because afterwards the old block may be gone.
        const long before = old != nullptr && tracked ? (long)malloc_usable_size(old) : 0;
        void* p = __libc_realloc(old, size);
        if (tracked)
        {
            // a failed realloc leaves the old block as it was; size 0 frees it
            if (p != nullptr || size == 0)
            {
                // From null to a block adds 1, from a block to null subtracts 1, and a resize adds
                // 0. Growing from 24 to 40 usable bytes adds 16 bytes.
                liveBlocks.fetch_add((p != nullptr) - (old != nullptr), std::memory_order_relaxed);
                liveBytes.fetch_add((p != nullptr ? (long)malloc_usable_size(p) : 0) - before,
                                    std::memory_order_relaxed);
            }
        }
        return p;
    }
    void* memalign(size_t alignment, size_t size)
    {
        if (counting) ++allocations;
        void* p = __libc_memalign(alignment, size);
        added(p);
        return p;
    }
    void* aligned_alloc(size_t alignment, size_t size)
    {
        // Counted and tracked once, inside memalign.
        return memalign(alignment, size);
    }
    int posix_memalign(void** out, size_t alignment, size_t size)
    {
        *out = memalign(alignment, size);
        return *out != nullptr ? 0 : ENOMEM;
    }
    void free(void* p)
    {
        // Must come before the release, since malloc_usable_size needs a live block.
        removed(p);
        __libc_free(p);
    }
    int pthread_mutex_lock(pthread_mutex_t* mutex)
    {
        using Lock = int (*)(pthread_mutex_t*);
        static const auto real = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
        if (counting) ++locks;
        return real(mutex);
    }
}
