/*
 * Starts a program under Wine in a forked child that leads its own process group and writes to
 * files, then waits for it within a time bound. runWine is startWine followed by finishWine; the
 * Started value carries the process id and file names between them, and finishWine reaps the
 * child, so it is called once for each start. The files are read back only after the wait.
 * Separately, /proc is searched for processes by a piece of their command line.
 */
#include "WineRun.h"

#include "ProcessWait.h"

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace winetest {

namespace {

// A file that cannot be opened gives an empty string, not an error.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The display of the Wine tests' own X server (wine-display.sh), while it
// runs; "" when it was not started, and the programs use the suite's.
std::string wineDisplay() {
    std::string display = readText(VELMORAN_WINE_DISPLAY_DIR "/display");
    while (!display.empty() && (display.back() == '\n' || display.back() == ' '))
        display.pop_back();
    // A name such as :99 counts only while its socket X99 exists, so a file left behind by a
    // server that has ended is ignored.
    if (display.size() < 2 || display[0] != ':' ||
        access(("/tmp/.X11-unix/X" + display.substr(1)).c_str(), F_OK) != 0)
        return "";
    return display;
}

} // namespace

// If fork fails, the -1 travels on in `pid`; finishWine then skips the wait and leaves the status
// at -1.
Started startWine(const std::vector<std::string>& arguments, const std::string& outputFile,
                  const std::string& errorFile) {
    const std::string display = wineDisplay();
    const pid_t child = fork();
    if (child == 0) {
        // Makes the group id equal to the child's pid, which finishWine relies on when it kills
        // -child.
        setpgid(0, 0);
        if (std::freopen(outputFile.c_str(), "w", stdout) == nullptr)
            _exit(126);
        // With no error file, descriptor 2 becomes a copy of the already redirected stdout, so
        // this must come after the first freopen. _exit leaves without running the parent's exit
        // handlers in the child.
        if (errorFile.empty() ? dup2(fileno(stdout), 2) < 0
                              : std::freopen(errorFile.c_str(), "w", stderr) == nullptr)
            _exit(126);
        if (!display.empty())
            setenv("DISPLAY", display.c_str(), 1);
        setenv("WINEPREFIX", VELMORAN_WINE_PREFIX, 1);
        setenv("WINEDEBUG", "-all", 1);
        setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
        // Wine turns the UTF-8 command line into Windows' UTF-16 by the locale.
        setenv("LC_ALL", "C.UTF-8", 1);
        std::vector<std::string> copies = arguments;
        copies.insert(copies.begin(), VELMORAN_WINE);
        std::vector<char*> argv;
        for (std::string& a : copies)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return Started{static_cast<int>(child), outputFile, errorFile};
}

Run finishWine(const Started& started, int guardSeconds) {
    Run run;
    const pid_t child = static_cast<pid_t>(started.pid);
    const std::string& outputFile = started.outputFile;
    const std::string& errorFile = started.errorFile;
    int status = 0;
    bool ended = child > 0 && testwait::waitForEnd(child, guardSeconds, status);
    if (child > 0 && !ended) {
        // The negative id reaches the whole group; the waitpid after it reaps the killed child.
        kill(-child, SIGKILL);
        waitpid(child, &status, 0);
    }
    run.output = readText(outputFile);
    if (!errorFile.empty())
        run.errors = readText(errorFile);
    if (child > 0 && !ended)
        run.output += "\n(ended after " + std::to_string(guardSeconds) + " s)";
    else if (child > 0 && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    return run;
}

Run runWine(const std::vector<std::string>& arguments, const std::string& outputFile,
            const std::string& errorFile, int guardSeconds) {
    return finishWine(startWine(arguments, outputFile, errorFile), guardSeconds);
}

std::string windowsPath(const std::string& path) {
    return "Z:" + path;
}

std::vector<int> processesMentioning(const std::string& text) {
    std::vector<int> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return found;
    const int self = static_cast<int>(getpid());
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Skips entries that are not wholly a number, and this process itself.
        if (end == entry->d_name || *end != '\0' || pid == self)
            continue;
        // The arguments, separated by NUL bytes; Wine shows a Windows
        // program's own command line there.
        const std::string commandLine =
            readText("/proc/" + std::string(entry->d_name) + "/cmdline");
        if (commandLine.find(text) != std::string::npos)
            found.push_back(static_cast<int>(pid));
    }
    closedir(proc);
    return found;
}

} // namespace winetest
