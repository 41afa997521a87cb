#include "validate/CallClock.h"

#include <time.h>

namespace mixhost {

namespace {

CallClock* callClock = nullptr;

long long monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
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

TimedCall::~TimedCall() {
    if (callClock != nullptr)
        callClock->startedNs = 0;
}

} // namespace mixhost
