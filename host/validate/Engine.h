// The validator's run: which checks run in which order and how often, each
// in a child process of its own (or in this one), what a check that crashes,
// exits, hangs or is stopped becomes, what the plug-in printed, and the
// tally and the verdict, computed once for the table and every report.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "validate/Check.h"
#include "validate/ChildProcess.h"

namespace mixhost {

struct RunSettings {
    CheckOptions checks;
    std::vector<const Check*> selection; // in the report's order
    int repeat = 1;                      // seeds checks.seed, +1, ...
    bool randomise = false;
    unsigned orderSeed = 0;
    bool fork = true;
    double timeout = 300.0;    // a whole check
    double callTimeout = 10.0; // one plug-in call: longer is a hang
    bool strict = false;
    std::vector<std::string> allow; // checks whose warnings --strict accepts
    // How the run was invoked, quoted ("'build/mixhost'"), for the commands
    // that rerun a case.
    std::string program;
};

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
    int notRun = 0;
};

// Whether the outcome counts as a failure: a failure, or a warning with
// --strict unless the check's warning is allowed.
bool counts(const Outcome& outcome, const RunSettings& settings);
// What the table and the reports show as its result: FAIL for a counted
// warning.
const char* shownResult(const Outcome& outcome, const RunSettings& settings);
Totals tally(const std::vector<Outcome>& outcomes, const RunSettings& settings);
// "19 checks: 17 passed, 2 warnings, 0 failed" (", 3 not run" when any).
std::string summaryLine(const std::vector<Outcome>& outcomes, const Totals& totals);
std::vector<unsigned> seedsOf(const RunSettings& settings);
std::string rerunCommand(const RunSettings& settings, const std::string& name, unsigned seed);

// How the run ended.
struct RunEnd {
    int signal = 0;     // SIGINT or SIGTERM that stopped it, 0 when none
    std::string during; // the call and check under way when it stopped
    // Why the checks after one were not run: "the plug-in hangs (...)", or
    // what a check found that makes the rest pointless; "" when all ran.
    std::string hang;
};

struct RunHooks {
    std::function<void(unsigned seed)> seedStarts;
    std::function<void(const Outcome&)> checked;
    std::function<void(const std::vector<Outcome>& seedOutcomes)> seedEnds;
    // --no-fork only: the plug-in ends this process (exit(), or a call that
    // never returns): `outcomes` holds the run so far, the check under way
    // last and failed. The process ends with status 1 after it.
    std::function<void(const std::vector<Outcome>& outcomes)> endsEarly;
};

// The work a check's process does, by name, and its answer: kCheckWork runs
// one check (its input names it and its options) and answers its result;
// kProbeWork opens the plug-in (its input is the bundle) and answers what
// validate reports of it, or why it cannot run.
constexpr const char* kCheckWork = "check";
constexpr const char* kProbeWork = "probe";
std::string childWork(const std::string& work, const std::string& input);

#if defined(_WIN32)
// The program started as a check's process ("--child-work WORK ..."): does
// the work and answers the validator; the process's status.
int runChildWork(const std::vector<std::string>& args);
#endif

class Validator {
public:
    explicit Validator(const RunSettings& settings);
    ~Validator();
    Validator(const Validator&) = delete;
    Validator& operator=(const Validator&) = delete;

    // Runs `work` (kCheckWork, kProbeWork) with its input in a child
    // process with the check's limits: the whole timeout, and a call that
    // does not return within the call timeout ends it (Stalled) with the
    // call named. `during` receives the call under way when it ended.
    ChildResult inChild(const std::string& work, const std::string& input, std::string& during);

    // Runs the selection, seed by seed, and appends each outcome.
    RunEnd run(const RunHooks& hooks, std::vector<Outcome>& outcomes);

private:
    Outcome runOne(const Check& check, unsigned seed, const RunHooks& hooks,
                   std::vector<Outcome>& outcomes, std::string& hang);
    ChildResult runWork(const std::string& work, const std::string& input,
                        const std::function<std::string()>& stalled);
    const RunSettings& settings_;
#if defined(_WIN32)
    void* mapping_ = nullptr; // the file mapping of the shared memory
    friend int runChildWork(const std::vector<std::string>& args);
#endif
    struct Shared;
    Shared* shared_ = nullptr;
    std::string lastDuring_; // the call under way when the last check's process ended
};

} // namespace mixhost
