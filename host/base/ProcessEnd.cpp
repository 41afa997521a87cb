#include "base/ProcessEnd.h"

#if defined(_WIN32)
#include "base/LeanWindows.h"

#include <direct.h>
#include <io.h>
#include <process.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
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

std::atomic<ChildGroup> childGroups[kSlots];

volatile sig_atomic_t stopSignal_ = 0;
std::atomic<bool> hostExiting{false};
std::atomic<bool> quietStop{false};
int guardedProcess = 0;

// The working folder and file-creation mask the process started with, put
// back after every plug-in call.
bool stateSaved = false;
bool restoreAfterCalls = false;
#if defined(_WIN32)
char startFolder[MAX_PATH + 1] = "";
#else
int startFolder = -1;
#endif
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

#if defined(_WIN32)
// A UTF-8 path in Windows' UTF-16, into a buffer of kPathSize characters.
bool widen(const char* path, wchar_t* wide) {
    return MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, static_cast<int>(kPathSize)) > 0;
}

void removeFile(const char* path) {
    static wchar_t wide[kPathSize];
    if (widen(path, wide))
        (void)DeleteFileW(wide);
}

// Removes a folder the host made and everything in it.
void removeFolder(const char* path) {
    static wchar_t folder[kPathSize];
    static wchar_t file[kPathSize + MAX_PATH + 2];
    if (!widen(path, folder))
        return;
    const size_t length = wcslen(folder);
    if (length + 3 > kPathSize)
        return;
    wcscpy(file, folder);
    wcscat(file, L"\\*");
    WIN32_FIND_DATAW entry;
    const HANDLE found = FindFirstFileW(file, &entry);
    if (found != INVALID_HANDLE_VALUE) {
        do {
            if (wcscmp(entry.cFileName, L".") == 0 || wcscmp(entry.cFileName, L"..") == 0)
                continue;
            wcscpy(file, folder);
            wcscat(file, L"\\");
            wcscat(file, entry.cFileName);
            (void)DeleteFileW(file);
        } while (FindNextFileW(found, &entry));
        FindClose(found);
    }
    (void)RemoveDirectoryW(folder);
}
#else
void removeFile(const char* path) {
    (void)unlink(path);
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
#endif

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

#if defined(_WIN32)
// Ctrl+C (SIGINT) or Ctrl+Break and the console's closing (SIGTERM), on a
// thread of Windows' own.
BOOL WINAPI onConsoleEvent(DWORD event) {
    const int signal = event == CTRL_C_EVENT ? SIGINT : SIGTERM;
    if (quietStop.load() || (shared->acceptsStop.load() && stopSignal_ == 0)) {
        if (stopSignal_ == 0)
            stopSignal_ = signal;
        return TRUE;
    }
    stopSignal_ = signal;
    shared->declaredStatus = 128 + signal;
    hostExiting = true;
    endAtOnce();
    writeError(signal == SIGINT ? "mixhost: interrupted (Ctrl+C)" : "mixhost: terminated");
    if (callBuffer != nullptr && callBuffer[0] != '\0') {
        writeError(" during ");
        writeError(callBuffer);
    }
    writeError("; temporary files removed\n");
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(128 + signal));
    return TRUE;
}

// exit() from anything but the host: the status is not known here.
void atProcessEnd() {
    if (hostExiting.load())
        return;
    const std::string call = pluginCallUnderWay();
    EarlyExitHandler& handler = earlyExitHandler();
    if (handler)
        handler(-1, call);
    std::fflush(stdout);
    std::fprintf(stderr, "mixhost: %s\n", earlyExitReason(-1, call).c_str());
    std::fflush(stderr);
    endAtOnce();
    shared->declaredStatus = 1;
    TerminateProcess(GetCurrentProcess(), 1);
}

// A crash (an exception nothing handled): named with the call it came in,
// instead of Windows' report, which would wait for a user.
LONG WINAPI onCrash(EXCEPTION_POINTERS* exception) {
    const DWORD code = exception->ExceptionRecord->ExceptionCode;
    char text[512];
    std::snprintf(text, sizeof text, "mixhost: the plug-in crashed: %s%s%s\n",
                  exceptionName(code).c_str(),
                  callBuffer != nullptr && callBuffer[0] != '\0' ? " during " : "",
                  callBuffer != nullptr ? callBuffer : "");
    std::fflush(stdout);
    writeError(text);
    hostExiting = true;
    endAtOnce();
    TerminateProcess(GetCurrentProcess(), code);
    return EXCEPTION_EXECUTE_HANDLER;
}

#else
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

#endif

} // namespace

