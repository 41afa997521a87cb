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

namespace {

struct Subcommand {
    const char* name;
    int (*run)(const std::vector<std::string>& args);
    void (*printHelp)(std::ostream& out);
};

// Every subcommand, in the order the help shows them.
const Subcommand kSubcommands[] = {
    {"render", mixhost::runRender, mixhost::printRenderHelp},
    {"validate", mixhost::runValidate, mixhost::printValidateHelp},
    {"info", mixhost::runInfo, mixhost::printInfoHelp},
    {"play", mixhost::runPlay, mixhost::printPlayHelp},
    {"compare", mixhost::runCompare, mixhost::printCompareHelp},
    {"analyze", mixhost::runAnalyze, mixhost::printAnalyzeHelp},
};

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
        try {
            return command.run(args);
        } catch (const std::bad_alloc&) {
            return mixhost::badInput("out of memory (is the output size or a picture too large?)");
        }
    }
    return unknownCommand(name);
}

} // namespace

int main(int argc, char** argv) {
    mixhost::guardProcess();
    mixhost::setInvokedAs(argv[0]);
    const int status = runMixhost(argc, argv);
    std::cout.flush();
    mixhost::hostExits();
    return status;
}
