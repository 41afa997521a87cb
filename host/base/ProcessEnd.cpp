#include "base/ProcessEnd.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mixhost {

namespace {

// --- temporaries and child groups: fixed tables a signal handler can read --

constexpr int kSlots = 64;
constexpr size_t kPathSize = 4096;

struct Temporary {
    std::atomic<bool> used{false};
    char path[kPathSize];
};
Temporary temporaries[kSlots];
std::atomic<pid_t> childGroups[kSlots];

volatile sig_atomic_t stopSignal_ = 0;
std::atomic<bool> acceptStop{false};
std::atomic<bool> hostExiting{false};
pid_t guardedProcess = 0;

// --- the plug-in call under way --------------------------------------------

char ownCallBuffer[256];
char* callBuffer = ownCallBuffer;
size_t callSize = sizeof ownCallBuffer;

void writeCall(const char* text) {
    if (callBuffer == nullptr || callSize == 0)
        return;
    const size_t n = std::min(std::strlen(text), callSize - 1);
    std::memcpy(callBuffer, text, n);
    callBuffer[n] = '\0';
}

EarlyExitHandler& earlyExitHandler() {
    static EarlyExitHandler* handler = new EarlyExitHandler; // never destroyed: used at exit
    return *handler;
}

// The host's own end on a signal or a plug-in's exit(): what is half-written
// goes, the children go.
void endAtOnce() {
    removeTemporaries();
    killChildGroups();
}

void writeError(const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = write(STDERR_FILENO, text, left);
        if (n <= 0)
            return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

void onStopSignal(int signal) {
    if (acceptStop.load() && stopSignal_ == 0) {
        stopSignal_ = signal;
        return;
    }
    stopSignal_ = signal;
    endAtOnce();
    writeError(signal == SIGINT ? "mixhost: interrupted (SIGINT)"
                                : "mixhost: terminated (SIGTERM)");
    // The plug-in call it came in, when one was under way.
    if (callBuffer != nullptr && callBuffer[0] != '\0') {
        writeError(" during ");
        writeError(callBuffer);
    }
    writeError("; temporary files removed\n");
    _exit(128 + signal);
}

void atProcessEnd(int status, void*) {
    // Only the guarded process itself: a plug-in's forked child that calls
    // exit() must not touch the host's files.
    if (hostExiting.load() || getpid() != guardedProcess)
        return;
    const std::string call = pluginCallUnderWay();
    EarlyExitHandler& handler = earlyExitHandler();
    if (handler)
        handler(status, call);
    std::fflush(stdout);
    std::fprintf(stderr, "mixhost: %s\n", earlyExitReason(status, call).c_str());
    std::fflush(stderr);
    endAtOnce();
    killChildren();
    _exit(1);
}

} // namespace

void guardProcess() {
    guardedProcess = getpid();
    signal(SIGXFSZ, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    (void)prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    (void)on_exit(atProcessEnd, nullptr);
}

void hostExits() {
    killChildren();
    hostExiting = true;
}

void acceptStopRequests(bool accept) {
    acceptStop = accept;
}

int stopSignal() {
    return stopSignal_;
}

int stopStatus() {
    return 128 + stopSignal_;
}

std::string signalName(int signal) {
    const char* abbreviation = sigabbrev_np(signal);
    const char* description = strsignal(signal);
    std::string name = abbreviation != nullptr ? std::string("SIG") + abbreviation
                                               : "signal " + std::to_string(signal);
    if (description != nullptr)
        name += std::string(" (") + description + ")";
    return name;
}

void addTemporary(const std::string& path) {
    if (path.size() >= kPathSize)
        return;
    for (Temporary& slot : temporaries) {
        bool expected = false;
        if (slot.used.load() || !slot.used.compare_exchange_strong(expected, true))
            continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        return;
    }
}

void forgetTemporary(const std::string& path) {
    if (path.empty())
        return;
    for (Temporary& slot : temporaries)
        if (slot.used.load() && path == slot.path) {
            slot.path[0] = '\0';
            slot.used = false;
            return;
        }
}

void removeTemporaries() {
    for (Temporary& slot : temporaries)
        if (slot.used.load() && slot.path[0] != '\0')
            (void)unlink(slot.path);
}

void addChildGroup(pid_t group) {
    for (std::atomic<pid_t>& slot : childGroups) {
        pid_t expected = 0;
        if (slot.compare_exchange_strong(expected, group))
            return;
    }
}

void forgetChildGroup(pid_t group) {
    for (std::atomic<pid_t>& slot : childGroups) {
        pid_t expected = group;
        if (slot.compare_exchange_strong(expected, 0))
            return;
    }
}

void killChildGroups() {
    for (std::atomic<pid_t>& slot : childGroups) {
        const pid_t group = slot.load();
        if (group > 0)
            (void)kill(-group, SIGKILL);
    }
}

void killChildren() {
    // Children of every thread, the adopted orphans among them, until none
    // is left: an orphan of a killed child is adopted a moment later.
    for (int round = 0; round < 50; ++round) {
        bool any = false;
        if (DIR* tasks = opendir("/proc/self/task")) {
            while (const dirent* task = readdir(tasks)) {
                if (task->d_name[0] == '.')
                    continue;
                char path[320];
                std::snprintf(path, sizeof path, "/proc/self/task/%s/children", task->d_name);
                const int fd = open(path, O_RDONLY);
                if (fd < 0)
                    continue;
                char text[4096];
                const ssize_t n = read(fd, text, sizeof text - 1);
                close(fd);
                if (n <= 0)
                    continue;
                text[n] = '\0';
                for (char* word = std::strtok(text, " \n"); word != nullptr;
                     word = std::strtok(nullptr, " \n")) {
                    const pid_t child = static_cast<pid_t>(std::atol(word));
                    if (child > 0 && kill(child, SIGKILL) == 0)
                        any = true;
                }
            }
            closedir(tasks);
        }
        while (waitpid(-1, nullptr, WNOHANG) > 0)
            any = true;
        if (!any)
            return;
        usleep(2000);
    }
}

PluginCall::PluginCall(const char* what) {
    writeCall(what);
}

PluginCall::PluginCall(const char* function, float argument) {
    char text[96];
    std::snprintf(text, sizeof text, "%s(%.9g)", function, static_cast<double>(argument));
    writeCall(text);
}

PluginCall::~PluginCall() {
    writeCall("");
}

void notePluginCall(const std::string& what) {
    writeCall(what.c_str());
}

std::string pluginCallUnderWay() {
    if (callBuffer == nullptr)
        return std::string();
    return std::string(callBuffer, strnlen(callBuffer, callSize));
}

void setPluginCallBuffer(char* buffer, size_t size) {
    callBuffer = buffer != nullptr ? buffer : ownCallBuffer;
    callSize = buffer != nullptr ? size : sizeof ownCallBuffer;
    writeCall("");
}

void setEarlyExitHandler(EarlyExitHandler handler) {
    // The handler is this process's: a child that sets its own is guarded
    // as itself.
    guardedProcess = getpid();
    earlyExitHandler() = std::move(handler);
}

std::string earlyExitReason(int status, const std::string& call) {
    return "the plug-in ended the process with exit(" + std::to_string(status) + ")" +
           (call.empty() ? std::string(" outside the host's calls of it") : " during " + call);
}

} // namespace mixhost
