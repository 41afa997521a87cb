/*
 * Counts, fills and on request refuses the memory that operator new hands out. Both forms of
 * operator new end in one function, which reads flags that the two guard classes raise while they
 * live. While a module is watched, that function also walks the call stack to see whose code
 * wanted the block. Flags and counters are shared by the whole process, so two guards of one kind
 * must not overlap: the first to end lowers the flag for both.
 */
#include "Allocations.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

std::atomic<bool> failing{false};
std::atomic<long> calls{0};

std::atomic<bool> attributing{false};
std::atomic<long> moduleCalls{0};
const void* moduleBase = nullptr;

bool isStandardLibrary(const char* file) {
    return file != nullptr && std::strstr(file, "libstdc++") != nullptr;
}

bool isOperatorNew(const char* symbol) {
    return symbol != nullptr && std::strncmp(symbol, "_Znwm", 5) == 0;
}

// Finds who called operator new, looking through the standard library, and
// counts the call if that caller lies in the module.
void attribute() {
    void* frames[24];
    const int depth = backtrace(frames, 24);
    int i = 0;
    // Frames come innermost first, so this passes over the helpers here and stops just behind
    // operator new. Only the symbol's prefix is compared, so the nothrow form matches too. Without
    // a match, i reaches depth and nothing is counted.
    while (i < depth) {
        Dl_info info{};
        const bool known = dladdr(frames[i++], &info) != 0;
        if (known && isOperatorNew(info.dli_sname))
            break;
    }
    for (; i < depth; ++i) {
        Dl_info info{};
        if (dladdr(frames[i], &info) == 0)
            return;
        if (isStandardLibrary(info.dli_fname))
            continue;
        if (info.dli_fbase == moduleBase)
            ++moduleCalls;
        return;
    }
}

void* allocate(std::size_t size) {
    // Counted before the failure check, so refused requests count too.
    ++calls;
    if (attributing) {
        // backtrace() may allocate on its first use: not counted again.
        attributing = false;
        attribute();
        attributing = true;
    }
    if (failing)
        return nullptr;
    // malloc(0) may return null, which would look like a failure, so one byte is requested
    // instead.
    void* memory = std::malloc(size != 0 ? size : 1);
    if (memory != nullptr)
        std::memset(memory, 0xA5, size);
    return memory;
}

} // namespace

namespace allocations {

long count() {
    return calls;
}

OutOfMemory::OutOfMemory() {
    failing = true;
}

OutOfMemory::~OutOfMemory() {
    failing = false;
}

ModuleAllocations::ModuleAllocations(const std::string& modulePath) {
    moduleBase = nullptr;
    moduleCalls = 0;
    // The module is already loaded: RTLD_NOLOAD only finds it.
    if (void* handle = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        Dl_info info{};
        if (void* symbol = dlsym(handle, "DllGetClassObject"))
            if (dladdr(symbol, &info) != 0)
                moduleBase = info.dli_fbase;
        dlclose(handle);
    }
    // The first backtrace() may load a library and allocate; doing that before the flag goes up
    // keeps it out of the count.
    void* warmUp[4];
    (void)backtrace(warmUp, 4);
    attributing = moduleBase != nullptr;
}

ModuleAllocations::~ModuleAllocations() {
    attributing = false;
}

long ModuleAllocations::count() const {
    return moduleCalls;
}

bool ModuleAllocations::found() const {
    return moduleBase != nullptr;
}

} // namespace allocations

void* operator new(std::size_t size) {
    void* memory = allocate(size);
    if (memory == nullptr)
        throw std::bad_alloc();
    return memory;
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
