/*
 * Replaces rand() and srand() for the process: each call is counted, then rand() either returns
 * the forced value or, like srand(), goes on to the C library's function, found once by dlsym as
 * the next definition after this one.
 */
#include "RandControl.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<long> randCalls{0};
std::atomic<long> srandCalls{0};
std::atomic<unsigned int> seedPassed{0};
std::atomic<bool> forced{false};
std::atomic<int> forcedValue{0};

using RandFunction = int (*)();
using SrandFunction = void (*)(unsigned int);

RandFunction realRand() {
    static const RandFunction function = reinterpret_cast<RandFunction>(dlsym(RTLD_NEXT, "rand"));
    return function;
}

SrandFunction realSrand() {
    static const SrandFunction function =
        reinterpret_cast<SrandFunction>(dlsym(RTLD_NEXT, "srand"));
    return function;
}

} // namespace

extern "C" int rand() noexcept {
    ++randCalls;
    if (forced)
        return forcedValue;
    return realRand()();
}

extern "C" void srand(unsigned int seed) noexcept {
    ++srandCalls;
    seedPassed = seed;
    realSrand()(seed);
}

namespace randcontrol {

long calls() {
    return randCalls;
}

long seedings() {
    return srandCalls;
}

unsigned int lastSeed() {
    return seedPassed;
}

// The last seed is kept, so lastSeed() still answers from before the reset.
void reset() {
    randCalls = 0;
    srandCalls = 0;
    forced = false;
}

// Value before flag: a rand() that sees the flag also sees the value.
void force(int value) {
    forcedValue = value;
    forced = true;
}

void passThrough() {
    forced = false;
}

} // namespace randcontrol
