#include "mixhost/Supervisor.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <set>

#include "base/FolderLock.h"
#include "move/FrameSinks.h"
#include "base/ProcessEnd.h"

namespace mixhost {

namespace {

constexpr size_t kPath = 4096;
constexpr int kSteps = 8;

struct Step {
    enum Kind { Move, MergeFrames };
    Kind kind = Move;
    char from[kPath];
    char to[kPath];
    char kept[2][kPath];
};

// The plan, in memory the child writes and the parent reads.
struct Plan {
    std::atomic<int> steps{0};
    Step step[kSteps];
};
Plan ownPlan;
Plan* plan = &ownPlan;
bool child = false;

// A stop asked for while the child is inside a plug-in call: the call may
// take this long before the child is ended. A command that stops on its
// own finishes its files within the longer time.
constexpr double kStopGraceSeconds = 2.0;
constexpr double kStopLimitSeconds = 30.0;

volatile sig_atomic_t firstSignal = 0;
volatile sig_atomic_t signalCount = 0;
// Written by the signal handler, so that the waiting parent wakes at once.
int wakeFd = -1;

void onSignal(int signal) {
    if (firstSignal == 0)
        firstSignal = signal;
    signalCount = signalCount + 1;
    if (wakeFd >= 0) {
        const char byte = 1;
        (void)!write(wakeFd, &byte, 1);
    }
}

void copyPath(char* to, const std::string& from) {
    const size_t n = std::min(from.size(), kPath - 1);
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

Step* addStep(Step::Kind kind, const std::string& from, const std::string& to) {
    const int at = plan->steps.load();
    if (at >= kSteps || from.size() >= kPath || to.size() >= kPath)
        return nullptr;
    Step& step = plan->step[at];
    step.kind = kind;
    copyPath(step.from, from);
    copyPath(step.to, to);
    step.kept[0][0] = '\0';
    step.kept[1][0] = '\0';
    plan->steps = at + 1;
    return &step;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool mergeFrames(const Step& step, bool lockFolder, std::string& error) {
    const std::string staging = step.from;
    const std::string folder = step.to;
    // One run at a time writes into the folder: the lock a child held
    // ended with it (a run in one process still holds its own).
    FolderLock lock;
    if (lockFolder && !lock.lock(folder, error)) {
        error += "; this render is kept in " + staging;
        return false;
    }
    std::set<std::string> names;
    if (DIR* dir = opendir(staging.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && name.find(".partial-") == std::string::npos)
                names.insert(name);
        }
        closedir(dir);
    }
    for (const std::string& name : names)
        if (std::rename((staging + "/" + name).c_str(), (folder + "/" + name).c_str()) != 0) {
            error = "cannot move " + staging + "/" + name + " into " + folder + ": " +
                    std::strerror(errno) + "; this render is kept in " + staging;
            return false;
        }
    // Frames of an earlier render that this one does not replace would be
    // taken for this one's; a deck's own file is never removed.
    std::vector<struct stat> kept;
    for (const char* path : step.kept) {
        struct stat info {};
        if (path[0] != '\0' && stat(path, &info) == 0)
            kept.push_back(info);
    }
    std::vector<std::string> stale;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (isFrameFileName(entry->d_name) && names.count(entry->d_name) == 0)
                stale.push_back(folder + "/" + entry->d_name);
        closedir(dir);
    }
    for (const std::string& file : stale) {
        struct stat info {};
        bool input = false;
        if (stat(file.c_str(), &info) == 0)
            for (const struct stat& deck : kept)
                input = input || sameFile(info, deck);
        if (!input)
            (void)std::remove(file.c_str());
    }
    (void)rmdir(staging.c_str());
    return true;
}

bool carryOut(bool lockFolders, std::string& error) {
    const int steps = plan->steps.load();
    for (int i = 0; i < steps && i < kSteps; ++i) {
        const Step& step = plan->step[i];
        if (step.kind == Step::MergeFrames) {
            if (!mergeFrames(step, lockFolders, error))
                return false;
        } else if (std::rename(step.from, step.to) != 0) {
            error = std::string("cannot move ") + step.from + " to " + step.to + ": " +
                    std::strerror(errno);
            return false;
        }
        forgetTemporary(step.from);
    }
    plan->steps = 0;
    return true;
}

std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string during(const std::string& call) {
    return call.empty() ? std::string(" outside the plug-in's calls") : " during " + call;
}

} // namespace

bool isSupervisedChild() {
    return child;
}

double watchdogSeconds() {
    const char* text = std::getenv("MIXHOST_WATCHDOG");
    if (text == nullptr || *text == '\0')
        return 60.0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    return end != text && value >= 0.0 ? value : 60.0;
}

void planMove(const std::string& from, const std::string& to) {
    (void)addStep(Step::Move, from, to);
}

void planMergeFrames(const std::string& staging, const std::string& folder,
                     const std::string kept[2]) {
    if (Step* step = addStep(Step::MergeFrames, staging, folder))
        for (int i = 0; i < 2; ++i)
            copyPath(step->kept[i], kept[i]);
}

bool commitPlan(std::string& error) {
    return child || carryOut(false, error);
}

std::string taggedName(const std::string& path, const std::string& tag) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        dot == (slash == std::string::npos ? 0 : slash + 1))
        return path + "." + tag;
    return path.substr(0, dot) + "." + tag + path.substr(dot);
}

