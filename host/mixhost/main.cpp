// mixhost: the reference host for video transition plug-ins. It loads a
// plug-in bundle, drives it on a headless OpenGL context and renders
// previews (render), checks it against the host interface (validate) or
// shows what it says about itself (info).
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "Cli.h"
#include "Commands.h"

namespace {

void printHelp(std::ostream& out) {
    out << "mixhost: the reference host for video transition plug-ins.\n\n"
           "Usage: mixhost COMMAND [BUNDLE] [options]\n\n";
    mixhost::printRenderHelp(out);
    out << "\n";
    mixhost::printValidateHelp(out);
    out << "\n";
    mixhost::printInfoHelp(out);
    mixhost::printPlayHelp(out);
    out << "\nExit status: 0 done, 1 a check failed or the work could not be finished,\n"
           "2 bad arguments, bundle, pictures or environment.\n";
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty()) {
        printHelp(std::cerr);
        return mixhost::kExitBadInput;
    }
    const std::string& command = words[0];
    const std::vector<std::string> args(words.begin() + 1, words.end());
    try {
        if (command == "render")
            return mixhost::runRender(args);
        if (command == "validate")
            return mixhost::runValidate(args);
        if (command == "info")
            return mixhost::runInfo(args);
        if (command == "play")
            return mixhost::runPlay(args);
    } catch (const std::bad_alloc&) {
        return mixhost::badInput("out of memory (is the output size or a picture too large?)");
    }
    if (command == "--help" || command == "-h" || command == "help") {
        printHelp(std::cout);
        return mixhost::kExitOk;
    }
    std::cerr << "mixhost: unknown command '" << command << "'\n\n";
    printHelp(std::cerr);
    return mixhost::kExitBadInput;
}
