// Running a Windows program under Wine for the tests, in the prefix that the
// suite makes once (wine-prefix.sh), and finding what it leaves running.
#pragma once

#include <string>
#include <vector>

namespace winetest {

struct Run {
    int status = -1;    // the exit code; -1 if it did not exit by itself
    std::string output; // standard output, with standard error unless caught apart
    std::string errors; // standard error, when caught apart
};

// Runs `arguments` (the program first) under Wine with these tests' settings
// (on the tests' own X server when it runs: see wine-display.sh) and collects what it prints,
// through files: a process that Wine starts on a crash may keep a pipe open. With `errorFile`
// empty, standard error goes to `outputFile` too. A run still going after `guardSeconds` (a bound
// against a hang only) is ended with every process of its group.
Run runWine(const std::vector<std::string>& arguments, const std::string& outputFile,
            const std::string& errorFile = "", int guardSeconds = 120);

// runWine in two steps, for a test that acts on the program while it runs:
// the program started (`pid` is the Windows program's own process, which
// Wine turns a SIGINT into Ctrl+C for), then waited for as runWine waits.
struct Started {
    int pid = -1;
    std::string outputFile;
    std::string errorFile;
};
Started startWine(const std::vector<std::string>& arguments, const std::string& outputFile,
                  const std::string& errorFile = "");
Run finishWine(const Started& started, int guardSeconds = 120);

// A Unix path as Windows programs under Wine see it: on drive Z:.
std::string windowsPath(const std::string& path);

// The processes whose command line holds `text`, this one aside.
std::vector<int> processesMentioning(const std::string& text);

} // namespace winetest
