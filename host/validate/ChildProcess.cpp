#include "ChildProcess.h"

#include "OutputFile.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace mixhost {

std::string signalName(int signal) {
    const char* abbreviation = sigabbrev_np(signal);
    const char* description = strsignal(signal);
    std::string name = abbreviation != nullptr ? std::string("SIG") + abbreviation
                                               : "signal " + std::to_string(signal);
    if (description != nullptr)
        name += std::string(" (") + description + ")";
    return name;
}

ChildResult runInChild(const std::function<std::string()>& work, double timeoutSeconds) {
    using Clock = std::chrono::steady_clock;
    ChildResult result;
    const auto start = Clock::now();
    int fds[2];
    if (pipe(fds) != 0) {
        result.reason = std::string("cannot make a pipe: ") + std::strerror(errno);
        return result;
    }
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        result.reason = std::string("cannot fork: ") + std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return result;
    }
    if (child == 0) {
        close(fds[0]);
        const bool sent = writeAll(fds[1], work());
        close(fds[1]);
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        _exit(sent ? 0 : 3);
    }
    close(fds[1]);
    std::string text;
    bool timedOut = false;
    const auto deadline = start + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(timeoutSeconds));
    for (;;) {
        int wait = 1000;
        if (timeoutSeconds > 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            if (left <= 0) {
                timedOut = true;
                kill(child, SIGKILL);
                break;
            }
            wait = static_cast<int>(std::min<long long>(left, 1000));
        }
        pollfd fd = {fds[0], POLLIN, 0};
        const int ready = poll(&fd, 1, wait);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (timedOut) {
        char limit[32];
        std::snprintf(limit, sizeof limit, "%g", timeoutSeconds);
        result.status = ChildResult::TimedOut;
        result.reason = std::string("did not finish within ") + limit + " s (killed)";
    } else if (WIFSIGNALED(status)) {
        result.status = ChildResult::Crashed;
        result.reason = "crashed: " + signalName(WTERMSIG(status));
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        result.status = ChildResult::NoResult;
        result.reason = "the child process ended with status " +
                        std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
                        " without a result";
    } else {
        result.status = ChildResult::Finished;
        result.output = std::move(text);
    }
    return result;
}

} // namespace mixhost
