/*
 * Turns numbers, JSON values and JUnit suites into text and delivers finished reports to a file or
 * to standard output. The text builders return strings and touch no descriptor. writeReport picks
 * the destination with reportToStandardOutput, and canWriteReport applies the same test
 * beforehand. Both sides share reportOutput, the descriptor that standard-output reports are
 * written to: a live ReportsOnStandardOutput points it at a saved copy of fd 1 and its destructor
 * puts it back, so the object must outlive the writeReport calls that rely on it.
 */
#include "base/Report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/OutputFile.h"
#include "base/Text.h"

namespace mixhost {

// std::to_chars ignores the locale, which keeps the decimal point a point. With 0.86, `decimals` 3
// gives "0.860" and -1 gives "0.86". NaN and the infinities are answered first, so their spelling
// is fixed here; a NaN loses its sign.
std::string formatNumber(double value, int decimals) {
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    char text[64];
    const std::to_chars_result written =
        decimals < 0
            ? std::to_chars(text, text + sizeof text, value)
            : std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    // to_chars writes no terminating null, so the end of the text has to come from written.ptr.
    return std::string(text, written.ptr);
}

std::string jsonText(const nlohmann::ordered_json& json, int indent) {
    return json.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

// The leading space lets calls be chained straight after a tag name. Only the value is escaped, so
// `name` must already be a valid XML name.
std::string attribute(const std::string& name, const std::string& value) {
    return " " + name + "=\"" + xmlText(value) + "\"";
}

void addProperties(std::string& xml, const std::vector<std::pair<std::string, std::string>>& list,
                   const char* indent) {
    if (list.empty())
        return;
    xml += std::string(indent) + "<properties>\n";
    for (const auto& [key, value] : list)
        xml += std::string(indent) + "  <property" + attribute("name", key) +
               attribute("value", value) + "/>\n";
    xml += std::string(indent) + "</properties>\n";
}

} // namespace

std::string junitText(const std::string& name, const std::vector<JunitSuite>& suites) {
    // The root element carries the totals as attributes and is written before any suite, hence a
    // separate pass first. Suites of 3 and 2 cases with one failure each give tests="5"
    // failures="2".
    size_t tests = 0;
    size_t failures = 0;
    for (const JunitSuite& suite : suites)
        for (const JunitCase& test : suite.cases) {
            ++tests;
            failures += test.result == JunitCase::Failed ? 1 : 0;
        }
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml += "<testsuites" + attribute("name", name) + attribute("tests", std::to_string(tests)) +
           attribute("failures", std::to_string(failures)) + ">\n";
    for (const JunitSuite& suite : suites) {
        // Likewise summed before the suite's opening tag. Cases of 0.25 and 0.5 seconds make
        // time="0.750".
        double total = 0.0;
        size_t failed = 0;
        size_t skipped = 0;
        for (const JunitCase& test : suite.cases) {
            total += test.seconds;
            failed += test.result == JunitCase::Failed ? 1 : 0;
            skipped += test.result == JunitCase::Skipped ? 1 : 0;
        }
        xml += "  <testsuite" + attribute("name", suite.name) +
               attribute("tests", std::to_string(suite.cases.size())) +
               attribute("failures", std::to_string(failed)) + attribute("errors", "0") +
               attribute("skipped", std::to_string(skipped)) +
               attribute("time", formatNumber(total, 3)) + ">\n";
        addProperties(xml, suite.properties, "    ");
        for (const JunitCase& test : suite.cases) {
            xml += "    <testcase" + attribute("classname", test.className) +
                   attribute("name", test.name) + attribute("time", formatNumber(test.seconds, 3)) +
                   ">\n";
            addProperties(xml, test.properties, "      ");
            // A failure without details becomes an empty element holding only the message; a
            // passed case gets neither a failure nor a skipped element.
            if (test.result == JunitCase::Failed && test.details.empty())
                xml += "      <failure" + attribute("message", test.message) + "/>\n";
            else if (test.result == JunitCase::Failed)
                xml += "      <failure" + attribute("message", test.message) + ">" +
                       xmlText(test.details) + "</failure>\n";
            if (test.result == JunitCase::Skipped)
                xml += "      <skipped" + attribute("message", test.message) + "/>\n";
            if (!test.output.empty())
                xml += "      <system-out>" + xmlText(test.output) + "</system-out>\n";
            xml += "    </testcase>\n";
        }
        xml += "  </testsuite>\n";
    }
    return xml + "</testsuites>\n";
}

namespace {

// The descriptor of the real standard output while ReportsOnStandardOutput
// has moved fd 1 onto standard error.
int reportOutput = STDOUT_FILENO;

} // namespace

// The three spellings are matched as text, so they still count while fd 1 is moved onto standard
// error. Other names match by device and inode. A regular file is excluded even when standard
// output is redirected to it, which leaves it to the atomic replacement in writeReport.
bool reportToStandardOutput(const std::string& path) {
    if (path == "-" || path == "/dev/stdout" || path == "/proc/self/fd/1")
        return true;
    struct stat file {};
    struct stat out {};
    return stat(path.c_str(), &file) == 0 && fstat(STDOUT_FILENO, &out) == 0 &&
           !S_ISREG(file.st_mode) && file.st_dev == out.st_dev && file.st_ino == out.st_ino;
}

bool canWriteReport(const std::string& path, std::string& error) {
    if (path.empty()) {
        error = "an empty name is no file to write (\"-\" is standard output)";
        return false;
    }
    return reportToStandardOutput(path) || canWriteFile(path, error);
}

bool writeReport(const std::string& path, const std::string& text, std::string& error) {
    if (path.empty()) {
        error = "an empty name is no file to write (\"-\" is standard output)";
        return false;
    }
    if (!reportToStandardOutput(path))
        return writeFileAtomically(path, text, error);
    // writeAll bypasses stdio, so text already buffered in stdout must go out first or it would
    // appear after the report.
    std::fflush(stdout);
    if (!writeAll(reportOutput, text)) {
        error = std::string("cannot write to standard output: ") + std::strerror(errno);
        return false;
    }
    return true;
}

ReportsOnStandardOutput::ReportsOnStandardOutput(const std::vector<std::string>& reports) {
    bool any = false;
    for (const std::string& report : reports)
        any = any || (!report.empty() && reportToStandardOutput(report));
    if (!any)
        return;
    // Text printed before this point belongs to the real standard output, so it is flushed before
    // fd 1 changes meaning.
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    // When dup fails nothing is redirected, and saved_ stays negative, which tells the destructor
    // there is nothing to undo.
    if (saved_ < 0)
        return;
    dup2(STDERR_FILENO, STDOUT_FILENO);
    reportOutput = saved_;
}

ReportsOnStandardOutput::~ReportsOnStandardOutput() {
    if (saved_ < 0)
        return;
    // Flushed while fd 1 is still standard error; after the dup2 below, the buffered text would
    // land in the real standard output behind the report.
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    reportOutput = STDOUT_FILENO;
}

} // namespace mixhost
