// Command-line plumbing shared by the subcommands: option tables, value
// parsers and the exit statuses.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "Host.h"

namespace mixhost {

// Exit statuses of every subcommand.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;   // a check failed, or the work could not be finished
constexpr int kExitBadInput = 2; // bad arguments, bundle, pictures or environment

struct Option {
    std::string name;  // "--size"
    std::string value; // what the value looks like ("WxH"); empty for a switch
    std::string help;
    // Takes the value ("" for a switch); false and a message when it is bad.
    std::function<bool(const std::string& value, std::string& error)> apply;
};

struct Command {
    std::string name;
    std::string summary;
    std::vector<Option> options;
};

// Reads `args` (the words after the subcommand): options as "--name value"
// or "--name=value", anything else positional. "--help" or "-h" sets `help`.
bool parseArguments(const std::vector<std::string>& args, const std::vector<Option>& options,
                    std::vector<std::string>& positional, bool& help, std::string& error);
// The one optional BUNDLE argument, or the built plug-in's bundle.
bool bundleArgument(const std::vector<std::string>& positional, std::string& bundle,
                    std::string& error);
void printCommandHelp(std::ostream& out, const Command& command);

// Reads a subcommand's words: its options and the one optional BUNDLE.
// Returns kContinue when the command should run, otherwise the exit status
// to end with (its help was printed, or the arguments were bad).
constexpr int kContinue = -1;
int readCommandLine(const Command& command, const std::vector<std::string>& args,
                    std::string& bundle);

// "mixhost: <message>" on standard error; returns kExitBadInput.
int badInput(const std::string& message);
// The same for an argument error, with a pointer to the command's help.
int usageError(const std::string& command, const std::string& message);

bool parseInt(const std::string& text, long min, long max, int& value);
// A finite float.
bool parseFloat(const std::string& text, float& value);
// "WxH" with both sides whole numbers.
bool parseSize(const std::string& text, int& width, int& height);
// "x,y,w,h", four finite numbers.
bool parseRect(const std::string& text, Rect& rect);

std::string defaultBundle();
// Whether `path` names a folder, creating it (and its parents) if missing.
bool makeFolder(const std::string& path, std::string& error);
// The full path of an executable found on PATH, "" if none.
std::string findOnPath(const std::string& program);

} // namespace mixhost
