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
ChildResult runInChild(const std::function<std::string()>& work, double timeoutSeconds);

// The most of a child's printed output kept.
constexpr size_t kPrintedKept = 64 * 1024;

} // namespace mixhost
