#include "Allocations.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

std::atomic<bool> failing{false};
std::atomic<long> calls{0};

void* allocate(std::size_t size) {
    ++calls;
    if (failing)
        return nullptr;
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
