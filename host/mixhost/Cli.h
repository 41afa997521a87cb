// Command-line plumbing shared by the subcommands: CLI11 parsers with
// mixhost's messages, value checks and the exit statuses.
#pragma once

#include <CLI/CLI.hpp>

#include <ostream>
#include <string>
#include <vector>

#include "core/Host.h"
#include "move/Move.h"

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
CLI::Validator pathValue(); // "0,0.6,0.2,1": crossfader positions
CLI::Validator fitValue();  // "cover", "contain" or "stretch"

// The plug-in's parameters as the user sets them: "--param NAME=VALUE"
// (repeatable) for any registered parameter, and "--reverse", short for
// "--param Reverse=1".
struct ParameterOptions {
    bool reverse = false;
    std::vector<std::string> settings;

    // --reverse first, then every --param in the order given, so that an
    // explicit --param Reverse=0 wins.
    std::vector<ParameterSetting> list() const;
};
void addParameterOptions(CLI::App& app, ParameterOptions& options);

// The options every command that plays a move reads alike, each with the
// command's own help text.
void addSizeOption(CLI::App& app, int& width, int& height, const std::string& help);
void addFitOption(CLI::App& app, Fit& fit, const std::string& help);
// srand(N): `hasSeed` tells whether it was given.
void addSeedOption(CLI::App& app, bool& hasSeed, int& seed, const std::string& help);
CLI::Option* addPathOption(CLI::App& app, std::vector<float>& path, const std::string& help);
CLI::Option* addAtOption(CLI::App& app, bool& hasAt, float& at, const std::string& help);

// A move's time in seconds or in beats: "--duration SECONDS" for each leg,
// or "--bpm N --beats K", K beats at N beats a minute for each leg.
struct MoveTimeOptions {
    double duration = 0.0;
    double bpm = 0.0;
    double beats = 0.0;
    // The seconds of one leg; 0 when no time was given.
    double legSeconds() const;
};
// `frames` (may be null) is the option the time stands in for.
void addMoveTimeOptions(CLI::App& app, MoveTimeOptions& options, CLI::Option* frames);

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
