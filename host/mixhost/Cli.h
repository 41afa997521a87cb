// Command-line plumbing shared by the subcommands: CLI11 parsers with
// mixhost's messages, value checks and the exit statuses.
#pragma once

#include <CLI/CLI.hpp>

#include <ostream>
#include <string>
#include <vector>

#include "core/Host.h"

namespace mixhost {

// Exit statuses of every subcommand.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;   // a check failed, or the work could not be finished
constexpr int kExitBadInput = 2; // bad arguments, bundle, pictures or environment

// A subcommand's parser: its summary, "-h, --help", and no other option
// until the subcommand adds its own.
void initCommand(CLI::App& app);
// The optional BUNDLE positional, defaulting to the built plug-in's bundle.
void addBundleArgument(CLI::App& app, std::string& bundle);

// Parses `args` (the words after the subcommand) with `app`. Returns
// kContinue when the command should run, otherwise the exit status to end
// with: its help was printed, or an argument was bad (reported on standard
// error with the option it concerns).
constexpr int kContinue = -1;
int readCommandLine(CLI::App& app, const std::vector<std::string>& args);

// "mixhost NAME [POSITIONALS] [options]", the summary, and one line per option.
void printCommandHelp(std::ostream& out, const CLI::App& app);

// A subcommand's command line: its name, its summary and the function that
// adds its options, bound to the fields of its settings. The help and the
// parse build the same parser, so the help always lists what is read.
template <class Settings> struct CommandLine {
    const char* name;
    const char* summary;
    void (*define)(CLI::App& app, Settings& settings);

    void printHelp(std::ostream& out) const {
        Settings unused;
        CLI::App app(summary, name);
        define(app, unused);
        printCommandHelp(out, app);
    }

    // Fills `settings` from `args`; returns kContinue or the exit status, as
    // readCommandLine does.
    int read(const std::vector<std::string>& args, Settings& settings) const {
        CLI::App app(summary, name);
        define(app, settings);
        return readCommandLine(app, args);
    }
};

// Value checks for options; each names what it expects in its message.
CLI::Validator wholeNumber(long min, long max);
CLI::Validator numberFrom(float min, float max);
CLI::Validator sizeValue();      // "WxH" or "WXH"
CLI::Validator rectangleValue(); // "x,y,w,h"
CLI::Validator notEmpty(const std::string& what);

// "mixhost: <message>" on standard error; returns kExitBadInput.
int badInput(const std::string& message);
// The same for an argument error, with a pointer to the command's help.
int usageError(const std::string& command, const std::string& message);

bool parseInt(const std::string& text, long min, long max, int& value);
// A finite float.
bool parseFloat(const std::string& text, float& value);
// "WxH" (or "WXH") with both sides whole numbers.
bool parseSize(const std::string& text, int& width, int& height);
// "x,y,w,h", four finite numbers.
bool parseRect(const std::string& text, Rect& rect);

std::string defaultBundle();

// The command as it was invoked (argv[0]), for the lines that rerun a case.
void setInvokedAs(const std::string& command);
const std::string& invokedAs();

} // namespace mixhost
