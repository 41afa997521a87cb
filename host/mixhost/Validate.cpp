// mixhost validate: runs the registered checks up to a level on a plug-in,
// each in a child process of its own (with its own OpenGL context), so that
// a crash or a hang becomes a failed check instead of a dead validator. The
// results go to the terminal and, for CI, to JSON and JUnit reports.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <utility>
#include <vector>

#include "base/OutputFile.h"
#include "validate/CheckHarness.h"
#include "validate/ChildProcess.h"
#include "mixhost/Cli.h"
#include "mixhost/Commands.h"
#include "base/ProcessEnd.h"
#include "base/Text.h"

namespace mixhost {

namespace {

using json = nlohmann::ordered_json;

struct ValidateSettings {
    CheckOptions checks;
    std::string json;
    std::string junit;
    std::vector<std::string> only;
    std::vector<std::string> allow;
    std::string outputDir;
    bool randomise = false;
    bool hasOrderSeed = false;
    unsigned orderSeed = 0;
    int timeout = 300;
    int repeat = 1;
    bool fork = true;
    bool list = false;
    bool strict = false;
};

const char* const kValidateSummary =
    "Checks a plug-in against the host interface; exits 1 if any check fails, 2 if the bundle "
    "cannot be loaded or a report cannot be written.";

void defineValidate(CLI::App& app, ValidateSettings& s) {
    initCommand(app);
    addBundleArgument(app, s.checks.bundle);
    app.add_option("--level", s.checks.level,
                   "how hard to check, 1 (quick, for every change) to 10 (long, for a release); "
                   "runs the checks up to it (default 5)")
        ->type_name("N")
        ->check(wholeNumber(1, 10));
    app.add_option("--json", s.json, "also write the report as JSON")->type_name("FILE");
    app.add_option("--junit", s.junit, "also write the report as JUnit XML, for CI")
        ->type_name("FILE");
    app.add_option("--frames", s.checks.frames,
                   "frames of the hostile-position run (default: 500 to level 4, 3000 to 7, "
                   "20000 above)")
        ->type_name("N")
        ->check(wholeNumber(1, 10000000));
    app.add_option_function<int>(
           "--seed", [&s](int v) { s.checks.seed = static_cast<unsigned>(v); },
           "seed of the random positions and of srand (default 1)")
        ->type_name("N")
        ->check(wholeNumber(0, 2147483647L));
    app.add_option("--repeat", s.repeat,
                   "run the checks N times, with the seeds seed, seed+1, ... (default 1)")
        ->type_name("N")
        ->check(wholeNumber(1, 1000));
    app.add_flag("--strict", s.strict, "count warnings as failures");
    app.add_option("--allow", s.allow,
                   "accept a warning of the check NAME even with --strict (repeatable)")
        ->type_name("NAME");
    app.add_flag("--randomise", s.randomise,
                 "run the checks in a shuffled order, from a seed that is printed");
    app.add_option_function<int>(
           "--order-seed",
           [&s](int v) {
               s.randomise = true;
               s.hasOrderSeed = true;
               s.orderSeed = static_cast<unsigned>(v);
           },
           "the shuffled order of this seed (implies --randomise)")
        ->type_name("N")
        ->check(wholeNumber(0, 2147483647L));
    app.add_option("--output-dir", s.outputDir,
                   "keep each check's log (result, figures, what the plug-in printed) in DIR")
        ->type_name("DIR")
        ->check(notEmpty("folder name"));
    app.add_option("--timeout", s.timeout, "time allowed for each check (default 300)")
        ->type_name("SECONDS")
        ->check(wholeNumber(1, 86400));
    app.add_option("--only", s.only,
                   "run only the checks named NAME, or whose name starts with it (repeatable, or "
                   "NAME,NAME,...)")
        ->type_name("NAME")
        ->delimiter(',');
    app.add_flag("--list", s.list, "list the checks with their levels and exit");
    app.add_flag_function(
        "--no-fork", [&s](std::int64_t) { s.fork = false; },
        "run the checks in this process (a crash then ends the validator)");
}

struct Outcome {
    std::string name;
    std::string what;
    int level = 0;
    unsigned seed = 0;
    CheckResult result;
    double seconds = 0.0;
    std::string rerun;   // the command that runs just this case again
    std::string printed; // what the plug-in printed during the check
};

struct Totals {
    int passed = 0;
    int warnings = 0;
    int failed = 0;
};

// Room for the name of the plug-in call under way, shared with the child.
constexpr size_t kTraceSize = 256;

CheckResult runHere(const Check& check, const CheckOptions& options) {
    CheckContext context(options);
    check.run(context);
    return context.result();
}

std::string rerunCommand(const ValidateSettings& s, const std::string& name, unsigned seed) {
    std::string command = shellQuote(invokedAs()) + " validate " + shellQuote(s.checks.bundle) +
                          " --only " + name + " --seed " + std::to_string(seed) + " --level " +
                          std::to_string(s.checks.level);
    if (s.checks.frames > 0)
        command += " --frames " + std::to_string(s.checks.frames);
    return command;
}

// What the process prints while a check runs in it (--no-fork): standard
// output and error go to a file, read back when the check is done.
class PrintedCapture {
public:
    PrintedCapture() {
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        file_ = std::tmpfile();
        if (file_ == nullptr)
            return;
        savedOut_ = dup(STDOUT_FILENO);
        savedErr_ = dup(STDERR_FILENO);
        dup2(fileno(file_), STDOUT_FILENO);
        dup2(fileno(file_), STDERR_FILENO);
        active = this;
    }
    ~PrintedCapture() { (void)finish(); }
    PrintedCapture(const PrintedCapture&) = delete;
    PrintedCapture& operator=(const PrintedCapture&) = delete;

