// Runs a piece of work in a child process with a time limit, so that a crash
// or a hang in plug-in code becomes a result instead of the end of the
// caller. The child is a fork of the caller: it sees everything the caller
// has, and hands back one text through a pipe.
#pragma once

#include <functional>
#include <string>

namespace mixhost {

struct ChildResult {
    enum Status {
        Finished,    // the work returned and the child exited with status 0
        Crashed,     // the child was ended by a signal
        TimedOut,    // the time limit ran out; the child was killed
        NoResult,    // the child exited otherwise, or could not send its text
        CannotStart, // no pipe or no fork
    };
    Status status = CannotStart;
    std::string output; // what the work returned (Finished only)
    std::string reason; // for any other status: "crashed: SIGSEGV (Segmentation fault)", ...
    double seconds = 0.0;

    bool finished() const { return status == Finished; }
};

// Forks, runs `work` in the child and sends back what it returns; the child
// then leaves with _exit, so none of the parent's objects are destroyed
// twice. `timeoutSeconds` <= 0 waits for ever. Standard output and error are
// flushed before the fork so that nothing is printed twice.
ChildResult runInChild(const std::function<std::string()>& work, double timeoutSeconds);

// "SIGSEGV (Segmentation fault)".
std::string signalName(int signal);

} // namespace mixhost
