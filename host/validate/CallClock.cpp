/*
 * Notes when a plug-in call starts, in the clock given to setCallClock, and works out how long it
 * has run; with no clock set, a TimedCall does nothing.
 */
#include "validate/CallClock.h"

#if defined(_WIN32)
#include "base/LeanWindows.h"
#else
#include <time.h>
#endif

namespace mixhost {

namespace {

CallClock* callClock = nullptr;

// One clock for the validator and its checks' processes: the system's.
long long monotonicNs() {
#if defined(_WIN32)
    LARGE_INTEGER now;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    // Multiplied as double: ticks times 1e9 would overflow 64 bits after about 9.2e9 ticks.
    return static_cast<long long>(static_cast<double>(now.QuadPart) * 1e9 /
                                  static_cast<double>(frequency.QuadPart));
#else
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
#endif
}

} // namespace

void setCallClock(CallClock* clock) {
    callClock = clock;
    if (clock != nullptr)
        clock->startedNs = 0;
}

double secondsInCall(const CallClock& clock) {
    const long long started = clock.startedNs.load();
    if (started == 0)
        return -1.0;
    return static_cast<double>(monotonicNs() - started) / 1e9;
}

TimedCall::TimedCall() {
    if (callClock != nullptr)
        callClock->startedNs = monotonicNs();
}

// Calls must not be nested: the inner one's end sets 0, and the rest of the outer would go
// untimed.
TimedCall::~TimedCall() {
    if (callClock != nullptr)
        callClock->startedNs = 0;
}

} // namespace mixhost
