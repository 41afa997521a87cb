#include "Cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace mixhost {

bool parseArguments(const std::vector<std::string>& args, const std::vector<Option>& options,
                    std::vector<std::string>& positional, bool& help, std::string& error) {
    help = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            help = true;
            continue;
        }
        if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            positional.push_back(arg);
            continue;
        }
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const Option* option = nullptr;
        for (const Option& candidate : options)
            if (candidate.name == name)
                option = &candidate;
        if (option == nullptr) {
            error = "unknown option '" + name + "'";
            return false;
        }
        std::string value;
        if (option->value.empty()) {
            if (equals != std::string::npos) {
                error = "option '" + name + "' takes no value";
                return false;
            }
        } else if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            error = "option '" + name + "' needs a value (" + option->value + ")";
            return false;
        }
        std::string reason;
        if (!option->apply(value, reason)) {
            error = "bad value '" + value + "' for " + name + ": " + reason;
            return false;
        }
    }
    return true;
}

bool bundleArgument(const std::vector<std::string>& positional, std::string& bundle,
                    std::string& error) {
    if (positional.size() > 1) {
        error = "unexpected argument '" + positional[1] + "' (only one BUNDLE is taken)";
        return false;
    }
    bundle = positional.empty() ? defaultBundle() : positional[0];
    return true;
}

int readCommandLine(const Command& command, const std::vector<std::string>& args,
                    std::string& bundle) {
    std::vector<std::string> positional;
    bool help = false;
    std::string error;
    if (!parseArguments(args, command.options, positional, help, error) ||
        !bundleArgument(positional, bundle, error))
        return usageError(command.name, error);
    if (help) {
        printCommandHelp(std::cout, command);
        return kExitOk;
    }
    return kContinue;
}

void printCommandHelp(std::ostream& out, const Command& command) {
    out << "mixhost " << command.name << " [BUNDLE] [options]\n  " << command.summary << "\n";
    out << "  BUNDLE defaults to " << defaultBundle() << "\n";
    for (const Option& option : command.options) {
        std::string left = option.name + (option.value.empty() ? "" : " " + option.value);
        if (left.size() < 22)
            left.resize(22, ' ');
        out << "    " << left << " " << option.help << "\n";
    }
}

int badInput(const std::string& message) {
    std::cerr << "mixhost: " << message << "\n";
    return kExitBadInput;
}

int usageError(const std::string& command, const std::string& message) {
    std::cerr << "mixhost " << command << ": " << message << "\n"
              << "Run 'mixhost " << command << " --help' for the options.\n";
    return kExitBadInput;
}

bool parseInt(const std::string& text, long min, long max, int& value) {
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed < min || parsed > max)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

bool parseFloat(const std::string& text, float& value) {
    if (text.empty())
        return false;
    char* end = nullptr;
    const float parsed = std::strtof(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

bool parseSize(const std::string& text, int& width, int& height) {
    const size_t x = text.find('x');
    if (x == std::string::npos)
        return false;
    // Zero is taken here and refused later with the context's limits.
    return parseInt(text.substr(0, x), 0, 1L << 30, width) &&
           parseInt(text.substr(x + 1), 0, 1L << 30, height);
}

bool parseRect(const std::string& text, Rect& rect) {
    float values[4];
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t comma = i < 3 ? text.find(',', start) : text.size();
        if (comma == std::string::npos || !parseFloat(text.substr(start, comma - start), values[i]))
            return false;
        start = comma + 1;
    }
    rect = {values[0], values[1], values[2], values[3]};
    return true;
}

std::string defaultBundle() {
    return VELMORAN_BUNDLE_DIR;
}

bool makeFolder(const std::string& path, std::string& error) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return true;
        error = "'" + path + "' exists and is not a folder";
        return false;
    }
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !makeFolder(path.substr(0, slash), error))
        return false;
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
        error = "cannot make the folder '" + path + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

std::string findOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return std::string();
    const std::string folders = path;
    size_t start = 0;
    while (start <= folders.size()) {
        size_t colon = folders.find(':', start);
        if (colon == std::string::npos)
            colon = folders.size();
        const std::string folder = folders.substr(start, colon - start);
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = colon + 1;
    }
    return std::string();
}

} // namespace mixhost
