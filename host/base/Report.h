// The reports mixhost writes for other programs (validate, compare, analyze,
// info): one model of test cases for JUnit, JSON text that survives any
// bytes, numbers written the same whatever the process's locale, and one
// rule for where a report goes: "-" is standard output, an empty name is
// refused, a regular file is replaced only when the report is whole.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace mixhost {

// `value` with `decimals` digits after the point ("0.860"), or as few digits
// as give it back exactly when `decimals` < 0; always with a point, never a
// comma, whatever the locale. "nan", "inf" and "-inf" for those.
std::string formatNumber(double value, int decimals);

// The JSON as text, with text that is not UTF-8 written with replacement
// characters instead of throwing; `indent` < 0: on one line.
std::string jsonText(const nlohmann::ordered_json& json, int indent = -1);

// A JUnit report: suites of test cases, each passed, failed, or skipped,
// with properties and printed output.
struct JunitCase {
    std::string name;
    std::string className;
    double seconds = 0.0;
    enum Result { Passed, Failed, Skipped } result = Passed;
    std::string message; // why it failed or was skipped
    std::string details; // the failure's text, "" for none
    std::vector<std::pair<std::string, std::string>> properties;
    std::string output; // system-out
};

struct JunitSuite {
    std::string name;
    std::vector<std::pair<std::string, std::string>> properties;
    std::vector<JunitCase> cases;
};

std::string junitText(const std::string& name, const std::vector<JunitSuite>& suites);

// Whether `path` names this process's standard output: "-", or a name of
// the file standard output is.
bool reportToStandardOutput(const std::string& path);
// Checks before any work that a report can go to `path`: false and why when
// it is empty or cannot be written.
bool canWriteReport(const std::string& path, std::string& error);
// Writes the report: to standard output for "-" (and the names of it), into
// a device or pipe directly, otherwise to a temporary beside the target,
// renamed over it once whole.
bool writeReport(const std::string& path, const std::string& text, std::string& error);

// A report sent to standard output gets it alone: while this lives, and
// when one of `reports` is standard output, what the command prints for
// people goes to standard error, and writeReport writes into the real
// standard output.
class ReportsOnStandardOutput {
public:
    explicit ReportsOnStandardOutput(const std::vector<std::string>& reports);
    ~ReportsOnStandardOutput();
    ReportsOnStandardOutput(const ReportsOnStandardOutput&) = delete;
    ReportsOnStandardOutput& operator=(const ReportsOnStandardOutput&) = delete;

private:
    int saved_ = -1;
};

} // namespace mixhost
