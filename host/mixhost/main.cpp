// mixhost: the reference host for video transition plug-ins. It loads a
// plug-in bundle, drives it on a headless OpenGL context and renders
// previews (render), checks it against the host interface (validate),
// shows what it says about itself (info), plays it live in a window (play),
// compares two renders (compare) and maps how a transition moves (analyze).
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "mixhost/Cli.h"
#include "mixhost/Commands.h"
#include "base/ProcessEnd.h"
#if defined(_WIN32)
#include "base/LeanWindows.h"

#include <shellapi.h>

#include "base/OutputFile.h"
#include "validate/Engine.h"
#else
#include "mixhost/Supervisor.h"
#endif

namespace {

struct Subcommand {
    const char* name;
    int (*run)(const std::vector<std::string>& args);
    void (*printHelp)(std::ostream& out);
    // Runs the plug-in in a child process the command's own process watches
    // (validate runs each check in a child of its own).
    bool supervised;
};

// Every subcommand, in the order the help shows them. Windows has validate
// and info, each run in this process (validate's checks each in a child).
#if defined(_WIN32)
const Subcommand kSubcommands[] = {
    {"validate", mixhost::runValidate, mixhost::printValidateHelp, false},
    {"info", mixhost::runInfo, mixhost::printInfoHelp, false},
};
#else
const Subcommand kSubcommands[] = {
    {"render", mixhost::runRender, mixhost::printRenderHelp, true},
    {"validate", mixhost::runValidate, mixhost::printValidateHelp, false},
    {"info", mixhost::runInfo, mixhost::printInfoHelp, true},
    {"play", mixhost::runPlay, mixhost::printPlayHelp, true},
    {"compare", mixhost::runCompare, mixhost::printCompareHelp, true},
    {"analyze", mixhost::runAnalyze, mixhost::printAnalyzeHelp, true},
};
#endif

void printHelp(std::ostream& out) {
    out << "mixhost: the reference host for video transition plug-ins.\n\n"
           "Usage: mixhost COMMAND [ARGUMENTS] [options]\n"
           "       mixhost --version\n";
    for (const Subcommand& command : kSubcommands) {
        out << "\n";
        command.printHelp(out);
    }
    out << "\nExit status: 0 done, 1 a check failed or the work could not be finished,\n"
           "2 bad arguments, bundle, pictures or environment.\n";
}

// For a word that is no command: the commands and where their options are,
// instead of the whole help.
int unknownCommand(const std::string& word) {
    std::string names;
    for (const Subcommand& command : kSubcommands)
        names += std::string(names.empty() ? "" : ", ") + command.name;
    std::cerr << "mixhost: unknown " << (word[0] == '-' ? "option '" : "command '") << word
              << "'\nThe commands: " << names << ". Run 'mixhost --help' for their options.\n";
    return mixhost::kExitBadInput;
}

int runMixhost(int argc, char** argv) {
    CLI::App app("the reference host for video transition plug-ins", "mixhost");
    // Everything from the subcommand's name on is the subcommand's to read.
    app.prefix_command();
    app.allow_windows_style_options(false);
    app.set_help_flag("-h,--help", "show this help");
    app.set_version_flag("--version", std::string("mixhost ") + MIXHOST_VERSION);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        printHelp(std::cout);
        return mixhost::kExitOk;
    } catch (const CLI::CallForVersion& version) {
        std::cout << version.what() << "\n";
        return mixhost::kExitOk;
    } catch (const CLI::ParseError& e) {
        std::cerr << "mixhost: " << e.what() << "\n\n";
        printHelp(std::cerr);
        return mixhost::kExitBadInput;
    }
    const std::vector<std::string> words = app.remaining();
    if (words.empty()) {
        printHelp(std::cerr);
        return mixhost::kExitBadInput;
    }
    const std::string& name = words[0];
    const std::vector<std::string> args(words.begin() + 1, words.end());
    if (name == "help") {
        printHelp(std::cout);
        return mixhost::kExitOk;
    }
    for (const Subcommand& command : kSubcommands) {
        if (name != command.name)
            continue;
        const auto run = [&command, &args] {
            try {
                return command.run(args);
            } catch (const std::bad_alloc&) {
                return mixhost::badInput(
                    "out of memory (is the output size or a picture too large?)");
            }
        };
#if defined(_WIN32)
        return run();
#else
        return command.supervised ? mixhost::runSupervised(run) : run();
#endif
    }
    return unknownCommand(name);
}

} // namespace

#if defined(_WIN32)
// The command line as UTF-8, from Windows' own UTF-16 one, so that paths with
// any letters reach the plug-in loader whole.
std::vector<std::string> utf8Arguments() {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 0; words != nullptr && i < count; ++i)
        arguments.push_back(mixhost::utf8FromWide(words[i]));
    LocalFree(words);
    return arguments;
}
#endif

int main(int argc, char** argv) {
    mixhost::guardProcess();
#if defined(_WIN32)
    // What mixhost prints is UTF-8, as its arguments are from here on.
    SetConsoleOutputCP(CP_UTF8);
    std::vector<std::string> arguments = utf8Arguments();
    std::vector<char*> words;
    for (std::string& argument : arguments)
        words.push_back(&argument[0]);
    words.push_back(nullptr);
    if (!arguments.empty()) {
        argc = static_cast<int>(arguments.size());
        argv = words.data();
    }
    // A check's process, which the validator started.
    if (argc > 1 && std::string(argv[1]) == "--child-work")
        return mixhost::runChildWork(std::vector<std::string>(argv + 1, argv + argc));
#endif
    mixhost::setInvokedAs(argv[0]);
    const int status = runMixhost(argc, argv);
    std::cout.flush();
    mixhost::hostExits();
    return status;
}
