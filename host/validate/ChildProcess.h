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

// Forks, runs `work` in the child and sends back what it returns; the child
// then leaves with _exit, so none of the parent's objects are destroyed
// twice. `timeoutSeconds` <= 0 waits for ever. Standard output and error are
// flushed before the fork so that nothing is printed twice. The child is
// judged when it exits, whoever else holds its pipe open.
// `stalled`, when given, is asked while the child runs (about every 20 ms):
// a non-empty answer kills the child and becomes the reason (Stalled).
ChildResult runInChild(const std::function<std::string()>& work, double timeoutSeconds,
                       const std::function<std::string()>& stalled = nullptr);

// The most of a child's printed output kept.
constexpr size_t kPrintedKept = 64 * 1024;

// What a file of printed output holds, from its start: all of it up to
// kPrintedKept bytes, or the first kPrintedKept bytes and a line that says
// how much more there was.
std::string readPrintedFile(int fd);

} // namespace mixhost
