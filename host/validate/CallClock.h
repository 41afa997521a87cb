// When the plug-in call under way started, kept where the validator can
// read it while a check's process runs: a call that has not returned
// within its time is a hang, told apart from a check that is merely long.
#pragma once

#include <atomic>

namespace mixhost {

struct CallClock {
    // The system's monotonic clock (CLOCK_MONOTONIC, Windows' performance
    // counter) in nanoseconds at the start of the call under way; 0 when no
    // call is under way.
    std::atomic<long long> startedNs{0};
};

// Where calls are timed from now on (memory shared with a child); null:
// nowhere.
void setCallClock(CallClock* clock);

// Seconds the call under way has run, or a negative number when none is.
double secondsInCall(const CallClock& clock);

// Marks a plug-in call as under way for as long as it lives.
class TimedCall {
public:
    TimedCall();
    ~TimedCall();
    TimedCall(const TimedCall&) = delete;
    TimedCall& operator=(const TimedCall&) = delete;
};

} // namespace mixhost
