// The interposed calls behind AudioThreadWatch.h. Heap calls go straight to glibc's own entry
// points (__libc_malloc and friends), so nothing here allocates; the rest find the next definition
// with dlsym the first time they run.

#include "AudioThreadWatch.h"
#include "../LibcHeap.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/epoll.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace rt
{
namespace
{
// Each thread has its own copy, off at first, so switching it on in one thread leaves the calls of
// the others uncounted.
thread_local bool watched = false;
Counts all;

// ZK_RT_TRACE=n prints the call stacks of the first n allocations (raw addresses with their library),
// for finding who made them with addr2line.
int traceLeft = -1;
const char* pluginName = nullptr;

// Adds one to the given counter when the calling thread is watched. The wrappers made by
// ZK_FORWARD also pass their return address as `caller`; the heap calls, open and syscall leave it
// null and so never add to fromPlugin.
void note(std::atomic<long>& what, const void* caller = nullptr)
{
    // This test comes first so that an unwatched thread pays only for reading its flag and never
    // reaches the trace code below.
    if (!watched) return;
    what.fetch_add(1, std::memory_order_relaxed);
    if (caller != nullptr && pluginName != nullptr)
    {
        // dladdr finds which loaded library holds the calling address. A match anywhere in that
        // library's path is enough.
        Dl_info info;
        if (dladdr(caller, &info) != 0 && info.dli_fname != nullptr &&
            strstr(info.dli_fname, pluginName) != nullptr)
            all.fromPlugin.fetch_add(1, std::memory_order_relaxed);
    }
    // -1 means the variable has not been read yet. Unset, or text that is not a number, gives 0,
    // which turns tracing off without another lookup.
    if (traceLeft < 0)
    {
        const char* env = getenv("ZK_RT_TRACE");
        traceLeft = env != nullptr ? atoi(env) : 0;
    }
    // `what` is a reference, so comparing addresses tells which counter is being raised; locks,
    // frees and the rest are never traced.
    if (traceLeft > 0 && &what == &all.allocations)
    {
        --traceLeft;
        // Counting is off while the stack is printed. write is one of the wrappers below and
        // backtrace may allocate on first use, so the trace would otherwise count itself and
        // re-enter this function.
        watched = false;
        void* frames[32];
        const int n = backtrace(frames, 32);
        write(2, "--- audio thread event\n", 24);
        // Writes straight to the descriptor, where backtrace_symbols would return a block from
        // malloc.
        backtrace_symbols_fd(frames, n, 2);
        watched = true;
    }
}

// RTLD_NEXT skips the wrapper that is asking. A plain lookup by name could return the wrapper
// itself, which would then call itself without end.
template <typename F> F next(F& cache, const char* name)
{
    if (cache == nullptr) cache = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
    return cache;
}
} // namespace

Counts& counts()
{
    return all;
}

void watch(bool on)
{
    watched = on;
}

// Only the pointer is kept, so the text must stay alive while calls are counted; a string literal
// does. Until this is called, fromPlugin stays at 0.
void setPluginLibrary(const char* nameFragment)
{
    pluginName = nameFragment;
}
} // namespace rt

using rt::all;
using rt::note;

