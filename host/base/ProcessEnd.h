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
// The signal that asked the process to stop, 0 when none did.
int stopSignal();
// 128 + stopSignal(), the usual status of a process ended by it.
int stopStatus();
// "SIGSEGV (Segmentation fault)".
std::string signalName(int signal);

// Files being written under a temporary name; removed on an early end.
// Async-signal-safe removal; room for a few dozen at a time.
void addTemporary(const std::string& path);
void forgetTemporary(const std::string& path);
void removeTemporaries();

// Process groups of children the host started; each killed (SIGKILL) on an
// early end.
void addChildGroup(pid_t group);
void forgetChildGroup(pid_t group);
void killChildGroups();
// Kills (SIGKILL) and reaps every child of this process, the orphans it
// adopted among them.
void killChildren();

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
