// mixhost validate: the command line of the validator, its table on the
// terminal and its reports; the run itself (each check in a child process
// of its own, the hang rule, the tally) is the validator engine's.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <random>
#include <vector>

#include "base/OutputFile.h"
#include "base/ProcessEnd.h"
#include "base/Text.h"
#include "mixhost/Cli.h"
#include "mixhost/Commands.h"
#include "validate/CheckHarness.h"
#include "validate/ChildProcess.h"
#include "validate/Engine.h"
#include "validate/ValidateReport.h"

namespace mixhost {

namespace {

using json = nlohmann::ordered_json;

// Holds what the command line asked for. The `run` part is what the engine and the report writers
// are given; the other fields are used only by the functions here.
struct ValidateSettings {
    RunSettings run;
    std::string json;
    std::string junit;
    std::vector<std::string> only;
    std::string outputDir;
    // Needed because 0 is a valid --order-seed, so the number alone can't tell whether one was
    // given. Without it, runValidate would draw a random seed over the user's.
    bool hasOrderSeed = false;
    bool list = false;
};

const char* const kValidateSummary =
    "Checks a plug-in against the host interface; exits 1 if any check fails, 2 if the bundle "
    "cannot be loaded or a report cannot be written.";

// Binds the options to the fields of `s` by reference, and the lambdas capture it the same way, so
// `s` has to outlive the parse. A field whose option is absent keeps the value it had before.
void defineValidate(CLI::App& app, ValidateSettings& s) {
    initCommand(app);
    addBundleArgument(app, s.run.checks.bundle);
    app.add_option("--level", s.run.checks.level,
                   "how hard to check, 1 (quick, for every change) to 10 (long, for a release); "
                   "runs the checks up to it (default 5)")
        ->type_name("N")
        ->check(wholeNumber(1, 10));
    app.add_option("--json", s.json, "also write the report as JSON (- for standard output)")
        ->type_name("FILE")
        ->check(notEmpty("report name"));
    app.add_option("--junit", s.junit,
                   "also write the report as JUnit XML, for CI (- for standard output)")
        ->type_name("FILE")
        ->check(notEmpty("report name"));
    app.add_option("--frames", s.run.checks.frames,
                   "frames of the hostile-position run (default: 500 to level 4, 3000 to 7, "
                   "20000 above)")
        ->type_name("N")
        ->check(wholeNumber(1, 10000000));
    // Read as an int and then cast: the range check stops at 2147483647, so each accepted value
    // fits both types and the cast changes nothing.
    app.add_option_function<int>(
           "--seed", [&s](int v) { s.run.checks.seed = static_cast<unsigned>(v); },
           "seed of the random positions and of srand (default 1)")
        ->type_name("N")
        ->check(wholeNumber(0, 2147483647L));
    app.add_option("--repeat", s.run.repeat,
                   "run the checks N times, with the seeds seed, seed+1, ... (default 1)")
        ->type_name("N")
        ->check(wholeNumber(1, 1000));
    app.add_flag("--strict", s.run.strict, "count warnings as failures");
    app.add_option("--allow", s.run.allow,
                   "accept a warning of the check NAME even with --strict (repeatable)")
        ->type_name("NAME");
    app.add_flag("--randomise", s.run.randomise,
                 "run the checks in a shuffled order, from a seed that is printed");
    app.add_option_function<int>(
           "--order-seed",
           [&s](int v) {
               s.run.randomise = true;
               s.hasOrderSeed = true;
               s.run.orderSeed = static_cast<unsigned>(v);
           },
           "the shuffled order of this seed (implies --randomise)")
        ->type_name("N")
        ->check(wholeNumber(0, 2147483647L));
    app.add_option("--output-dir", s.outputDir,
                   "keep each check's log (result, figures, what the plug-in printed) in DIR")
        ->type_name("DIR")
        ->check(notEmpty("folder name"));
    app.add_option("--timeout", s.run.timeout, "time allowed for each check (default 300)")
        ->type_name("SECONDS")
        ->check(wholeNumber(1, 86400));
    // Lands in `run.callTimeout`; runValidate copies it to `run.checks.callTimeout` after the
    // parse.
    app.add_option("--call-timeout", s.run.callTimeout,
                   "time allowed for one plug-in call; a call that takes longer is a hang, and "
                   "the checks after it are not run (default 10)")
        ->type_name("SECONDS")
        ->check(wholeNumber(1, 86400));
    // With the delimiter, `--only a,b` fills the list just as `--only a --only b` does.
    app.add_option("--only", s.only,
                   "run only the checks named NAME, or whose name starts with it (repeatable, or "
                   "NAME,NAME,...)")
        ->type_name("NAME")
        ->delimiter(',');
    app.add_flag("--list", s.list, "list the checks with their levels and exit");
    app.add_flag_function(
        "--no-fork", [&s](std::int64_t) { s.run.fork = false; },
        "run the checks in this process (a crash then ends the validator)");
}

// Writes the reports asked for; false (and a message printed) when one of
// them could not be written.
bool writeReports(const ValidateSettings& s, const PluginFacts& facts,
                  const std::vector<Outcome>& outcomes, const std::string& loadError) {
    // The two reports are independent: when the JSON one fails, the JUnit one is still tried, and
    // either failure makes the result false.
    bool written = true;
    std::string error;
    if (!s.json.empty() &&
        !writeReport(s.json, jsonText(validateJson(s.run, facts, outcomes, loadError), 2) + "\n",
                     error)) {
        std::cerr << "mixhost: the JSON report was not written: " << error << "\n";
        written = false;
    }
    if (!s.junit.empty() && !writeReport(s.junit, validateJunit(s.run, facts, outcomes), error)) {
        std::cerr << "mixhost: the JUnit report was not written: " << error << "\n";
        written = false;
    }
    return written;
}

// The bundle could not be run: the reports hold the load error as their
// one failed check.
int loadFailed(const ValidateSettings& s, const std::string& error, int status) {
    // Builds a single outcome named "load" by hand, so that the reports have the same form as
    // after a run. The rerun command is `info` on the same bundle, as there is no check to select.
    Outcome load;
    load.name = "load";
    load.what = "the bundle loads and its factory makes a plug-in object";
    load.level = 1;
    load.seed = s.run.checks.seed;
    load.result.verdict = Verdict::Fail;
    load.result.reason = error;
    load.rerun = shellQuote(invokedAs()) + " info " + shellQuote(s.run.checks.bundle);
    // No facts could be read from the plug-in, so the reports get empty ones.
    PluginFacts none;
    // An unwritten report outweighs `status`: a crash passed in as kExitFailed then ends as
    // kExitBadInput, and writeReports has already printed why.
    if (!writeReports(s, none, {load}, error))
        return kExitBadInput;
    if (status == kExitBadInput)
        return badInput(error);
    std::cerr << "mixhost: loading the plug-in " << error << "\n";
    return status;
}

// One matching name is enough. At --level 5, `--only frames` takes the checks whose names start
// with "frames" up to level 5, and leaves out one of level 7; giving that one's full name takes it
// in.
bool selected(const Check& check, const ValidateSettings& s) {
    const int level = s.run.checks.level;
    if (s.only.empty())
        return check.level <= level;
    // A name given in full runs at any level; a prefix keeps to the level.
    for (const std::string& only : s.only)
        if (only == check.name || (startsWith(check.name, only) && check.level <= level))
            return true;
    return false;
}

// Puts ", " between the words: {"a", "b"} gives "a, b", and an empty list gives "".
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
    // The JSON type keeps the order of insertion, so the fields appear in the log in the order
    // written here.
    json log = {{"name", o.name},
                {"seed", o.seed},
                {"result", verdictName(o.result.verdict)},
                {"reason", o.result.reason},
                {"seconds", o.seconds},
                {"details", o.result.details}};
    if (!o.rerun.empty())
        log["rerun"] = o.rerun;
    // The plug-in's output follows the JSON as plain text, so the file as a whole is not a JSON
    // document; a parser has to stop at the separator line.
    const std::string text =
        jsonText(log, 2) + "\n--- printed by the plug-in ---\n" + utf8Text(o.printed);
    std::string error;
    // The seed in the name keeps the runs of --repeat apart: with seeds 1 and 2 a check leaves two
    // logs instead of the second replacing the first.
    const std::string path = s.outputDir + "/" + o.name + "-seed" + std::to_string(o.seed) + ".log";
    // A log that can't be written is only a warning; it changes neither the check's result nor the
    // exit status.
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
    // A line is printed when its newline is reached, so a missing last one is added: "a\nb" still
    // shows both lines, and "a\n" gets no empty line after it. back() relies on the return above
    // for empty output.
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

// Works in a fixed order: everything that can be refused from the arguments alone comes first,
// then the probe that loads the plug-in, then the checks, then the reports. Mistakes in the
// options are thus found before any plug-in code runs.
int runValidate(const std::vector<std::string>& args) {
    ValidateSettings s;
    // Any status but kContinue means the command is over already, and is the one to end with.
    if (const int status = kValidateCommand.read(args, s); status != kContinue)
        return status;
    RunSettings& run = s.run;
    run.program = shellQuote(invokedAs());
    // The engine's settings and the checks' settings each have a field for this limit; copying
    // after the parse gives both the same value.
    run.checks.callTimeout = run.callTimeout;
    if (s.list) {
        std::printf("%-32s %-5s %s\n", "CHECK", "LEVEL", "WHAT IT CHECKS");
        for (const Check& check : allChecks())
            std::printf("%-32s %-5d %s\n", check.name, check.level, check.what);
        return kExitOk;
    }
    // The selection stores the addresses of the entries, in the order of allChecks(), so those
    // entries must stay in place until the run is over.
    for (const Check& check : allChecks())
        if (selected(check, s))
            run.selection.push_back(&check);
    // Without this, a mistyped --only would run nothing, count no failures and end with kExitOk.
    if (run.selection.empty())
        return usageError("validate", "no check is named '" + joined(s.only) +
                                          "', and none up to level " +
                                          std::to_string(run.checks.level) +
                                          " has a name that starts with it (see --list)");
    // Unlike --only, the name must be a full one. It is looked up among all checks, not just the
    // selected ones, so allowing a check that this run leaves out is no error.
    for (const std::string& name : run.allow) {
        bool known = false;
        for (const Check& check : allChecks())
            known = known || name == check.name;
        if (!known)
            return usageError("validate",
                              "--allow " + name + ": no check has that name (see --list)");
    }
    std::string error;
    // Tried before the run, so that a long validation doesn't end with a report that has nowhere
    // to go.
    for (const std::string* report : {&s.json, &s.junit})
        if (!report->empty() && !canWriteReport(*report, error))
            return badInput("cannot write the report: " + error);
    if (!s.outputDir.empty() && !prepareOutputFolder(s.outputDir, error))
        return badInput(error);
    // A report sent to standard output gets it alone: the table goes to
    // standard error then.
    const bool reportToStdout = (!s.json.empty() && reportToStandardOutput(s.json)) ||
                                (!s.junit.empty() && reportToStandardOutput(s.junit));
    FILE* table = reportToStdout ? stderr : stdout;
    // And what the plug-in prints goes to standard error then, also what it
    // prints in this process (--no-fork), so that the report stays readable.
    const ReportsOnStandardOutput alone({s.json, s.junit});

    // The first SIGINT or SIGTERM ends the run at once: the check under way
    // is killed with its process group (with --no-fork the process ends),
    // and the reports say how far it went.
    acceptStopRequests(true);
    Validator validator(run);

    // Can the plug-in be run at all? Bad bundles are bad input, not failed
    // checks; a crash here is the plug-in's own failure.
    PluginFacts facts;
    // The probe follows the way the checks will run: in a child, where a crash of the plug-in
    // comes back as a result, or in this process with --no-fork.
    if (run.fork) {
        std::string during;
        const ChildResult child = validator.inChild(kProbeWork, run.checks.bundle, during);
        // Looked at before finished(), so that a stop by the user isn't reported as a plug-in that
        // failed to load. No report is written in this case.
        if (child.status == ChildResult::Interrupted)
            return stopStatus();
        // The call under way is added to the reason, as in "<reason> during <call>", except for
        // the statuses EndedEarly and Stalled, whose reason is shown as it is.
        if (!child.finished())
            return loadFailed(s,
                              child.reason + (!during.empty() &&
                                                      child.status != ChildResult::EndedEarly &&
                                                      child.status != ChildResult::Stalled
                                                  ? " during " + during
                                                  : std::string()),
                              kExitFailed);
        // The `false` turns off exceptions: malformed output gives a discarded value, which is no
        // object and so takes the next branch.
        const json probe = json::parse(child.output, nullptr, false);
        if (!probe.is_object())
            return loadFailed(s, "the probe sent no readable result", kExitFailed);
        // Here the child ended normally and reported the error itself, so it counts as bad input,
        // whereas a probe that did not finish gives kExitFailed.
        if (probe.contains("error"))
            return loadFailed(s, probe["error"].get<std::string>(), kExitBadInput);
        // A key the probe left out becomes an empty string.
        facts = {probe.value("name", ""), probe.value("author", ""), probe.value("renderer", ""),
                 probe.value("version", "")};
    } else {
        // Covers the probe only: if the plug-in ends the process here, the load failure is
        // reported first. The handler holds `s` by reference.
        setEarlyExitHandler([&s](int status, const std::string& call) {
            (void)loadFailed(s, earlyExitReason(status, call), kExitFailed);
            // Ends the process at once, without running exit handlers or static destructors.
            _exit(kExitFailed);
        });
        if (!probePlugin(run.checks.bundle, facts, error))
            return loadFailed(s, error, kExitBadInput);
        // From here on an early end belongs to a check, and must not be reported as a failed load.
        setEarlyExitHandler(nullptr);
    }

    // The remainder is at most 2147483646, which --order-seed accepts, so the printed number can
    // always be given back to repeat the order.
    if (run.randomise && !s.hasOrderSeed)
        run.orderSeed = std::random_device{}() % 2147483647u;
    // Shows the range of seeds: seed 1 with --repeat 3 gives "1 to 3", the last being 1 + 3 - 1.
    std::string seedText = std::to_string(run.checks.seed);
    if (run.repeat > 1)
        seedText +=
            " to " + std::to_string(run.checks.seed + static_cast<unsigned>(run.repeat) - 1);
    std::fprintf(table, "Validating %s\nPlug-in:  \"%s\" by \"%s\"\nOpenGL:   %s, %s\n",
                 utf8Text(run.checks.bundle).c_str(), utf8Text(facts.name).c_str(),
                 utf8Text(facts.author).c_str(), facts.renderer.c_str(), facts.version.c_str());
    std::fprintf(table, "Level:    %d%s\nSeed:     %s\n", run.checks.level,
                 run.strict ? ", strict" : "", seedText.c_str());
    if (!run.allow.empty())
        std::fprintf(table, "Allowed:  warnings of %s\n", joined(run.allow).c_str());
    if (run.randomise)
        std::fprintf(table, "Order:    shuffled with seed %u (repeat with --order-seed %u)\n",
                     run.orderSeed, run.orderSeed);

    auto printLine = [&](const Outcome& o) {
        std::fprintf(table, "%-32s %-6s %7ss  %s\n", o.name.c_str(), shownResult(o, run),
                     formatNumber(o.seconds, 2).c_str(), utf8Text(o.result.reason).c_str());
        // The empty columns have the widths of the line above (the time's 7 plus its "s" make 8),
        // so the command stands under the details.
        if (!o.rerun.empty())
            std::fprintf(table, "%-32s %-6s %8s  to rerun: %s\n", "", "", "",
                         utf8Text(o.rerun).c_str());
        // Flushed line by line, so that a table sent to a file or pipe shows each result as it
        // comes and keeps it if the process ends abruptly.
        std::fflush(table);
    };
    // The hooks capture local variables by reference, so they may be called only while this
    // function is running, as they are inside validator.run().
    RunHooks hooks;
    hooks.seedStarts = [&](unsigned seed) {
        if (run.repeat > 1)
            std::fprintf(table, "\nRun with seed %u\n", seed);
        std::fprintf(table, "\n%-32s %-6s %8s  %s\n", "CHECK", "RESULT", "TIME", "DETAILS");
    };
    hooks.checked = [&](const Outcome& o) {
        printLine(o);
        writeCheckLog(s, o);
    };
    // What the plug-in printed, apart from the table.
    hooks.seedEnds = [&](const std::vector<Outcome>& seedOutcomes) {
        // A first pass over the outcomes, so that the heading is left out when no check of this
        // seed printed anything.
        bool any = false;
        for (const Outcome& o : seedOutcomes)
            any = any || !o.printed.empty();
        if (!any)
            return;
        std::fprintf(table, "\nWhat the plug-in printed:\n");
        for (const Outcome& o : seedOutcomes)
            printPrinted(table, o);
    };
    // With --no-fork a plug-in's exit() or hang ends this process: the
    // check under way fails with the call named, and the reports are
    // written first.
    hooks.endsEarly = [&](const std::vector<Outcome>& outcomes) {
        // Needs at least one outcome, with the check that was cut short as the last. Only that one
        // is printed, since hooks.checked prints the finished ones.
        printLine(outcomes.back());
        std::fprintf(table, "\n%s (the run ended there)\n",
                     summaryLine(outcomes, tally(outcomes, run)).c_str());
        std::fflush(table);
        (void)writeReports(s, facts, outcomes, std::string());
    };
    std::vector<Outcome> outcomes;
    const RunEnd end = validator.run(hooks, outcomes);
    const Totals t = tally(outcomes, run);
    std::fprintf(table, "\n%s\n", summaryLine(outcomes, t).c_str());
    if (!end.hang.empty())
        std::fprintf(table, "Not run after that: %s.\n", utf8Text(end.hang).c_str());
    if (end.signal != 0)
        std::fprintf(table, "Stopped by %s during %s, after %zu checks; the check was killed.\n",
                     signalName(end.signal).c_str(), end.during.c_str(), outcomes.size());
    std::fflush(table);
    // Written before the status is chosen, so a stopped run leaves its reports too. A failure to
    // write them outweighs both a stop and failed checks.
    if (!writeReports(s, facts, outcomes, std::string()))
        return kExitBadInput;
    if (end.signal != 0)
        return stopStatus();
    // Checks that were not run count against the plug-in: 0 failed but 3 not run still gives
    // kExitFailed.
    return t.failed == 0 && t.notRun == 0 ? kExitOk : kExitFailed;
}

} // namespace mixhost
