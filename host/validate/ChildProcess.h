// Runs a piece of work in a child process with a time limit, so that a crash
// or a hang in plug-in code becomes a result instead of the end of the
// caller. The child is a fork of the caller: it sees everything the caller
// has, and hands back one text through a pipe. It runs in a process group
// of its own, which is killed when the child is done, when its time runs
// out and when the caller ends, so that nothing it started outlives it; and
// it dies with the caller (PR_SET_PDEATHSIG). What it prints goes to a file
// of its own, handed back apart from its result.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/ProcessEnd.h"

namespace mixhost {

struct ChildResult {
    enum Status {
        Finished,    // the work returned and the child exited with status 0
        Crashed,     // the child was ended by a signal
        TimedOut,    // the time limit ran out; the child was killed
        NoResult,    // the child exited otherwise, or could not send its text
        EndedEarly,  // code in the child called exit() before the work returned
        Interrupted, // the caller was asked to stop (SIGINT, SIGTERM); the child was killed
        Stalled,     // the caller's watch said the child is stuck; the child was killed
        CannotStart, // no pipe or no fork
    };
    Status status = CannotStart;
    std::string output;  // what the work returned (Finished only)
    std::string reason;  // for any other status: "crashed: SIGSEGV (Segmentation fault)", ...
    std::string printed; // what the child wrote to its standard output and error
    double seconds = 0.0;

    bool finished() const { return status == Finished; }
};

#if defined(_WIN32)
// Windows has no fork: the child is this program started again, with
// `arguments` after its name and `input` in a file it is told of, and it
// hands back its text through another file. It runs in a job object of its
// own, ended when the child is done, when its time runs out and when the
// caller ends (the job is closed with it), so that nothing it started
// outlives it. Statuses and the other arguments as below.
struct ChildCommand {
    std::vector<std::string> arguments;
    std::string input;
};
ChildResult runInChild(const ChildCommand& command, double timeoutSeconds,
                       const std::function<std::string()>& stalled = nullptr);

// In a child started by runInChild: the input it was given, from the
// arguments "--child-input FILE"; and its answer, to "--child-result FILE".
// An exit() in plug-in code answers with the exit's mark instead.
bool readChildInput(const std::string& path, std::string& input);
bool answerChild(const std::string& path, const std::string& text);
// Makes an exit() from plug-in code answer `resultPath` with its mark.
void answerEarlyExitTo(const std::string& resultPath);
#else
// Forks, runs `work` in the child and sends back what it returns; the child
// then leaves with _exit, so none of the parent's objects are destroyed
// twice. `timeoutSeconds` <= 0 waits for ever. Standard output and error are
// flushed before the fork so that nothing is printed twice. The child is
// judged when it exits, whoever else holds its pipe open.
// `stalled`, when given, is asked while the child runs (about every 20 ms):
// a non-empty answer kills the child and becomes the reason (Stalled).
ChildResult runInChild(const std::function<std::string()>& work, double timeoutSeconds,
                       const std::function<std::string()>& stalled = nullptr);
#endif

// What a child hands back when code in it called exit(): a mark no result
// starts with, the status and the call under way.
std::string earlyExitMark(int status, const std::string& call);
// A child that exited by itself with status 0 and handed back `text`:
// Finished with it as the output, or EndedEarly for an exit's mark.
ChildResult resultOfChild(ChildResult result, const std::string& text);

// Sets the status and reason of a child that the caller ended: its watch
// found it stuck (`stall`, the reason), a stop was asked for, or its time
// ran out. False, and `result` untouched, when none of them happened.
bool endedByCaller(ChildResult& result, const std::string& stall, bool interrupted, bool timedOut,
                   double timeoutSeconds);

// The most of a child's printed output kept.
constexpr size_t kPrintedKept = 64 * 1024;

// What a file of printed output holds, from its start: all of it up to
// kPrintedKept bytes, or the first kPrintedKept bytes and a line that says
// how much more there was.
std::string readPrintedFile(int fd);

} // namespace mixhost
