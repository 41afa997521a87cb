/*
 * Replaces the global allocation functions so that the heap requests of one thread can be tallied
 * between a start and a stop call. Every replacement first asks counted(), adds to one of two
 * atomic counters if it says yes, and then does the real allocation whether or not it counted.
 * Starting resets the counters and makes the calling thread the owner; stopping lowers the flag
 * and returns the totals. Where malloc is wrapped too, operator new goes beneath the wrapper to
 * glibc's own allocator, so that one request does not land in both counters.
 */
#include "AllocationCounter.h"

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define BENCH_WRAP_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BENCH_WRAP_MALLOC 0
#endif
#endif
#ifndef BENCH_WRAP_MALLOC
#define BENCH_WRAP_MALLOC 1
#endif

namespace {

// Plain globals only: these run inside malloc, before and after main.
std::atomic<bool> counting{false};
// Read only once `counting` is seen true, because counted() tests the flag first.
pthread_t owner;
std::atomic<long> newCount{0};
std::atomic<long> mallocCount{0};

inline bool counted() {
    return counting.load(std::memory_order_relaxed) && pthread_equal(pthread_self(), owner) != 0;
}

} // namespace

#if BENCH_WRAP_MALLOC
// glibc's own allocator under the public names.
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* block, size_t size);

// The request is counted before it is made, so one that fails counts as well.
extern "C" void* malloc(size_t size) noexcept {
    if (counted())
        mallocCount.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size) noexcept {
    if (counted())
        mallocCount.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

// Each call counts once, whether the block grows, shrinks or moves.
extern "C" void* realloc(void* block, size_t size) noexcept {
    if (counted())
        mallocCount.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(block, size);
}

namespace {
// Bypasses the malloc above: a plain `new int` adds 1 to newCount and 0 to mallocCount.
void* rawAllocate(size_t size) {
    return __libc_malloc(size);
}
} // namespace
#else
namespace {
void* rawAllocate(size_t size) {
    return std::malloc(size);
}
} // namespace
#endif

namespace {

// Counts once per call, ahead of the loop, so retries after the new-handler add nothing.
void* allocate(size_t size) {
    if (counted())
        newCount.fetch_add(1, std::memory_order_relaxed);
    // operator new must return a non-null pointer even for zero bytes, while malloc(0) may return
    // null, which the loop would take for exhaustion.
    if (size == 0)
        size = 1;
    for (;;) {
        if (void* block = rawAllocate(size))
            return block;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr)
            throw std::bad_alloc();
        // The handler must free memory, throw or end the program; if it just returns, the loop
        // tries again.
        handler();
    }
}

void* allocateAligned(size_t size, std::align_val_t alignment) {
    if (counted())
        newCount.fetch_add(1, std::memory_order_relaxed);
    const size_t align = static_cast<size_t>(alignment);
    if (size == 0)
        size = 1;
    for (;;) {
        void* block = nullptr;
        // posix_memalign rejects alignments below the size of a pointer: with 8-byte pointers, 4
        // is raised to 8 and 64 passes unchanged.
        if (posix_memalign(&block, align < sizeof(void*) ? sizeof(void*) : align, size) == 0)
            return block;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr)
            throw std::bad_alloc();
        handler();
    }
}

// Turns bad_alloc, or whatever the new-handler throws, into null; the attempt has still been
// counted.
void* allocateNoThrow(size_t size) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}

void* allocateAlignedNoThrow(size_t size, std::align_val_t alignment) noexcept {
    try {
        return allocateAligned(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

} // namespace

void* operator new(size_t size) {
    return allocate(size);
}
void* operator new[](size_t size) {
    return allocate(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return allocateNoThrow(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return allocateNoThrow(size);
}
void* operator new(size_t size, std::align_val_t alignment) {
    return allocateAligned(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment) {
    return allocateAligned(size, alignment);
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateAlignedNoThrow(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateAlignedNoThrow(size, alignment);
}

// All forms of delete end in free, which accepts blocks from malloc and posix_memalign alike, so
// size and alignment are not needed.
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete(void* block, size_t, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, size_t, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(block);
}

namespace bench {

void startCountingAllocations() {
    newCount.store(0, std::memory_order_relaxed);
    mallocCount.store(0, std::memory_order_relaxed);
    // Set before the flag goes up, since counted() compares against it from then on.
    owner = pthread_self();
    counting.store(true, std::memory_order_release);
}

AllocationCounts stopCountingAllocations() {
    // Lowered before the totals are read, so this thread adds nothing more to them.
    counting.store(false, std::memory_order_release);
    AllocationCounts counts;
    counts.news = newCount.load(std::memory_order_relaxed);
    counts.mallocs = mallocCount.load(std::memory_order_relaxed);
    return counts;
}

bool countsMalloc() {
    return BENCH_WRAP_MALLOC != 0;
}

} // namespace bench
