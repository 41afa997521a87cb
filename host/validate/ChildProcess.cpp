/*
 * Runs a piece of work in a forked child and turns whatever becomes of it into a ChildResult. The
 * work's return value comes back through a pipe and its printed text through a temporary file,
 * while the parent polls for the child's exit, a stop signal, a stall and the deadline. An exit()
 * inside the work travels through the same pipe as a marked text, which is taken apart again on
 * the parent's side. The forking half is left out on Windows; the helpers that read and classify
 * results are not.
 */
#include "validate/ChildProcess.h"

#include "base/OutputFile.h"
#include "base/ProcessEnd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if !defined(_WIN32)
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace mixhost {

namespace {

// What a child sends instead of its result when code in it called exit():
// a NUL (no result starts with one), the status and the call under way.
constexpr char kExitMarker[] = "\0exit ";

#if !defined(_WIN32)
// Reads what the descriptor holds now, without waiting; false at its end.
bool drain(int fd, std::string& text) {
    // The descriptor must be non-blocking, or the read after the last byte would wait.
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // An empty but open pipe gives true; end of file (n is 0) and other errors give false.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

[[noreturn]] void runChild(const std::function<std::string()>& work, int resultFd, int printedFd,
                           pid_t parent) {
    // A group of its own lets the parent kill the child and what it started with one kill(-child),
    // without hitting itself.
    setpgid(0, 0);
    (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent ended before prctl took effect, no death signal will come; a changed parent id
    // reveals that.
    if (getppid() != parent)
        _exit(4);
    // The parent handles the signals; the child is killed with its group.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    // Both streams share one open file and thus one offset, so they append in turn instead of
    // overwriting each other. Without a temporary file they stay the parent's.
    if (printedFd >= 0) {
        dup2(printedFd, STDOUT_FILENO);
        dup2(printedFd, STDERR_FILENO);
        close(printedFd);
    }
    setEarlyExitHandler([resultFd](int status, const std::string& call) {
        std::fflush(nullptr);
        (void)writeAll(resultFd, earlyExitMark(status, call));
        // The real status travels in the mark, so the process itself ends with 0.
        _exit(0);
    });
    const bool sent = writeAll(resultFd, work());
    close(resultFd);
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // _exit skips the exit handlers and static destructors inherited from the parent; it also
    // skips flushing, hence the flushes above.
    _exit(sent ? 0 : 3);
}

#endif

} // namespace

std::string readPrintedFile(int fd) {
    std::string text;
    // The offset is shared with the child across fork and stands where its writing ended, so the
    // file is rewound first.
    if (fd < 0 || lseek(fd, 0, SEEK_SET) != 0)
        return text;
    char buffer[4096];
    // One byte more than is kept tells whether anything was cut.
    while (text.size() <= kPrintedKept) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    if (text.size() > kPrintedKept) {
        struct stat file {};
        const long long total = fstat(fd, &file) == 0 ? static_cast<long long>(file.st_size) : -1;
        text.resize(kPrintedKept);
        text += "\n[... output cut after " + std::to_string(kPrintedKept) + " bytes";
        if (total > 0)
            text += " of " + std::to_string(total);
        text += "]\n";
    }
    return text;
}

ChildResult resultOfChild(ChildResult result, const std::string& text) {
    // The length is given because the marker starts with a NUL; built from the pointer alone, the
    // string would be empty.
    const std::string marker(kExitMarker, sizeof kExitMarker - 1);
    if (text.compare(0, marker.size(), marker) == 0) {
        const std::string rest = text.substr(marker.size());
        const size_t space = rest.find(' ');
        result.status = ChildResult::EndedEarly;
        // With "3 OnDraw" left after the marker, atoi stops at the space and gives 3, and the call
        // is "OnDraw". Later spaces stay part of the call.
        result.reason = earlyExitReason(std::atoi(rest.c_str()),
                                        space != std::string::npos ? rest.substr(space + 1) : "");
    } else {
        result.status = ChildResult::Finished;
        result.output = text;
    }
    return result;
}

// Returns false and leaves the result alone when the caller did not end the child.
bool endedByCaller(ChildResult& result, const std::string& stall, bool interrupted, bool timedOut,
                   double timeoutSeconds) {
    if (!stall.empty()) {
        result.status = ChildResult::Stalled;
        result.reason = stall;
    } else if (interrupted) {
        result.status = ChildResult::Interrupted;
        result.reason = "stopped by " + signalName(stopSignal());
    } else if (timedOut) {
        char limit[32];
        // %g keeps the limit short: 30 gives "30" and 2.5 gives "2.5".
        std::snprintf(limit, sizeof limit, "%g", timeoutSeconds);
        result.status = ChildResult::TimedOut;
        result.reason = std::string("did not finish within ") + limit + " s (killed)";
    } else {
        return false;
    }
    return true;
}

std::string earlyExitMark(int status, const std::string& call) {
    return std::string(kExitMarker, sizeof kExitMarker - 1) + std::to_string(status) + " " + call;
}

#if !defined(_WIN32)
// A timeout of zero or less means no limit, and an empty stalled function is not asked. A
// non-empty text from stalled ends the child and becomes the reason.
ChildResult runInChild(const std::function<std::string()>& work, double timeoutSeconds,
                       const std::function<std::string()>& stalled) {
    using Clock = std::chrono::steady_clock;
    ChildResult result;
    const auto start = Clock::now();
    int fds[2];
    if (pipe(fds) != 0) {
        result.reason = std::string("cannot make a pipe: ") + std::strerror(errno);
        return result;
    }
    // What the child prints, kept apart from the parent's own output.
    FILE* printedFile = std::tmpfile();
    const int printedFd = printedFile != nullptr ? fileno(printedFile) : -1;
    // Unflushed text would be copied into the child by fork and written a second time from there.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        result.reason = std::string("cannot fork: ") + std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        if (printedFile != nullptr)
            std::fclose(printedFile);
        return result;
    }
    if (child == 0) {
        close(fds[0]);
        runChild(work, fds[1], printedFd, parent);
    }
    // Both sides set the group, so that it exists whichever runs first.
    setpgid(child, child);
    addChildGroup(child);
    // While the parent held this end open, the pipe could not report its end.
    close(fds[1]);
    (void)fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    std::string text;
    bool timedOut = false;
    bool interrupted = false;
    std::string stall;
    bool pipeOpen = true;
    int status = 0;
    const auto deadline = start + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(timeoutSeconds));
    for (;;) {
        // The child's exit decides, not the pipe: a grandchild may hold it open.
        const pid_t done = waitpid(child, &status, WNOHANG);
        // Tested first, so a child that has ended by itself counts as ended even if the deadline
        // has passed meanwhile.
        if (done == child)
            break;
        if (stopSignal() != 0) {
            interrupted = true;
            kill(-child, SIGKILL);
            // The child is also signalled by its own id, in case it is not in the group.
            kill(child, SIGKILL);
            break;
        }
        if (stalled) {
            // Called on each pass, many times a second, so it has to return quickly.
            stall = stalled();
            if (!stall.empty()) {
                kill(-child, SIGKILL);
                kill(child, SIGKILL);
                break;
            }
        }
        int wait = 100;
        if (timeoutSeconds > 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            // The remainder is cut to whole milliseconds: with 0.6 ms left this is 0 and the time
            // is up.
            if (left <= 0) {
                timedOut = true;
                kill(-child, SIGKILL);
                kill(child, SIGKILL);
                break;
            }
            wait = static_cast<int>(std::min<long long>(left, wait));
        }
        if (!pipeOpen) {
            // poll would return at once on a pipe at its end and the loop would spin, so it sleeps
            // instead, 10 ms at most.
            usleep(static_cast<useconds_t>(std::min(wait, 10)) * 1000);
            continue;
        }
        pollfd fd = {fds[0], POLLIN, 0};
        // The short wait bounds how late an exit is noticed when a grandchild keeps the pipe open.
        // Reading during the run also keeps a large result from blocking the child on a full pipe.
        const int ready = poll(&fd, 1, std::min(wait, 20));
        if (ready > 0)
            pipeOpen = drain(fds[0], text);
    }
    // A child killed above has not been reaped yet; one that ended by itself was reaped by the
    // waitpid in the loop.
    if (timedOut || interrupted || !stall.empty())
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    (void)drain(fds[0], text);
    // Closed after a last drain, which picks up what was written between the last poll and the
    // exit.
    close(fds[0]);
    // Whatever the child started goes with it, and orphans adopted on the
    // way are reaped.
    kill(-child, SIGKILL);
    forgetChildGroup(child);
    // This takes the status of any ended child of this process, not just of this group.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    result.printed = readPrintedFile(printedFd);
    if (printedFile != nullptr)
        std::fclose(printedFile);
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const std::string marker(kExitMarker, sizeof kExitMarker - 1);
    // Comes before the status tests, since a child killed here ended by SIGKILL and would
    // otherwise be reported as crashed.
    if (endedByCaller(result, stall, interrupted, timedOut, timeoutSeconds))
        return result;
    if (WIFSIGNALED(status)) {
        result.status = ChildResult::Crashed;
        result.reason = "crashed: " + signalName(WTERMSIG(status));
    } else if (text.compare(0, marker.size(), marker) == 0) {
        // The result is passed through, so the printed text and the seconds set above are kept.
        result = resultOfChild(std::move(result), text);
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // Status 3, for one, is a child that could not write its result to the pipe.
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
#endif

} // namespace mixhost
