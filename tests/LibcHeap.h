#pragma once
// glibc's own heap entry points. Test programs that interpose malloc and friends call these to
// reach the real allocator without going through dlsym (which may itself allocate).

#include <cstddef>

extern "C"
{
    void* __libc_malloc(size_t);
    void* __libc_calloc(size_t, size_t);
    void* __libc_realloc(void*, size_t);
    void* __libc_memalign(size_t, size_t);
    void __libc_free(void*);
}
