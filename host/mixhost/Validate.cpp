// mixhost validate: runs the registered checks up to a level on a plug-in,
// each in a child process of its own (with its own OpenGL context), so that
// a crash or a hang becomes a failed check instead of a dead validator. The
// results go to the terminal and, for CI, to JSON and JUnit reports.
#include <sys/mman.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <utility>
#include <vector>

#include "OutputFile.h"
#include "CheckHarness.h"
#include "ChildProcess.h"
#include "Cli.h"
#include "Commands.h"
#include "Text.h"

namespace mixhost {

namespace {

using json = nlohmann::ordered_json;

struct ValidateSettings {
    CheckOptions checks;
    std::string json;
    std::string junit;
    std::string only;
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
    app.add_option("--timeout", s.timeout, "time allowed for each check (default 300)")
        ->type_name("SECONDS")
        ->check(wholeNumber(1, 86400));
    app.add_option("--only", s.only,
                   "run only the check named NAME, or the checks whose name starts with it")
        ->type_name("NAME");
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
    std::string rerun; // the command that runs just this case again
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
    std::string command = "mixhost validate " + shellQuote(s.checks.bundle) + " --only " + name +
                          " --seed " + std::to_string(seed) + " --level " +
                          std::to_string(s.checks.level);
    if (s.checks.frames > 0)
        command += " --frames " + std::to_string(s.checks.frames);
    return command;
}

Outcome runOne(const Check& check, const ValidateSettings& s, unsigned seed, char* trace) {
    Outcome outcome;
    outcome.name = check.name;
    outcome.what = check.what;
    outcome.level = check.level;
    outcome.seed = seed;
    CheckOptions options = s.checks;
    options.seed = seed;
    const auto start = std::chrono::steady_clock::now();
    if (s.fork) {
        setCallTrace(trace, kTraceSize);
        const ChildResult child =
            runInChild([&] { return runHere(check, options).toJson().dump(); }, s.timeout);
        if (!child.finished()) {
            outcome.result.verdict = Verdict::Fail;
            outcome.result.reason = child.reason;
            const std::string during = lastCall();
            if (!during.empty())
                outcome.result.reason += " during " + during;
        } else if (!CheckResult::fromJson(json::parse(child.output, nullptr, false),
                                          outcome.result)) {
            outcome.result.verdict = Verdict::Fail;
            outcome.result.reason = "the check's process sent no readable result";
        }
        setCallTrace(nullptr, 0);
    } else {
        outcome.result = runHere(check, options);
    }
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (outcome.result.verdict != Verdict::Pass)
        outcome.rerun = rerunCommand(s, outcome.name, seed);
    return outcome;
}

bool counts(const Outcome& o, bool strict) {
    return o.result.verdict == Verdict::Fail || (strict && o.result.verdict == Verdict::Warn);
}

Totals tally(const std::vector<Outcome>& outcomes, bool strict) {
    Totals t;
    for (const Outcome& o : outcomes) {
        if (counts(o, strict))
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
    const Totals t = tally(outcomes, s.strict);
    json checks = json::array();
    for (const Outcome& o : outcomes) {
        json entry = {{"name", o.name},
                      {"description", o.what},
                      {"level", o.level},
                      {"seed", o.seed},
                      {"result", verdictName(o.result.verdict)},
                      {"passed", !counts(o, s.strict)},
                      {"reason", o.result.reason},
                      {"seconds", o.seconds}};
        if (!o.result.details.empty())
            entry["details"] = o.result.details;
        if (!o.rerun.empty())
            entry["rerun"] = o.rerun;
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
                   {"passed", t.failed == 0 && loadError.empty()},
                   {"summary", summaryLine(outcomes, t)},
                   {"counts",
                    {{"checks", outcomes.size()},
                     {"passed", t.passed},
                     {"warnings", t.warnings},
                     {"failed", t.failed}}},
                   {"checks", checks}};
    if (!loadError.empty())
        report["loadError"] = loadError;
    return report;
}

std::string xmlText(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            // XML 1.0 has no place for other control characters.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t')
                out += ' ';
            else
                out += c;
        }
    }
    return out;
}

// One test suite per seed, one test case per check; warnings as properties,
// failures with their reason and the command that reruns them.
std::string junitReport(const ValidateSettings& s, const PluginFacts& facts,
                        const std::vector<Outcome>& outcomes) {
    const Totals all = tally(outcomes, s.strict);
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
            failures += counts(*o, s.strict) ? 1 : 0;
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
            if (counts(*o, s.strict))
                xml += "      <failure message=\"" + xmlText(o->result.reason) + "\">" +
                       xmlText(o->result.reason + "\nTo rerun: " + o->rerun) + "</failure>\n";
            else
                xml += "      <system-out>" + xmlText(o->result.reason) + "</system-out>\n";
            xml += "    </testcase>\n";
        }
        xml += "  </testsuite>\n";
    }
    return xml + "</testsuites>\n";
}

