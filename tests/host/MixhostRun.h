// Running the mixhost program as its users do, for the host's tests: a
// fixture with a temporary folder and the program's status and output.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "Text.h"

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

class MixhostTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir_.empty()); }

    // Runs mixhost with `args`; `env` is put before the command ("PATH=...").
    CliRun mixhost(const std::vector<std::string>& args, const std::string& env = "") {
        std::string command = env + (env.empty() ? "" : " ") + shellQuote(MIXHOST_PATH);
        for (const std::string& arg : args)
            command += " " + shellQuote(arg);
        const std::string out = dir_ + "/stdout.txt";
        const std::string err = dir_ + "/stderr.txt";
        command += " >" + shellQuote(out) + " 2>" + shellQuote(err) + " </dev/null";
        CliRun run;
        const int status = std::system(command.c_str());
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = readFile(out);
        run.err = readFile(err);
        return run;
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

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

inline const std::string kBroken = BROKEN_BUNDLES_DIR;

} // namespace mixhosttest
