#include "base/ProcessEnd.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace mixhost {

namespace {

// --- temporaries and child groups: fixed tables a signal handler can read --

constexpr int kSlots = 64;
constexpr size_t kPathSize = 4096;

struct Temporary {
    std::atomic<bool> used{false};
    bool folder = false;
    char path[kPathSize];
};

// What a supervising parent and the child it watches both see: the child's
// temporaries, the call under way, the stop request and the status the
// child says it ends with. Memory shared across fork(), made once by
// guardProcess(); the process's own until then.
struct Shared {
    Temporary temporaries[kSlots];
    char call[256];
    std::atomic<unsigned> calls{0};
    std::atomic<int> stopRequest{0};
    std::atomic<bool> acceptsStop{false};
    std::atomic<int> declaredStatus{-1};
    char label[32];
};
Shared ownShared;
Shared* shared = &ownShared;

std::atomic<pid_t> childGroups[kSlots];

volatile sig_atomic_t stopSignal_ = 0;
std::atomic<bool> hostExiting{false};
std::atomic<bool> quietStop{false};
pid_t guardedProcess = 0;

// The working folder and file-creation mask the process started with, put
// back after every plug-in call.
bool stateSaved = false;
bool restoreAfterCalls = false;
int startFolder = -1;
mode_t startMask = 022;

// --- the plug-in call under way --------------------------------------------

char* callBuffer = ownShared.call;
size_t callSize = sizeof ownShared.call;

void writeCall(const char* text) {
    if (callBuffer == nullptr || callSize == 0)
        return;
    const size_t n = std::min(std::strlen(text), callSize - 1);
    std::memcpy(callBuffer, text, n);
    callBuffer[n] = '\0';
}

// Removes a folder the host made and everything in it, with calls a signal
// handler may make.
void removeFolder(const char* path) {
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        alignas(8) char entries[4096];
        for (;;) {
            const long n = syscall(SYS_getdents64, fd, entries, sizeof entries);
            if (n <= 0)
                break;
            for (long at = 0; at < n;) {
                struct Entry {
                    ino64_t inode;
                    off64_t offset;
                    unsigned short length;
                    unsigned char type;
                    char name[1];
                };
                const Entry* entry = reinterpret_cast<const Entry*>(entries + at);
                const char* name = entry->name;
                if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
                    (void)unlinkat(fd, name, 0);
                at += entry->length;
            }
        }
        close(fd);
    }
    (void)rmdir(path);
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
    // A supervised child leaves the decision to its supervisor, which also
    // got the signal.
    if (quietStop.load() || (shared->acceptsStop.load() && stopSignal_ == 0)) {
        if (stopSignal_ == 0)
            stopSignal_ = signal;
        return;
    }
    stopSignal_ = signal;
    shared->declaredStatus = 128 + signal;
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
    shared->declaredStatus = 1;
    _exit(1);
}

} // namespace

void guardProcess() {
    guardedProcess = getpid();
    // Shared with the children forked from here on, so that a supervisor
    // sees what its child was doing and writing.
    void* memory =
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory != MAP_FAILED) {
        shared = new (memory) Shared;
        if (callBuffer == ownShared.call) {
            callBuffer = shared->call;
            callSize = sizeof shared->call;
        }
    }
    startFolder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    startMask = umask(022);
    umask(startMask);
    stateSaved = true;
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
    shared->acceptsStop = accept;
}

bool acceptsStopRequests() {
    return shared->acceptsStop.load();
}

int stopSignal() {
    const int requested = shared->stopRequest.load();
    return requested != 0 ? requested : stopSignal_;
}

int stopStatus() {
    return 128 + stopSignal();
}

void requestStop(int signal) {
    shared->stopRequest = signal;
}

void beSupervised() {
    guardedProcess = getpid();
    quietStop = true;
    shared->declaredStatus = -1;
}

void declareStatus(int status) {
    shared->declaredStatus = status;
}