// Writes the reports asked for; false (and a message printed) when one of
// them could not be written.
bool writeReports(const ValidateSettings& s, const PluginFacts& facts,
                  const std::vector<Outcome>& outcomes, const std::string& loadError) {
    bool written = true;
    std::string error;
    if (!s.json.empty() &&
        !writeFileAtomically(s.json, jsonReport(s, facts, outcomes, loadError).dump(2) + "\n",
                             error)) {
        std::cerr << "mixhost: the JSON report was not written: " << error << "\n";
        written = false;
    }
    if (!s.junit.empty() && !writeFileAtomically(s.junit, junitReport(s, facts, outcomes), error)) {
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
    load.rerun = "mixhost info " + shellQuote(s.checks.bundle);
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
    return s.only == check.name ||
           (startsWith(check.name, s.only) && check.level <= s.checks.level);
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
        return usageError("validate", "no check is named '" + s.only + "', and none up to level " +
                                          std::to_string(s.checks.level) +
                                          " has a name that starts with it (see --list)");
    std::string error;
    for (const std::string* report : {&s.json, &s.junit})
        if (!report->empty() && !canWriteFile(*report, error))
            return badInput("cannot write the report: " + error);

    // Shared with each check's process, so that a crash can name the call.
    void* shared = s.fork ? mmap(nullptr, kTraceSize, PROT_READ | PROT_WRITE,
                                 MAP_SHARED | MAP_ANONYMOUS, -1, 0)
                          : MAP_FAILED;
    char* trace = shared != MAP_FAILED ? static_cast<char*>(shared) : nullptr;

    // Can the plug-in be run at all? Bad bundles are bad input, not failed
    // checks; a crash here is the plug-in's own failure.
    PluginFacts facts;
    if (s.fork) {
        const ChildResult child = runInChild(
            [&] {
                PluginFacts f;
                std::string reason;
                if (!probePlugin(s.checks.bundle, f, reason))
                    return json{{"error", reason}}.dump();
                return json{{"name", f.name},
                            {"author", f.author},
                            {"renderer", f.renderer},
                            {"version", f.version}}
                    .dump();
            },
            s.timeout);
        if (!child.finished())
            return loadFailed(s, child.reason, kExitFailed);
        const json probe = json::parse(child.output, nullptr, false);
        if (!probe.is_object())
            return loadFailed(s, "the probe sent no readable result", kExitFailed);
        if (probe.contains("error"))
            return loadFailed(s, probe["error"].get<std::string>(), kExitBadInput);
        facts = {probe.value("name", ""), probe.value("author", ""), probe.value("renderer", ""),
                 probe.value("version", "")};
    } else if (!probePlugin(s.checks.bundle, facts, error)) {
        return loadFailed(s, error, kExitBadInput);
    }

    std::string seedText = std::to_string(s.checks.seed);
    if (s.repeat > 1)
        seedText += " to " + std::to_string(s.checks.seed + static_cast<unsigned>(s.repeat) - 1);
    std::cout << "Validating " << s.checks.bundle << "\n"
              << "Plug-in:  \"" << facts.name << "\" by \"" << facts.author << "\"\n"
              << "OpenGL:   " << facts.renderer << ", " << facts.version << "\n"
              << "Level:    " << s.checks.level << (s.strict ? ", strict" : "") << "\n"
              << "Seed:     " << seedText << "\n";
    std::vector<Outcome> outcomes;
    for (const unsigned seed : seedsOf(s)) {
        if (s.repeat > 1)
            std::cout << "\nRun with seed " << seed << "\n";
        std::printf("\n%-32s %-6s %8s  %s\n", "CHECK", "RESULT", "TIME", "DETAILS");
        for (const Check* check : checks) {
            const Outcome outcome = runOne(*check, s, seed, trace);
            const char* shown =
                counts(outcome, s.strict) ? "FAIL" : verdictName(outcome.result.verdict);
            std::printf("%-32s %-6s %7.2fs  %s\n", outcome.name.c_str(), shown, outcome.seconds,
                        outcome.result.reason.c_str());
            if (!outcome.rerun.empty())
                std::printf("%-32s %-6s %8s  to rerun: %s\n", "", "", "", outcome.rerun.c_str());
            std::fflush(stdout);
            outcomes.push_back(outcome);
        }
    }
    if (trace != nullptr)
        munmap(shared, kTraceSize);
    const Totals t = tally(outcomes, s.strict);
    std::cout << "\n" << summaryLine(outcomes, t) << "\n";
    if (!writeReports(s, facts, outcomes, std::string()))
        return kExitBadInput;
    return t.failed == 0 ? kExitOk : kExitFailed;
}

} // namespace mixhost