int runSupervised(const std::function<int()>& command) {
    // In the process that runs the plug-in, which is this one or its child.
    restoreStateAfterCalls(true);
    const char* off = std::getenv("MIXHOST_NO_SUPERVISOR");
    if (off != nullptr && *off != '\0')
        return command();
    void* memory =
        mmap(nullptr, sizeof(Plan), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return command();
    plan = new (memory) Plan;
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        plan = &ownPlan;
        return command();
    }
    if (pid == 0) {
        (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(1);
        child = true;
        beSupervised();
        setContextProbe(currentGlContext);
        const int status = command();
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        declareStatus(status);
        return status;
    }

    // The parent waits on the child's end (a pidfd) and on its own signals,
    // waking at least every 100 ms for the watchdog; without a pidfd it
    // looks every 10 ms.
    const int childFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    int wake[2] = {-1, -1};
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0)
        wakeFd = wake[1];
    // The parent: its own signal handling from here on, whatever the child's.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    using Clock = std::chrono::steady_clock;
    // Time the parent watched, in steps of at most a quarter second: a run
    // stopped by job control (Ctrl-Z) and resumed later has not hung.
    double watched = 0.0;
    Clock::time_point tick = Clock::now();
    auto elapsed = [&watched](double since) { return watched - since; };
    const double watchdog = watchdogSeconds();
    unsigned calls = pluginCallsStarted();
    double callStart = 0.0;
    double stopAt = 0.0;
    int signalsSeen = 0;
    int status = 0;
    std::string killedFor; // why the parent ended the child, "" when it did not
    std::string killedCall;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
            break;
        const Clock::time_point now = Clock::now();
        watched += std::min(std::chrono::duration<double>(now - tick).count(), 0.25);
        tick = now;
        const std::string call = pluginCallUnderWay();
        if (pluginCallsStarted() != calls) {
            calls = pluginCallsStarted();
            callStart = watched;
        }
        const int signals = signalCount;
        if (signals > signalsSeen) {
            if (signalsSeen == 0) {
                requestStop(firstSignal);
                stopAt = watched;
            }
            signalsSeen = signals;
            // A second signal, or a command that does not stop on its own.
            if (signals > 1 || !acceptsStopRequests())
                killedFor = "stop";
        }
        if (killedFor.empty() && signalsSeen > 0) {
            const double since = std::max(callStart, stopAt);
            if ((!call.empty() && elapsed(since) > kStopGraceSeconds) ||
                elapsed(stopAt) > kStopLimitSeconds)
                killedFor = "stop";
        }
        if (killedFor.empty() && watchdog > 0.0 && !call.empty() && elapsed(callStart) > watchdog)
            killedFor = "watchdog";
        if (!killedFor.empty()) {
            killedCall = call;
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        if (childFd >= 0) {
            pollfd fds[2] = {{childFd, POLLIN, 0}, {wake[0], POLLIN, 0}};
            (void)poll(fds, wake[0] >= 0 ? 2 : 1, 100);
            char drained[16];
            while (wake[0] >= 0 && read(wake[0], drained, sizeof drained) > 0) {
            }
        } else {
            (void)poll(nullptr, 0, 10);
        }
    }
    if (childFd >= 0)
        close(childFd);

    // Whatever the child left running (a plug-in's own children, adopted
    // here) goes before anything is moved into place.
    killChildren();
    const int declared = declaredStatus();
    const std::string call = killedFor.empty() ? pluginCallUnderWay() : killedCall;
    const int stopped = signalsSeen > 0 ? firstSignal : 0;
    int result = 1;
    // "mixhost: B: ..." when the command names which plug-in ran.
    const std::string label = runLabel();
    const std::string who = "mixhost: " + (label.empty() ? std::string() : label + ": ");
    std::fflush(stdout);
    if (killedFor.empty() && WIFEXITED(status) && WEXITSTATUS(status) == declared) {
        // The child ended as it said it would: its plan is carried out.
        result = declared;
        std::string error;
        if (!carryOut(true, error)) {
            std::fprintf(stderr, "mixhost: %s\n", error.c_str());
            result = 1;
        }
    } else if (killedFor == "watchdog") {
        std::fprintf(stderr,
                     "%sthe plug-in did not return from %s within %s s "
                     "(MIXHOST_WATCHDOG); its process was ended and its unfinished files "
                     "removed\n",
                     who.c_str(), call.c_str(), seconds(watchdog).c_str());
    } else if (stopped != 0) {
        std::fprintf(stderr, "%s%s by %s%s; temporary files removed\n", who.c_str(),
                     stopped == SIGINT ? "interrupted" : "terminated", signalName(stopped).c_str(),
                     call.empty()
                         ? ""
                         : ("; the plug-in was in " + call + ", so its process was ended").c_str());
        result = 128 + stopped;
    } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE && call.empty()) {
        // Its reader went away (`mixhost info | head -1`): the usual quiet end.
        result = 128 + SIGPIPE;
    } else if (WIFSIGNALED(status)) {
        std::fprintf(stderr,
                     "%sthe process running the plug-in was ended by %s%s; its unfinished "
                     "files were removed\n",
                     who.c_str(), signalName(WTERMSIG(status)).c_str(), during(call).c_str());
    } else {
        std::fprintf(stderr,
                     "%sthe plug-in ended the process with status %d%s; its unfinished "
                     "files were removed\n",
                     who.c_str(), WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                     during(call).c_str());
    }
    std::fflush(stderr);
    removeTemporaries();
    forgetTemporaries();
    return result;
}

} // namespace mixhost