#if defined(_WIN32)
void guardProcess() {
    guardedProcess = _getpid();
    if (_getcwd(startFolder, sizeof startFolder) == nullptr)
        startFolder[0] = '\0';
    startMask = static_cast<mode_t>(_umask(022));
    _umask(startMask);
    stateSaved = true;
    // No dialog for a crash or a missing drive: the host reports them.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(onCrash);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    std::atexit(atProcessEnd);
}

#else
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

#endif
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
#if defined(_WIN32)
    const mode_t mask = static_cast<mode_t>(_umask(022));
    _umask(mask);
#else
    const mode_t mask = umask(022);
    umask(mask);
#endif
    return mask;
}

void restoreStateAfterCalls(bool restore) {
    restoreAfterCalls = restore;
}

void restoreProcessState() {
    if (!stateSaved)
        return;
#if defined(_WIN32)
    if (startFolder[0] != '\0')
        (void)_chdir(startFolder);
    _umask(startMask);
#else
    if (startFolder >= 0)
        (void)fchdir(startFolder);
    umask(startMask);
#endif
}

#if defined(_WIN32)
std::string signalName(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT (Interrupt)";
    case SIGTERM:
        return "SIGTERM (Terminated)";
    case SIGSEGV:
        return "SIGSEGV (Segmentation fault)";
    case SIGABRT:
        return "SIGABRT (Aborted)";
    case SIGFPE:
        return "SIGFPE (Floating point exception)";
    case SIGILL:
        return "SIGILL (Illegal instruction)";
    default:
        return "signal " + std::to_string(signal);
    }
}

std::string exceptionName(unsigned long code) {
    struct Known {
        unsigned long code;
        const char* name;
    };
    static const Known kKnown[] = {
        {EXCEPTION_ACCESS_VIOLATION, "access violation"},
        {EXCEPTION_STACK_OVERFLOW, "stack overflow"},
        {EXCEPTION_ILLEGAL_INSTRUCTION, "illegal instruction"},
        {EXCEPTION_INT_DIVIDE_BY_ZERO, "integer division by zero"},
        {EXCEPTION_PRIV_INSTRUCTION, "privileged instruction"},
        {EXCEPTION_IN_PAGE_ERROR, "in-page error"},
        {EXCEPTION_DATATYPE_MISALIGNMENT, "misaligned data"},
        {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, "array bounds exceeded"},
        {EXCEPTION_BREAKPOINT, "breakpoint"},
        {0xC0000409UL, "stack buffer overrun (fast fail)"},
        {0x40000015UL, "abort()"},
    };
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", code);
    for (const Known& known : kKnown)
        if (known.code == code)
            return std::string(known.name) + " (" + hex + ")";
    return std::string("exception ") + hex;
}
#else
std::string signalName(int signal) {
    const char* abbreviation = sigabbrev_np(signal);
    const char* description = strsignal(signal);
    std::string name = abbreviation != nullptr ? std::string("SIG") + abbreviation
                                               : "signal " + std::to_string(signal);
    if (description != nullptr)
        name += std::string(" (") + description + ")";
    return name;
}
#endif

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
            removeFile(slot.path);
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

void addChildGroup(ChildGroup group) {
    for (std::atomic<ChildGroup>& slot : childGroups) {
        ChildGroup expected{};
        if (slot.compare_exchange_strong(expected, group))
            return;
    }
}

void forgetChildGroup(ChildGroup group) {
    for (std::atomic<ChildGroup>& slot : childGroups) {
        ChildGroup expected = group;
        if (slot.compare_exchange_strong(expected, ChildGroup{}))
            return;
    }
}

void killChildGroups() {
    for (std::atomic<ChildGroup>& slot : childGroups) {
        const ChildGroup group = slot.load();
#if defined(_WIN32)
        if (group != nullptr)
            (void)TerminateJobObject(group, 1);
#else
        if (group > 0)
            (void)kill(-group, SIGKILL);
#endif
    }
}

#if defined(_WIN32)
void killChildren() {
    // Every child is started in a job of its own: ending the jobs ends them
    // and whatever they started.
    killChildGroups();
}
#else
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
#endif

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
#if defined(_WIN32)
    guardedProcess = _getpid();
#else
    guardedProcess = getpid();
#endif
    earlyExitHandler() = std::move(handler);
}

std::string earlyExitReason(int status, const std::string& call) {
    // A status below 0: not known (Windows tells an exit handler none).
    return "the plug-in ended the process with exit(" +
           (status >= 0 ? std::to_string(status) : std::string()) + ")" +
           (call.empty() ? std::string(" outside the host's calls of it") : " during " + call);
}

} // namespace mixhost
