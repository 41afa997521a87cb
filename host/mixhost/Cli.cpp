/*
 * Holds what the mixhost commands share on their command lines: declaring arguments, parsing them,
 * printing help, checking values and reporting errors. A command sets up its app with initCommand
 * and its options, then readCommandLine parses the words and turns each outcome into a status. The
 * validators run during that parse and use the same parse functions that turn text into numbers,
 * so a refused value comes back as a usage error.
 */
#include "mixhost/Cli.h"

#include "core/BundleLookup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace mixhost {

namespace {

std::string expecting(const std::string& value, const std::string& what) {
    return "bad value '" + value + "', expected " + what;
}

} // namespace

void initCommand(CLI::App& app) {
    // Unknown words are kept rather than thrown on, so that readCommandLine can word the complaint
    // itself from app.remaining().
    app.allow_extras();
    // Options are "--name" on every system: a path such as /plugins/X.dll is
    // a path on Windows too.
    app.allow_windows_style_options(false);
    app.set_help_flag("-h,--help", "show this help");
}

void addBundleArgument(CLI::App& app, std::string& bundle) {
    // Set before the parse, so the default stays when no bundle is given.
    bundle = defaultBundle();
#if defined(_WIN32)
    // A plug-in for Windows is one DLL.
    app.add_option("DLL", bundle, "defaults to " + defaultBundle());
#else
    app.add_option("BUNDLE", bundle, "defaults to " + defaultBundle());
#endif
}

// Returns kContinue when the command should go on; any other value is the exit status, with the
// help or the error already printed.
int readCommandLine(CLI::App& app, const std::vector<std::string>& args) {
    const std::string& name = app.get_name();
    // An option of one value given twice takes the last, as ffmpeg does;
    // repeatable options keep every value.
    for (CLI::Option* option : app.get_options())
        if (!option->get_positional() &&
            option->get_multi_option_policy() == CLI::MultiOptionPolicy::Throw)
            option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // CLI11 takes the words last first.
    std::vector<std::string> words(args.rbegin(), args.rend());
    // CallForHelp and ArgumentMismatch both derive from ParseError, so their handlers must stand
    // before the general one.
    try {
        app.parse(words);
    } catch (const CLI::CallForHelp&) {
        printCommandHelp(std::cout, app);
        return kExitOk;
    } catch (const CLI::ArgumentMismatch& e) {
        // "--seed: 1 required N missing": the option came without its value.
        const std::string text = e.what();
        const std::string option = text.substr(0, text.find(':'));
        const CLI::Option* found = app.get_option_no_throw(option);
        // The text before the colon is only a guess at an option's name; when no option matches,
        // CLI11's message is shown unchanged.
        if (found == nullptr)
            return usageError(name, text);
        return usageError(name,
                          "option '" + option + "' needs a value (" + found->get_type_name() + ")");
    } catch (const CLI::ParseError& e) {
        return usageError(name, e.what());
    }
    for (const std::string& extra : app.remaining()) {
        // A lone "-" counts as an argument, not an option. For "--foo=3" the message names just
        // "--foo".
        if (extra.size() > 1 && extra[0] == '-')
            return usageError(name, "unknown option '" + extra.substr(0, extra.find('=')) + "'");
        return usageError(name, "unexpected argument '" + extra + "'");
    }
    return kContinue;
}

// Goes through the options twice: positionals first, since the usage line needs them all, then the
// named options except help itself.
void printCommandHelp(std::ostream& out, const CLI::App& app) {
    std::string positionals;
    std::string defaults;
    for (const CLI::Option* option : app.get_options()) {
        if (!option->get_positional())
            continue;
        const std::string& name = option->get_name();
        positionals += option->get_required() ? " " + name : " [" + name + "]";
        if (!option->get_description().empty())
            defaults += "  " + name + " " + option->get_description() + "\n";
    }
    out << "mixhost " << app.get_name() << positionals << " [options]\n  " << app.get_description()
        << "\n"
        << defaults;
    for (const CLI::Option* option : app.get_options()) {
        if (option->get_positional() || option == app.get_help_ptr())
            continue;
        std::string left = option->get_name();
        // A flag has type size 0 and takes no value, so no value name is shown.
        if (option->get_type_size() != 0)
            left += " " + option->get_type_name();
        // Short names are padded to line up the descriptions; a longer one is kept whole and
        // pushes its description to the right.
        if (left.size() < 22)
            left.resize(22, ' ');
        out << "    " << left << " " << option->get_description() << "\n";
    }
}

