// Running the mixhost program as its users do, for the host's tests: a
// fixture with a temporary folder and the program's status and output.
#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ProcessWait.h"
#include "TempDir.h"
#include "base/Text.h"

namespace mixhosttest {

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

using mixhost::shellQuote;

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// `mixhost ARGS` as a shell command line, with `prefix` before it: an
// environment ("DISPLAY=:9") or shell commands ("ulimit -f 8; exec").
inline std::string mixhostCommand(const std::vector<std::string>& args,
                                  const std::string& prefix = "") {
    std::string command = prefix + (prefix.empty() ? "" : " ") + shellQuote(MIXHOST_PATH);
    for (const std::string& arg : args)
        command += " " + shellQuote(arg);
    return command;
}

// Runs a shell command line with no input, to its end: its status and what
// it printed, caught in files in `folder`.
inline CliRun runCommand(const std::string& command, const std::string& folder) {
    const std::string out = folder + "/stdout.txt";
    const std::string err = folder + "/stderr.txt";
    const int status = std::system(
        (command + " >" + shellQuote(out) + " 2>" + shellQuote(err) + " </dev/null").c_str());
    CliRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readFile(out);
    run.err = readFile(err);
    return run;
}

using testwait::eventually;

// The exit status of `child` (128 + the signal that ended it) once it has
// ended: the wait blocks on the process itself, and `guardSeconds` only
// bounds a hang, after which the child is killed and -1 returned.
inline int endsWithin(pid_t child, int guardSeconds) {
    int status = 0;
    const bool ended = testwait::waitForEnd(child, guardSeconds, status);
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class MixhostTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir_.empty()); }

    // Runs mixhost with `args`; `env` is put before the command ("PATH=...").
    CliRun mixhost(const std::vector<std::string>& args, const std::string& env = "") {
        return runCommand(mixhostCommand(args, env), dir_);
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // Starts mixhost in the background with `env` set, its output in
    // bg-out.txt and bg-err.txt of the test's folder: its process id.
    pid_t start(const std::vector<std::string>& args,
                const std::vector<std::pair<std::string, std::string>>& env = {}) {
        // What an earlier run printed is not taken for this one's.
        std::remove(path("bg-out.txt").c_str());
        std::remove(path("bg-err.txt").c_str());
        const pid_t child = fork();
        if (child == 0) {
            freopen(path("bg-out.txt").c_str(), "w", stdout);
            freopen(path("bg-err.txt").c_str(), "w", stderr);
            for (const auto& variable : env)
                setenv(variable.first.c_str(), variable.second.c_str(), 1);
            std::vector<std::string> words = args;
            std::string program = MIXHOST_PATH;
            std::vector<char*> argv = {program.data()};
            for (std::string& word : words)
                argv.push_back(word.data());
            argv.push_back(nullptr);
            execv(MIXHOST_PATH, argv.data());
            _exit(127);
        }
        return child;
    }

    gltest::TempDir temp_;
    const std::string dir_ = temp_.path();
};

// The report line of one check in validate's table.
inline std::string reportLine(const std::string& report, const std::string& check) {
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, check.size() + 1, check + " ") == 0)
            return line;
    return "";
}

#if defined(BROKEN_BUNDLES_DIR)
inline const std::string kBroken = BROKEN_BUNDLES_DIR;
#endif

} // namespace mixhosttest
