// Counts the heap allocations that one thread makes between start() and
// stop(). The program replaces the global operator new family and, unless it
// is built with a sanitizer, malloc/calloc/realloc; the executable exports
// them, so code in the dlopen'd plug-in module and in the driver is counted
// too. Only allocations on the thread that called start() are counted: the
// driver's worker threads allocate on their own schedule.
#pragma once

namespace bench {

struct AllocationCounts {
    long news = 0;    // operator new / new[] (all variants)
    long mallocs = 0; // malloc, calloc, realloc (not those made by operator new)
};

inline void add(AllocationCounts& total, const AllocationCounts& more) {
    total.news += more.news;
    total.mallocs += more.mallocs;
}

void startCountingAllocations();
AllocationCounts stopCountingAllocations();
// False when malloc is not replaced (sanitizer builds): mallocs stays 0.
bool countsMalloc();

} // namespace bench
