// How a mixhost process ends, whoever ends it: the plug-in calling exit()
// inside one of its calls, SIGINT or SIGTERM, or a write past the file-size
// limit. The host notes the plug-in call under way, keeps a list of the
// temporary files it is writing and of the child process groups it started,
// and on an early end removes the one and kills the other, so that nothing
// is left half-written under a final name and no child outlives the run.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

namespace mixhost {

// Called once by main: SIGXFSZ ignored (a write past the limit fails with
// EFBIG and is reported), SIGINT and SIGTERM caught, an exit() that is not
// the host's own caught, and this process made the reaper of its orphaned
// descendants so that none of a plug-in's children escape it.
void guardProcess();
// main is about to return: the exit that follows is the host's own. Kills
// every child still alive first.
void hostExits();

// SIGINT and SIGTERM. A command that stops on its own between frames (it
// polls stopSignal()) says so with acceptStopRequests(); then the first
// signal only asks it to stop, and a second one ends the process at once.
// Otherwise the first signal ends it at once: temporaries removed, child
// groups killed, status 128 + the signal.
void acceptStopRequests(bool accept);
bool acceptsStopRequests();
// The signal that asked the process to stop, 0 when none did: its own, or
// the one its supervisor passed on with requestStop().
int stopSignal();
void requestStop(int signal);
// 128 + stopSignal(), the usual status of a process ended by it.
int stopStatus();
// "SIGSEGV (Segmentation fault)".
std::string signalName(int signal);
#if defined(_WIN32)
// What ended a process that crashed on Windows, from its exception code (its
// exit status): "access violation (0xC0000005)".
std::string exceptionName(unsigned long code);
#endif

// Files being written under a temporary name; removed on an early end.
// Async-signal-safe removal; room for a few dozen at a time.
// The tables live in memory shared with the children forked after
// guardProcess(), so that a supervisor can remove what its child left.
void addTemporary(const std::string& path);
// A folder the host made for its own files: removed with what is in it.
void addTemporaryFolder(const std::string& path);
void forgetTemporary(const std::string& path);
void removeTemporaries();
// Empties the table without removing anything.
void forgetTemporaries();

// Process groups of children the host started; each killed (SIGKILL) on an
// early end. On Windows a child's group is the job object that holds it and
// what it starts (a HANDLE), ended whole.
#if defined(_WIN32)
using ChildGroup = void*;
#else
using ChildGroup = pid_t;
#endif
void addChildGroup(ChildGroup group);
void forgetChildGroup(ChildGroup group);
void killChildGroups();
// Kills (SIGKILL) and reaps every child of this process, the orphans it
// adopted among them.
void killChildren();

// --- a process run by a supervisor (Supervisor.h) -------------------------

// Called in the child: its signals only ask it to stop, the supervisor
// decides the rest.
void beSupervised();
// The status the process is about to end with, said before it ends, so that
// a supervisor can tell the host's own end from the plug-in's; -1: none yet.
void declareStatus(int status);
int declaredStatus();
// Which of several plug-ins a command runs is under way ("B" in compare),
// for the supervisor's messages; "" for none.
void setRunLabel(const char* label);
std::string runLabel();
// How many plug-in calls have started: a supervisor's watchdog sees a call
// that does not end.
unsigned pluginCallsStarted();

// The file-creation mask the process started with, whatever a plug-in set.
mode_t startUmask();
// Puts back the working folder and file-creation mask the process started
// with; after every plug-in call once restoreStateAfterCalls(true) was said
// (the commands that run a plug-in; the validator names such a change
// first, and puts it back itself).
void restoreProcessState();
void restoreStateAfterCalls(bool restore);

// Reads the OpenGL context current on the calling thread. When one is set,
// every plug-in call must leave current the context it found: one that
// leaves another (or none) ends the process with a message naming the call,
// status 1. None by default.
using ContextProbe = void* (*)();
void setContextProbe(ContextProbe probe);

// The plug-in call under way ("OnDraw(0.5)"), noted while it runs so that
// an exit() or a crash inside it can be placed. No allocation.
class PluginCall {
public:
    explicit PluginCall(const char* what);
    // "OnDraw(<position>)".
    PluginCall(const char* function, float argument);
    ~PluginCall();
    PluginCall(const PluginCall&) = delete;
    PluginCall& operator=(const PluginCall&) = delete;

private:
    void* context_ = nullptr; // current when the call began
};
// Notes `what` as the call under way until the next note ("" for none).
void notePluginCall(const std::string& what);
std::string pluginCallUnderWay();
// Where the note is kept: memory shared with a child, so that the parent
// can read what the child was doing when it died; null: the process's own.
void setPluginCallBuffer(char* buffer, size_t size);

// What happens when the process is ended by exit() from anything but the
// host (a plug-in): `handler` gets the exit status and the call under way
// ("" when none) and must end the process with _exit. Without a handler
// the host says so on standard error, removes its temporaries, kills its
// child groups and ends with status 1. The process that sets a handler is
// the one guarded from then on (a forked child sets its own).
using EarlyExitHandler = std::function<void(int status, const std::string& call)>;
void setEarlyExitHandler(EarlyExitHandler handler);
// "the plug-in ended the process with exit(0) during OnDraw(0.5)".
std::string earlyExitReason(int status, const std::string& call);

} // namespace mixhost