// Both limits must fit an int, since parseInt narrows to one. The limits 2 and 100000 read "2 to
// 100000" in the message, while a maximum of 2147483647 reads "or more".
CLI::Validator wholeNumber(long min, long max) {
    const std::string what = max >= 2147483647L
                                 ? std::to_string(min) + " or more"
                                 : std::to_string(min) + " to " + std::to_string(max);
    // CLI11 takes an empty string as acceptance and other text as the error. The wording is
    // captured by value because the validator outlives this call.
    return CLI::Validator(
        [min, max, what](std::string& value) {
            int parsed = 0;
            return parseInt(value, min, max, parsed) ? std::string() : expecting(value, what);
        },
        "");
}

CLI::Validator numberFrom(float min, float max) {
    char what[64];
    std::snprintf(what, sizeof what, "a number from %g to %g", static_cast<double>(min),
                  static_cast<double>(max));
    // The buffer is copied into a string for the lambda, as the array is gone once this function
    // returns.
    return CLI::Validator(
        [min, max, text = std::string(what)](std::string& value) {
            float parsed = 0.0f;
            return parseFloat(value, parsed) && parsed >= min && parsed <= max
                       ? std::string()
                       : expecting(value, text);
        },
        "");
}

CLI::Validator sizeValue() {
    return CLI::Validator(
        [](std::string& value) {
            // The numbers are thrown away: this only tests the form, and zero passes.
            int width = 0;
            int height = 0;
            return parseSize(value, width, height) ? std::string()
                                                   : expecting(value, "WxH, e.g. 640x360");
        },
        "");
}

CLI::Validator rectangleValue() {
    return CLI::Validator(
        [](std::string& value) {
            Rect rect = {};
            return parseRect(value, rect) ? std::string() : expecting(value, "x,y,w,h");
        },
        "");
}

CLI::Validator notEmpty(const std::string& what) {
    return CLI::Validator(
        [what](std::string& value) { return value.empty() ? "an empty " + what : std::string(); },
        "");
}

int badInput(const std::string& message) {
    std::cerr << "mixhost: " << message << "\n";
    return kExitBadInput;
}

// Returns the same status as badInput, but names the command and points to its help.
int usageError(const std::string& command, const std::string& message) {
    std::cerr << "mixhost " << command << ": " << message << "\n"
              << "Run 'mixhost " << command << " --help' for the options.\n";
    return kExitBadInput;
}

bool parseInt(const std::string& text, long min, long max, int& value) {
    if (text.empty())
        return false;
    // strtol sets errno on overflow but never clears it, so an older error would otherwise refuse
    // a good number.
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    // The end test refuses trailing text such as "12px". The value is left untouched on every
    // failure.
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
    // strtof also accepts "inf" and "nan" and turns an overflow into infinity; the finite test
    // refuses all three.
    if (*end != '\0' || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

bool parseSize(const std::string& text, int& width, int& height) {
    // Splits at the first x, so "640x360" gives 640 and 360, while "640x360x2" fails on the rest
    // "360x2". The width may already be written when the height fails, so use both only on true.
    const size_t x = text.find_first_of("xX");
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
        // The first three numbers must each end at a comma and the fourth takes all the rest, so
        // "0,0,1,1,5" fails on "1,5". The rectangle is written only once all four are read.
        const size_t comma = i < 3 ? text.find(',', start) : text.size();
        if (comma == std::string::npos || !parseFloat(text.substr(start, comma - start), values[i]))
            return false;
        start = comma + 1;
    }
    rect = {values[0], values[1], values[2], values[3]};
    return true;
}

namespace {

// Never destroyed: the report written when a plug-in ends the process
// uses it after the function-local statics are gone.
std::string& invoked() {
    static std::string* command = new std::string("mixhost");
    return *command;
}

} // namespace

// An empty command keeps the name already held, "mixhost" at the start.
void setInvokedAs(const std::string& command) {
    if (!command.empty())
        invoked() = command;
}

const std::string& invokedAs() {
    return invoked();
}

std::string defaultBundle() {
    return bundleBeside(executableFolder());
}

} // namespace mixhost