int declaredStatus() {
    return shared->declaredStatus.load();
}

void setRunLabel(const char* label) {
    const size_t n = std::min(std::strlen(label), sizeof shared->label - 1);
    std::memcpy(shared->label, label, n);
    shared->label[n] = '\0';
}

std::string runLabel() {
    return std::string(shared->label, strnlen(shared->label, sizeof shared->label));
}

unsigned pluginCallsStarted() {
    return shared->calls.load();
}

mode_t startUmask() {
    if (stateSaved)
        return startMask;
    const mode_t mask = umask(022);
    umask(mask);
    return mask;
}

void restoreStateAfterCalls(bool restore) {
    restoreAfterCalls = restore;
}

void restoreProcessState() {
    if (!stateSaved)
        return;
    if (startFolder >= 0)
        (void)fchdir(startFolder);
    umask(startMask);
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

namespace {

void addSlot(const std::string& path, bool folder) {
    if (path.size() >= kPathSize)
        return;
    for (Temporary& slot : shared->temporaries) {
        bool expected = false;
        if (slot.used.load() || !slot.used.compare_exchange_strong(expected, true))
            continue;
        slot.folder = folder;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        return;
    }
}

} // namespace

void addTemporary(const std::string& path) {
    addSlot(path, false);
}

void addTemporaryFolder(const std::string& path) {
    addSlot(path, true);
}

void forgetTemporary(const std::string& path) {
    if (path.empty())
        return;
    for (Temporary& slot : shared->temporaries)
        if (slot.used.load() && path == slot.path) {
            slot.path[0] = '\0';
            slot.used = false;
            return;
        }
}

void removeTemporaries() {
    // Files first: a temporary file may be inside a temporary folder.
    for (Temporary& slot : shared->temporaries)
        if (slot.used.load() && slot.path[0] != '\0' && !slot.folder)
            (void)unlink(slot.path);
    for (Temporary& slot : shared->temporaries)
        if (slot.used.load() && slot.path[0] != '\0' && slot.folder)
            removeFolder(slot.path);
}

void forgetTemporaries() {
    for (Temporary& slot : shared->temporaries) {
        slot.path[0] = '\0';
        slot.used = false;
    }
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

namespace {

ContextProbe contextProbe = nullptr;

} // namespace

PluginCall::PluginCall(const char* what) {
    writeCall(what);
    shared->calls.fetch_add(1);
    context_ = contextProbe != nullptr ? contextProbe() : nullptr;
}

PluginCall::PluginCall(const char* function, float argument) {
    char text[96];
    std::snprintf(text, sizeof text, "%s(%.9g)", function, static_cast<double>(argument));
    writeCall(text);
    shared->calls.fetch_add(1);
    context_ = contextProbe != nullptr ? contextProbe() : nullptr;
}

PluginCall::~PluginCall() {
    // What the plug-in may have changed for the whole process goes back, so
    // that relative paths and new files' modes stay the user's.
    if (restoreAfterCalls)
        restoreProcessState();
    if (contextProbe != nullptr) {
        const void* now = contextProbe();
        if (now != context_) {
            // The call is still noted: the message names it.
            char text[512];
            std::snprintf(text, sizeof text,
                          "mixhost: the plug-in left %s current after %s; the host cannot go on "
                          "drawing\n",
                          now == nullptr ? "no OpenGL context" : "another OpenGL context",
                          callBuffer != nullptr && callBuffer[0] != '\0' ? callBuffer : "a call");
            std::fflush(stdout);
            writeError(text);
            endAtOnce();
            killChildren();
            hostExiting = true;
            shared->declaredStatus = 1;
            _exit(1);
        }
    }
    writeCall("");
}

void setContextProbe(ContextProbe probe) {
    contextProbe = probe;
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
    callBuffer = buffer != nullptr ? buffer : shared->call;
    callSize = buffer != nullptr ? size : sizeof shared->call;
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
