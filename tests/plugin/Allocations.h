// The global operator new and delete, replaced in the test executable and
// exported, so that a loaded module allocates through them too. Every block
// comes back filled with the byte 0xA5, and allocations can be made to fail.
#pragma once

#include <string>

namespace allocations {

// Calls of any operator new so far.
long count();

// While one lives, every operator new fails (the throwing forms throw
// std::bad_alloc, the nothrow forms return null).
class OutOfMemory {
public:
    OutOfMemory();
    ~OutOfMemory();
    OutOfMemory(const OutOfMemory&) = delete;
    OutOfMemory& operator=(const OutOfMemory&) = delete;
};

// While one lives, counts the allocations made by the code of one loaded
// module (the file at `modulePath`): those where operator new was called from
// that module, directly or through the C++ standard library. Allocations by
// anything else (the OpenGL driver, the host, the call recorder) are not
// counted.
class ModuleAllocations {
public:
    explicit ModuleAllocations(const std::string& modulePath);
    ~ModuleAllocations();
    ModuleAllocations(const ModuleAllocations&) = delete;
    ModuleAllocations& operator=(const ModuleAllocations&) = delete;

    long count() const;
    // Whether the module was found among the loaded objects.
    bool found() const;
};

} // namespace allocations
