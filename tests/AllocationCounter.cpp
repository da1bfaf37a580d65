// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AllocationCounter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers bring their own malloc and free, so under them the replacements below are
    // left out and available() returns false, which lets a test skip instead of trusting a count
    // that cannot rise.
    #define QUENRIX_COUNT_ALLOCATIONS 0
#else
    #define QUENRIX_COUNT_ALLOCATIONS 1
#endif

namespace allocation_counter
{
    namespace
    {
        // Per thread, so allocations by other threads during a count do not add to it.
        thread_local bool active = false;
        thread_local int allocations = 0;
    } // namespace

    bool available() { return QUENRIX_COUNT_ALLOCATIONS != 0; }
    // Each start sets the count back to zero, and stop leaves it readable; a nested start
    // therefore loses the outer count.
    void start() { allocations = 0, active = true; }
    void stop() { active = false; }
    int count() { return allocations; }

    inline void note()
    {
        if (active)
            ++allocations;
    }
} // namespace allocation_counter

#if QUENRIX_COUNT_ALLOCATIONS
// JUCE's buffers allocate with malloc and friends, everything else with new: count both.
extern "C"
{
    // glibc's own entry points: the replacements forward to these, since calling malloc from
    // within malloc would recurse without end.
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);

    void* malloc (size_t size)
    {
        allocation_counter::note();
        return __libc_malloc (size);
    }

    void* calloc (size_t n, size_t size)
    {
        allocation_counter::note();
        return __libc_calloc (n, size);
    }

    void* realloc (void* p, size_t size)
    {
        allocation_counter::note();
        return __libc_realloc (p, size);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        allocation_counter::note();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        allocation_counter::note();
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : 12;
    }

    void free (void* p) { __libc_free (p); }
}

// Counted once, through the malloc above. A size of 0 becomes 1, because malloc (0) may return
// null, which here would be taken for failure and throw.
void* operator new (size_t size)
{
    if (auto* p = malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (size_t size) { return operator new (size); }
void* operator new (size_t size, const std::nothrow_t&) noexcept { return malloc (size == 0 ? 1 : size); }
void* operator new[] (size_t size, const std::nothrow_t&) noexcept { return malloc (size == 0 ? 1 : size); }
void operator delete (void* p) noexcept { free (p); }
void operator delete[] (void* p) noexcept { free (p); }
void operator delete (void* p, size_t) noexcept { free (p); }
void operator delete[] (void* p, size_t) noexcept { free (p); }
#endif
