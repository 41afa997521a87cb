// The parts of the host's process a plug-in must leave alone: the working
// folder, the locale, the file mode mask and what SIGINT, SIGTERM, SIGPIPE
// and SIGCHLD do and whether they are blocked (on Windows, which has
// neither of the last two nor blocking, what SIGINT and SIGTERM do). Read before and after each
// plug-in call; what a call changed is named and put back, so that the host (and the next check)
// goes on as it was.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace mixhost {

struct ProcessState {
    std::string folder;
    std::string locale; // setlocale(LC_ALL, nullptr)
    mode_t mask = 0;
    // What each of kWatchedSignals does: "the default action", "ignored",
    // "a handler at 0x...".
    std::vector<std::string> signals;
#if defined(_WIN32)
    std::vector<void (*)(int)> actions;
#else
    std::vector<struct sigaction> actions;
#endif
    // Whether the calling thread blocks each of them.
    std::vector<bool> blocked;

    static ProcessState read();
    // Each difference in words: "the working folder / where the host had
    // /work/build".
    std::vector<std::string> changesFrom(const ProcessState& before) const;
    // Puts the process back as `this` says.
    void restore() const;
};

// Puts the process state back as it was when made, whatever ran meanwhile.
class KeptProcessState {
public:
    KeptProcessState() : state_(ProcessState::read()) {}
    ~KeptProcessState() { state_.restore(); }
    KeptProcessState(const KeptProcessState&) = delete;
    KeptProcessState& operator=(const KeptProcessState&) = delete;

private:
    ProcessState state_;
};

} // namespace mixhost