    // Puts the standard output and error back; what was printed.
    std::string finish() {
        if (file_ == nullptr)
            return std::string();
        active = nullptr;
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        dup2(savedOut_, STDOUT_FILENO);
        dup2(savedErr_, STDERR_FILENO);
        close(savedOut_);
        close(savedErr_);
        std::string text;
        std::rewind(file_);
        char buffer[4096];
        size_t n = 0;
        while (text.size() < kPrintedKept && (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0)
            text.append(buffer, n);
        std::fclose(file_);
        file_ = nullptr;
        return text;
    }

    // The capture under way, for an exit() in the middle of it.
    static PrintedCapture* active;

private:
    FILE* file_ = nullptr;
    int savedOut_ = -1;
    int savedErr_ = -1;
};

PrintedCapture* PrintedCapture::active = nullptr;

Outcome prepareOutcome(const Check& check, unsigned seed) {
    Outcome outcome;
    outcome.name = check.name;
    outcome.what = check.what;
    outcome.level = check.level;
    outcome.seed = seed;
    return outcome;
}

Outcome runOne(const Check& check, const ValidateSettings& s, unsigned seed, char* trace) {
    Outcome outcome = prepareOutcome(check, seed);
    CheckOptions options = s.checks;
    options.seed = seed;
    const auto start = std::chrono::steady_clock::now();
    if (s.fork) {
        setCallTrace(trace, kTraceSize);
        const ChildResult child =
            runInChild([&] { return jsonText(runHere(check, options).toJson()); }, s.timeout);
        outcome.printed = child.printed;
        if (!child.finished()) {
            outcome.result.verdict = Verdict::Fail;
            outcome.result.reason = child.reason;
            const std::string during = lastCall();
            if (!during.empty() && child.status != ChildResult::EndedEarly &&
                child.status != ChildResult::Interrupted)
                outcome.result.reason += " during " + during;
        } else if (!CheckResult::fromJson(json::parse(child.output, nullptr, false),
                                          outcome.result)) {
            outcome.result.verdict = Verdict::Fail;
            outcome.result.reason = "the check's process sent no readable result";
        }
        setCallTrace(nullptr, 0);
    } else {
        PrintedCapture capture;
        outcome.result = runHere(check, options);
        outcome.printed = capture.finish();
    }
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (outcome.result.verdict != Verdict::Pass)
        outcome.rerun = rerunCommand(s, outcome.name, seed);
    return outcome;
}

// Whether the outcome counts as a failure: a failure, or a warning with
// --strict unless the check's warning is allowed.
bool counts(const Outcome& o, const ValidateSettings& s) {
    if (o.result.verdict == Verdict::Fail)
        return true;
    if (!s.strict || o.result.verdict != Verdict::Warn)
        return false;
    return std::find(s.allow.begin(), s.allow.end(), o.name) == s.allow.end();
}

Totals tally(const std::vector<Outcome>& outcomes, const ValidateSettings& s) {
    Totals t;
    for (const Outcome& o : outcomes) {
        if (counts(o, s))
            ++t.failed;
        else if (o.result.verdict == Verdict::Warn)
            ++t.warnings;
        else
            ++t.passed;
    }
    return t;
}

std::string plural(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "19 checks: 17 passed, 2 warnings, 0 failed".
std::string summaryLine(const std::vector<Outcome>& outcomes, const Totals& t) {
    return plural(static_cast<int>(outcomes.size()), "check", "checks") + ": " +
           std::to_string(t.passed) + " passed, " + plural(t.warnings, "warning", "warnings") +
           ", " + std::to_string(t.failed) + " failed";
}

std::vector<unsigned> seedsOf(const ValidateSettings& s) {
    std::vector<unsigned> seeds;
    for (int r = 0; r < s.repeat; ++r)
        seeds.push_back(s.checks.seed + static_cast<unsigned>(r));
    return seeds;
}

json jsonReport(const ValidateSettings& s, const PluginFacts& facts,
                const std::vector<Outcome>& outcomes, const std::string& loadError) {
    const Totals t = tally(outcomes, s);
    json checks = json::array();
    for (const Outcome& o : outcomes) {
        json entry = {{"name", o.name},
                      {"description", o.what},
                      {"level", o.level},
                      {"seed", o.seed},
                      {"result", verdictName(o.result.verdict)},
                      {"passed", !counts(o, s)},
                      {"reason", o.result.reason},
                      {"seconds", o.seconds}};
        if (!o.result.details.empty())
            entry["details"] = o.result.details;
        if (!o.rerun.empty())
            entry["rerun"] = o.rerun;
        if (!o.printed.empty())
            entry["output"] = o.printed;
        checks.push_back(entry);
    }
    json report = {{"bundle", s.checks.bundle},
                   {"name", facts.name},
                   {"author", facts.author},
                   {"renderer", facts.renderer},
                   {"glVersion", facts.version},
                   {"level", s.checks.level},
                   {"seeds", seedsOf(s)},
                   {"strict", s.strict},
                   {"allowed", s.allow},
                   {"passed", t.failed == 0 && loadError.empty()},
                   {"summary", summaryLine(outcomes, t)},
                   {"counts",
                    {{"checks", outcomes.size()},
                     {"passed", t.passed},
                     {"warnings", t.warnings},
                     {"failed", t.failed}}},
                   {"checks", checks}};
    if (s.randomise)
        report["orderSeed"] = s.orderSeed;
    if (!loadError.empty())
        report["loadError"] = loadError;
    return report;
}

// One test suite per seed, one test case per check; warnings as properties,
// failures with their reason and the command that reruns them.
std::string junitReport(const ValidateSettings& s, const PluginFacts& facts,
                        const std::vector<Outcome>& outcomes) {
    const Totals all = tally(outcomes, s);
    char seconds[32];
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml += "<testsuites name=\"mixhost validate\" tests=\"" + std::to_string(outcomes.size()) +
           "\" failures=\"" + std::to_string(all.failed) + "\">\n";
    for (const unsigned seed : seedsOf(s)) {
        std::vector<const Outcome*> run;
        double total = 0.0;
        for (const Outcome& o : outcomes)
            if (o.seed == seed) {
                run.push_back(&o);
                total += o.seconds;
            }
        int failures = 0;
        for (const Outcome* o : run)
            failures += counts(*o, s) ? 1 : 0;
        std::snprintf(seconds, sizeof seconds, "%.3f", total);
        // A bundle that did not load has no name or renderer: its suite is
        // named after the bundle, and those properties are left out.
        const bool loaded = !facts.renderer.empty();
        xml += "  <testsuite name=\"" + xmlText(loaded ? facts.name : s.checks.bundle) + " (seed " +
               std::to_string(seed) + ")\" tests=\"" + std::to_string(run.size()) +
               "\" failures=\"" + std::to_string(failures) +
               "\" errors=\"0\" skipped=\"0\" time=\"" + seconds + "\">\n";
        xml += "    <properties>\n";
        std::vector<std::pair<std::string, std::string>> properties = {{"bundle", s.checks.bundle}};
        if (loaded) {
            properties.push_back({"plugin", facts.name + " by " + facts.author});
            properties.push_back({"renderer", facts.renderer + ", " + facts.version});
        }
        properties.push_back({"level", std::to_string(s.checks.level)});
        properties.push_back({"seed", std::to_string(seed)});
        properties.push_back({"strict", s.strict ? "true" : "false"});
        for (const auto& [key, value] : properties)
            xml += "      <property name=\"" + key + "\" value=\"" + xmlText(value) + "\"/>\n";
        xml += "    </properties>\n";
        for (const Outcome* o : run) {
            std::snprintf(seconds, sizeof seconds, "%.3f", o->seconds);
            xml += "    <testcase classname=\"mixhost.validate\" name=\"" + xmlText(o->name) +
                   "\" time=\"" + seconds + "\">\n";
            if (o->result.verdict == Verdict::Warn)
                xml += "      <properties>\n        <property name=\"warning\" value=\"" +
                       xmlText(o->result.reason) + "\"/>\n      </properties>\n";
            if (counts(*o, s))
                xml += "      <failure message=\"" + xmlText(o->result.reason) + "\">" +
                       xmlText(o->result.reason + "\nTo rerun: " + o->rerun) + "</failure>\n";
            // What the plug-in printed is the case's output; a passing case
            // also says what the check found.
            std::string out = counts(*o, s) ? std::string() : o->result.reason;
            if (!o->printed.empty())
                out += (out.empty() ? "" : "\n") + std::string("Printed by the plug-in:\n") +
                       o->printed;
            if (!out.empty())
                xml += "      <system-out>" + xmlText(out) + "</system-out>\n";
            xml += "    </testcase>\n";
        }
        xml += "  </testsuite>\n";
    }
    return xml + "</testsuites>\n";
}

// Whether a report goes to this process's standard output: "-", or a name
// of the file standard output is.
bool toStandardOutput(const std::string& path) {
    if (path == "-" || path == "/dev/stdout" || path == "/proc/self/fd/1")
        return true;
    struct stat file {};
    struct stat out {};
    return stat(path.c_str(), &file) == 0 && fstat(STDOUT_FILENO, &out) == 0 &&
           !S_ISREG(file.st_mode) && file.st_dev == out.st_dev && file.st_ino == out.st_ino;
}

bool writeReport(const std::string& path, const std::string& text, std::string& error) {
    if (!toStandardOutput(path))
        return writeFileAtomically(path, text, error);
    std::fflush(stdout);
    if (!writeAll(STDOUT_FILENO, text)) {
        error = std::string("cannot write to standard output: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Writes the reports asked for; false (and a message printed) when one of
// them could not be written.
bool writeReports(const ValidateSettings& s, const PluginFacts& facts,
                  const std::vector<Outcome>& outcomes, const std::string& loadError) {
    bool written = true;
    std::string error;
    if (!s.json.empty() &&
        !writeReport(s.json, jsonText(jsonReport(s, facts, outcomes, loadError), 2) + "\n",
                     error)) {
        std::cerr << "mixhost: the JSON report was not written: " << error << "\n";
        written = false;
    }
    if (!s.junit.empty() && !writeReport(s.junit, junitReport(s, facts, outcomes), error)) {
        std::cerr << "mixhost: the JUnit report was not written: " << error << "\n";
        written = false;
    }
    return written;
}

// The bundle could not be run: the reports hold the load error as their
// one failed check.
int loadFailed(const ValidateSettings& s, const std::string& error, int status) {
    Outcome load;
    load.name = "load";
    load.what = "the bundle loads and its factory makes a plug-in object";
    load.level = 1;
    load.seed = s.checks.seed;
    load.result.verdict = Verdict::Fail;
    load.result.reason = error;
    load.rerun = shellQuote(invokedAs()) + " info " + shellQuote(s.checks.bundle);
    PluginFacts none;
    if (!writeReports(s, none, {load}, error))
        return kExitBadInput;
    if (status == kExitBadInput)
        return badInput(error);
    std::cerr << "mixhost: loading the plug-in " << error << "\n";
    return status;
}

bool selected(const Check& check, const ValidateSettings& s) {
    if (s.only.empty())
        return check.level <= s.checks.level;
    // A name given in full runs at any level; a prefix keeps to the level.
    for (const std::string& only : s.only)
        if (only == check.name || (startsWith(check.name, only) && check.level <= s.checks.level))
            return true;
    return false;
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : ", ") + word;
    return text;
}

// "frames.endpoints-seed1.log": a check's log for --output-dir.
void writeCheckLog(const ValidateSettings& s, const Outcome& o) {
    if (s.outputDir.empty())
        return;
    json log = {{"name", o.name},
                {"seed", o.seed},
                {"result", verdictName(o.result.verdict)},
                {"reason", o.result.reason},
                {"seconds", o.seconds},
                {"details", o.result.details}};
    if (!o.rerun.empty())
        log["rerun"] = o.rerun;
    const std::string text =
        jsonText(log, 2) + "\n--- printed by the plug-in ---\n" + utf8Text(o.printed);
    std::string error;
    const std::string path = s.outputDir + "/" + o.name + "-seed" + std::to_string(o.seed) + ".log";
    if (!writeFileAtomically(path, text, error))
        std::cerr << "mixhost: warning: " << error << "\n";
}

// The lines a check printed, indented under a heading, apart from the table.
void printPrinted(FILE* out, const Outcome& o) {
    if (o.printed.empty())
        return;
    std::fprintf(out, "  output of %s (seed %u), printed by the plug-in:\n", o.name.c_str(),
                 o.seed);
    std::string line;
    for (const char c : utf8Text(o.printed) + (o.printed.back() == '\n' ? "" : "\n")) {
        if (c != '\n') {
            line += c;
            continue;
        }
        std::fprintf(out, "  | %s\n", line.c_str());
        line.clear();
    }
}

const CommandLine<ValidateSettings> kValidateCommand = {"validate", kValidateSummary,
                                                        defineValidate};

} // namespace

void printValidateHelp(std::ostream& out) {
    kValidateCommand.printHelp(out);
}

int runValidate(const std::vector<std::string>& args) {
    ValidateSettings s;
    if (const int status = kValidateCommand.read(args, s); status != kContinue)
        return status;
    if (s.list) {
        std::printf("%-32s %-5s %s\n", "CHECK", "LEVEL", "WHAT IT CHECKS");
        for (const Check& check : allChecks())
            std::printf("%-32s %-5d %s\n", check.name, check.level, check.what);
        return kExitOk;
    }
    std::vector<const Check*> checks;
    for (const Check& check : allChecks())
        if (selected(check, s))
            checks.push_back(&check);
    if (checks.empty())
        return usageError("validate", "no check is named '" + joined(s.only) +
                                          "', and none up to level " +
                                          std::to_string(s.checks.level) +
                                          " has a name that starts with it (see --list)");
    for (const std::string& name : s.allow) {
        bool known = false;
        for (const Check& check : allChecks())
            known = known || name == check.name;
        if (!known)
            return usageError("validate",
                              "--allow " + name + ": no check has that name (see --list)");
    }
    std::string error;
    for (const std::string* report : {&s.json, &s.junit})
        if (!report->empty() && !toStandardOutput(*report) && !canWriteFile(*report, error))
            return badInput("cannot write the report: " + error);
    if (!s.outputDir.empty() && !prepareOutputFolder(s.outputDir, error))
        return badInput(error);
    // A report sent to standard output gets it alone: the table goes to
    // standard error then.
    const bool reportToStdout = (!s.json.empty() && toStandardOutput(s.json)) ||
                                (!s.junit.empty() && toStandardOutput(s.junit));
    FILE* table = reportToStdout ? stderr : stdout;

    // Stopped between checks on SIGINT or SIGTERM; the check under way is
    // killed with its process group.
    acceptStopRequests(s.fork);

    // Shared with each check's process, so that a crash can name the call.
    void* shared = s.fork ? mmap(nullptr, kTraceSize, PROT_READ | PROT_WRITE,
                                 MAP_SHARED | MAP_ANONYMOUS, -1, 0)
                          : MAP_FAILED;
    char* trace = shared != MAP_FAILED ? static_cast<char*>(shared) : nullptr;

    // Can the plug-in be run at all? Bad bundles are bad input, not failed
    // checks; a crash here is the plug-in's own failure.
    PluginFacts facts;
    if (s.fork) {
        setCallTrace(trace, kTraceSize);
        const ChildResult child = runInChild(
            [&] {
                PluginFacts f;
                std::string reason;
                if (!probePlugin(s.checks.bundle, f, reason))
                    return jsonText(json{{"error", reason}});
                return jsonText(json{{"name", f.name},
                                     {"author", f.author},
                                     {"renderer", f.renderer},
                                     {"version", f.version}});
            },
            s.timeout);
        const std::string during = lastCall();
        setCallTrace(nullptr, 0);
        if (child.status == ChildResult::Interrupted)
            return stopStatus();
        if (!child.finished())
            return loadFailed(s,
                              child.reason +
                                  (!during.empty() && child.status != ChildResult::EndedEarly
                                       ? " during " + during
                                       : std::string()),
                              kExitFailed);
        const json probe = json::parse(child.output, nullptr, false);
        if (!probe.is_object())
            return loadFailed(s, "the probe sent no readable result", kExitFailed);
        if (probe.contains("error"))
            return loadFailed(s, probe["error"].get<std::string>(), kExitBadInput);
        facts = {probe.value("name", ""), probe.value("author", ""), probe.value("renderer", ""),
                 probe.value("version", "")};
    } else {
        setEarlyExitHandler([&s](int status, const std::string& call) {
            (void)loadFailed(s, earlyExitReason(status, call), kExitFailed);
            _exit(kExitFailed);
        });
        if (!probePlugin(s.checks.bundle, facts, error))
            return loadFailed(s, error, kExitBadInput);
    }

    if (s.randomise && !s.hasOrderSeed)
        s.orderSeed = std::random_device{}() % 2147483647u;
    std::string seedText = std::to_string(s.checks.seed);
    if (s.repeat > 1)
        seedText += " to " + std::to_string(s.checks.seed + static_cast<unsigned>(s.repeat) - 1);
    std::fprintf(table, "Validating %s\nPlug-in:  \"%s\" by \"%s\"\nOpenGL:   %s, %s\n",
                 utf8Text(s.checks.bundle).c_str(), utf8Text(facts.name).c_str(),
                 utf8Text(facts.author).c_str(), facts.renderer.c_str(), facts.version.c_str());
    std::fprintf(table, "Level:    %d%s\nSeed:     %s\n", s.checks.level,
                 s.strict ? ", strict" : "", seedText.c_str());
    if (!s.allow.empty())
        std::fprintf(table, "Allowed:  warnings of %s\n", joined(s.allow).c_str());
    if (s.randomise)
        std::fprintf(table, "Order:    shuffled with seed %u (repeat with --order-seed %u)\n",
                     s.orderSeed, s.orderSeed);
    std::vector<Outcome> outcomes;
    // With --no-fork a plug-in's exit() ends this process: the check under
    // way fails with the call named, and the reports are written first.
    Outcome current;
    if (!s.fork)
        setEarlyExitHandler([&](int status, const std::string& call) {
            // Standard output and error go back from the check's capture.
            if (PrintedCapture::active != nullptr)
                current.printed = PrintedCapture::active->finish();
            current.result.verdict = Verdict::Fail;
            current.result.reason = earlyExitReason(status, call);
            current.rerun = rerunCommand(s, current.name, current.seed);
            outcomes.push_back(current);
            const Totals t = tally(outcomes, s);
            std::fprintf(table, "%-32s %-6s %8s  %s\n", current.name.c_str(), "FAIL", "",
                         utf8Text(current.result.reason).c_str());
            std::fprintf(table, "\n%s (the run ended there)\n", summaryLine(outcomes, t).c_str());
            std::fflush(table);
            (void)writeReports(s, facts, outcomes, std::string());
            _exit(kExitFailed);
        });
    bool stopped = false;
    for (const unsigned seed : seedsOf(s)) {
        if (stopped)
            break;
        if (s.repeat > 1)
            std::fprintf(table, "\nRun with seed %u\n", seed);
        std::fprintf(table, "\n%-32s %-6s %8s  %s\n", "CHECK", "RESULT", "TIME", "DETAILS");
        std::vector<const Check*> order = checks;
        if (s.randomise) {
            std::mt19937 shuffle(s.orderSeed + seed);
            std::shuffle(order.begin(), order.end(), shuffle);
        }
        std::vector<Outcome> printedBy;
        for (const Check* check : order) {
            // Everything said so far reaches its file before the check runs.
            std::fflush(nullptr);
            current = prepareOutcome(*check, seed);
            const Outcome outcome = runOne(*check, s, seed, trace);
            if (stopSignal() != 0) {
                stopped = true;
                break;
            }
            const char* shown = counts(outcome, s) ? "FAIL" : verdictName(outcome.result.verdict);
            std::fprintf(table, "%-32s %-6s %7.2fs  %s\n", outcome.name.c_str(), shown,
                         outcome.seconds, utf8Text(outcome.result.reason).c_str());
            if (!outcome.rerun.empty())
                std::fprintf(table, "%-32s %-6s %8s  to rerun: %s\n", "", "", "",
                             utf8Text(outcome.rerun).c_str());
            std::fflush(table);
            writeCheckLog(s, outcome);
            if (!outcome.printed.empty())
                printedBy.push_back(outcome);
            outcomes.push_back(outcome);
        }
        // What the plug-in printed, apart from the table.
        if (!printedBy.empty()) {
            std::fprintf(table, "\nWhat the plug-in printed:\n");
            for (const Outcome& o : printedBy)
                printPrinted(table, o);
        }
    }
    setEarlyExitHandler(nullptr);
    if (trace != nullptr)
        munmap(shared, kTraceSize);
    const Totals t = tally(outcomes, s);
    std::fprintf(table, "\n%s\n", summaryLine(outcomes, t).c_str());
    if (stopped)
        std::fprintf(table, "Stopped by %s after %zu checks; the check under way was killed.\n",
                     signalName(stopSignal()).c_str(), outcomes.size());
    std::fflush(table);
    if (!writeReports(s, facts, outcomes, std::string()))
        return kExitBadInput;
    if (stopped)
        return stopStatus();
    return t.failed == 0 ? kExitOk : kExitFailed;
}

} // namespace mixhost
