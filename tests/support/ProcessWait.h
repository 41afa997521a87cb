// Waiting in tests for what another process does: for a condition that only
// polling can see (a file that appears, processes that go), and for a child
// to end, blocking on the process itself. Every bound is one against a hang
// only.
#pragma once

#include <poll.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace testwait {

// Polls `done` until it holds; false if it still does not after
// `guardSeconds`.
template <typename Condition> bool eventually(Condition done, int guardSeconds = 120) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(guardSeconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Waits for `child` to end and reaps it, its wait status in `status`: on a
// process descriptor where the kernel has them, else by asking. False if it
// is still running after `guardSeconds`.
inline bool waitForEnd(pid_t child, int guardSeconds, int& status) {
    const int process = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    if (process < 0)
        return eventually([&] { return waitpid(child, &status, WNOHANG) == child; }, guardSeconds);
    pollfd exitSign = {process, POLLIN, 0};
    int ready = 0;
    do
        ready = poll(&exitSign, 1, guardSeconds * 1000);
    while (ready < 0 && errno == EINTR);
    close(process);
    return ready > 0 && waitpid(child, &status, 0) == child;
}

} // namespace testwait
