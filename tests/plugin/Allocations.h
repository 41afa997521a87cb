// The global operator new and delete, replaced in the test executable and
// exported, so that a loaded module allocates through them too. Every block
// comes back filled with the byte 0xA5, and allocations can be made to fail.
#pragma once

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

} // namespace allocations
