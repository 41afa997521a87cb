// Making a plug-in object the way a host expects it from a factory.
#pragma once

#include <cstring>
#include <new>

namespace KEMT {

// A new T whose bytes are all zero before its constructor runs, so that every
// member the constructor leaves alone (the host's pointers among them) starts
// out null. Null when there is no memory: nothing is thrown into the host.
// Released with `delete`, as an object made by plain new.
template <typename T> T* newZeroFilled() {
    void* memory = ::operator new(sizeof(T), std::nothrow);
    if (memory == nullptr)
        return nullptr;
    std::memset(memory, 0, sizeof(T));
    return new (memory) T();
}

} // namespace KEMT