extern "C"
{
    void* malloc(size_t n)
    {
        note(all.allocations);
        return __libc_malloc(n);
    }
    void* calloc(size_t count, size_t n)
    {
        note(all.allocations);
        return __libc_calloc(count, n);
    }
    void* realloc(void* p, size_t n)
    {
        // One allocation is counted whatever becomes of `p`, moved or resized in place, and no
        // free.
        note(all.allocations);
        return __libc_realloc(p, n);
    }
    void free(void* p)
    {
        // Freeing null does nothing, so it is not counted.
        if (p != nullptr) note(all.frees);
        __libc_free(p);
    }
    void* memalign(size_t alignment, size_t n)
    {
        note(all.allocations);
        return __libc_memalign(alignment, n);
    }
    void* aligned_alloc(size_t alignment, size_t n)
    {
        note(all.allocations);
        return __libc_memalign(alignment, n);
    }
    int posix_memalign(void** out, size_t alignment, size_t n)
    {
        note(all.allocations);
        *out = __libc_memalign(alignment, n);
        // The error comes back as the return value, not in errno. Null for a request of zero bytes
        // is still success.
        return *out != nullptr || n == 0 ? 0 : 12; // ENOMEM
    }

// Each use defines one wrapper with its own `original`, so every name has its own cached pointer.
// The return address must be taken here, in the wrapper: inside note it would point back into this
// program instead of at the real caller.
#define ZK_FORWARD(kind, result, name, params, args)                                                         \
    result name params                                                                                       \
    {                                                                                                        \
        static result(*original) params = nullptr;                                                           \
        note(all.kind, __builtin_return_address(0));                                                         \
        return rt::next(original, #name) args;                                                               \
    }

    // The first argument names the counter field. The count is raised before the call goes on, so
    // a trylock that fails counts as a lock too.
    ZK_FORWARD(locks, int, pthread_mutex_lock, (pthread_mutex_t * m), (m))
    ZK_FORWARD(locks, int, pthread_mutex_trylock, (pthread_mutex_t * m), (m))
    ZK_FORWARD(locks, int, pthread_mutex_timedlock, (pthread_mutex_t * m, const struct timespec* t), (m, t))
    ZK_FORWARD(locks, int, pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))
    ZK_FORWARD(locks, int, pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))
    ZK_FORWARD(locks, int, pthread_spin_lock, (pthread_spinlock_t * l), (l))
    ZK_FORWARD(locks, int, sem_wait, (sem_t * s), (s))
    ZK_FORWARD(locks, int, sem_timedwait, (sem_t * s, const struct timespec* t), (s, t))
    ZK_FORWARD(waits, int, pthread_cond_wait, (pthread_cond_t * c, pthread_mutex_t* m), (c, m))
    ZK_FORWARD(waits, int, pthread_cond_timedwait,
               (pthread_cond_t * c, pthread_mutex_t* m, const struct timespec* t), (c, m, t))
    ZK_FORWARD(waits, int, pthread_join, (pthread_t t, void** r), (t, r))
    ZK_FORWARD(sleeps, int, nanosleep, (const struct timespec* a, struct timespec* b), (a, b))
    ZK_FORWARD(sleeps, int, clock_nanosleep,
               (clockid_t c, int f, const struct timespec* a, struct timespec* b), (c, f, a, b))
    ZK_FORWARD(sleeps, int, usleep, (useconds_t u), (u))
    ZK_FORWARD(sleeps, unsigned, sleep, (unsigned s), (s))
    ZK_FORWARD(sleeps, int, sched_yield, (void), ())
    ZK_FORWARD(io, ssize_t, read, (int fd, void* b, size_t n), (fd, b, n))
    ZK_FORWARD(io, ssize_t, write, (int fd, const void* b, size_t n), (fd, b, n))
    ZK_FORWARD(io, int, poll, (struct pollfd * f, nfds_t n, int t), (f, n, t))
    ZK_FORWARD(io, int, select, (int n, fd_set* r, fd_set* w, fd_set* e, struct timeval* t), (n, r, w, e, t))
    ZK_FORWARD(io, int, epoll_wait, (int e, struct epoll_event* v, int n, int t), (e, v, n, t))
    ZK_FORWARD(io, int, close, (int fd), (fd))
#undef ZK_FORWARD

    int open(const char* path, int flags, ...)
    {
        static int (*original)(const char*, int, ...) = nullptr;
        note(all.io);
        va_list list;
        va_start(list, flags);
        // The mode is read and passed on whether or not the caller gave one; open looks at it only
        // when the flags ask for a file to be created.
        const unsigned mode = va_arg(list, unsigned);
        va_end(list);
        return rt::next(original, "open")(path, flags, mode);
    }

    long syscall(long number, ...)
    {
        static long (*original)(long, ...) = nullptr;
        note(all.io);
        va_list list;
        va_start(list, number);
        long a[6];
        // A Linux system call takes at most six arguments, so six are always forwarded and the
        // kernel uses as many as `number` calls for.
        for (auto& x : a)
            x = va_arg(list, long);
        va_end(list);
        return rt::next(original, "syscall")(number, a[0], a[1], a[2], a[3], a[4], a[5]);
    }
}
