/*
 * Turns one run's outcomes into a JSON object and a JUnit text. Both ask counts whether an outcome
 * is a failure, so a warning under strict settings is judged alike in the two. The JSON lists the
 * outcomes flat with totals from tally, while the JUnit form groups them into one suite per seed
 * and leaves the final text to junitText.
 */
#include "validate/ValidateReport.h"

namespace mixhost {

using json = nlohmann::ordered_json;

json validateJson(const RunSettings& s, const PluginFacts& facts,
                  const std::vector<Outcome>& outcomes, const std::string& loadError) {
    const Totals t = tally(outcomes, s);
    json checks = json::array();
    for (const Outcome& o : outcomes) {
        // A brace list of pairs that start with a string becomes an object, and ordered_json keeps
        // the keys in the order written. "result" holds the check's own verdict and "passed" the
        // judgement under the settings: an uncounted warning passes, a counted one doesn't, and a
        // skipped check never does.
        json entry = {{"name", o.name},
                      {"description", o.what},
                      {"level", o.level},
                      {"seed", o.seed},
                      {"result", verdictName(o.result.verdict)},
                      {"passed", !counts(o, s) && o.result.verdict != Verdict::Skip},
                      {"reason", o.result.reason},
                      {"seconds", o.seconds}};
        // Details, rerun and output appear only when there is something to show, so a reader of
        // the report must expect these keys to be absent.
        if (!o.result.details.empty())
            entry["details"] = o.result.details;
        if (!o.rerun.empty())
            entry["rerun"] = o.rerun;
        if (!o.printed.empty())
            entry["output"] = o.printed;
        checks.push_back(entry);
    }
    // The run passes only if nothing failed, nothing was left unrun and the bundle loaded; a load
    // error alone makes it false, even with no failed check.
    json report = {{"bundle", s.checks.bundle},
                   {"name", facts.name},
                   {"author", facts.author},
                   {"renderer", facts.renderer},
                   {"glVersion", facts.version},
                   {"level", s.checks.level},
                   {"seeds", seedsOf(s)},
                   {"strict", s.strict},
                   {"allowed", s.allow},
                   {"passed", t.failed == 0 && t.notRun == 0 && loadError.empty()},
                   {"summary", summaryLine(outcomes, t)},
                   {"counts",
                    {{"checks", outcomes.size()},
                     {"passed", t.passed},
                     {"warnings", t.warnings},
                     {"failed", t.failed},
                     {"notRun", t.notRun}}},
                   {"checks", checks}};
    if (s.randomise)
        report["orderSeed"] = s.orderSeed;
    if (!loadError.empty())
        report["loadError"] = loadError;
    return report;
}

std::string validateJunit(const RunSettings& s, const PluginFacts& facts,
                          const std::vector<Outcome>& outcomes) {
    std::vector<JunitSuite> suites;
    // A bundle that did not load has no name or renderer: its suite is
    // named after the bundle, and those properties are left out.
    const bool loaded = !facts.renderer.empty();
    // Seeds come from the settings, not the outcomes, so a seed that no check reached still gets a
    // suite, with no cases. Starting at 7 with three repeats gives suites for 7, 8 and 9.
    for (const unsigned seed : seedsOf(s)) {
        JunitSuite suite;
        suite.name =
            (loaded ? facts.name : s.checks.bundle) + " (seed " + std::to_string(seed) + ")";
        suite.properties = {{"bundle", s.checks.bundle}};
        if (loaded) {
            suite.properties.push_back({"plugin", facts.name + " by " + facts.author});
            suite.properties.push_back({"renderer", facts.renderer + ", " + facts.version});
        }
        suite.properties.push_back({"level", std::to_string(s.checks.level)});
        suite.properties.push_back({"seed", std::to_string(seed)});
        suite.properties.push_back({"strict", s.strict ? "true" : "false"});
        for (const Outcome& o : outcomes) {
            if (o.seed != seed)
                continue;
            JunitCase test;
            test.name = o.name;
            test.className = "mixhost.validate";
            test.seconds = o.seconds;
            // Set before the result is chosen, so a warning keeps this property whether it ends as
            // a pass or a failure.
            if (o.result.verdict == Verdict::Warn)
                test.properties.push_back({"warning", o.result.reason});
            if (o.result.verdict == Verdict::Skip) {
                test.result = JunitCase::Skipped;
                test.message = o.result.reason;
            } else if (counts(o, s)) {
                test.result = JunitCase::Failed;
                test.message = o.result.reason;
                test.details = o.result.reason + "\nTo rerun: " + o.rerun;
            } else {
                // A passing case says what the check found.
                test.output = o.result.reason;
            }
            // Goes below the reason of a passing case, or stands alone where output is still
            // empty. A reason "ok" and printed text "hi" give "ok", the heading and "hi" on three
            // lines.
            if (!o.printed.empty())
                test.output += (test.output.empty() ? "" : "\n") +
                               std::string("Printed by the plug-in:\n") + o.printed;
            suite.cases.push_back(test);
        }
        suites.push_back(suite);
    }
    return junitText("mixhost validate", suites);
}

} // namespace mixhost
