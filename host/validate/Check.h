// The conformance checks of mixhost validate. Each check is a record with a
// name, a description, a level and a body, registered by its family; every
// check runs on its own context and plug-in objects so that one check's
// damage cannot leak into the next.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "base/Report.h"

namespace mixhost {

struct CheckOptions {
    std::string bundle;
    int frames = 0;            // frames of the hostile-position run; 0: as many as the level asks
    unsigned seed = 1;         // for the random positions and srand
    int level = 5;             // 1 (quick) to 10 (long): how hard the checks push
    double callTimeout = 10.0; // seconds a plug-in call may take before it is a hang
};

// Skip: not run, because of what an earlier check found (a hang).
enum class Verdict { Pass, Warn, Fail, Skip };

// "PASS", "WARN", "FAIL", "SKIP".
const char* verdictName(Verdict verdict);

// What one check found: its verdict, a reason in words, and figures for the
// report (a curve, timings) where the check has them.
struct CheckResult {
    Verdict verdict = Verdict::Fail;
    std::string reason;
    nlohmann::ordered_json details = nlohmann::ordered_json::object();

    nlohmann::ordered_json toJson() const;
    // False when `json` is not a check result.
    static bool fromJson(const nlohmann::ordered_json& json, CheckResult& result);
};

class CheckContext {
public:
    explicit CheckContext(const CheckOptions& checkOptions) : options(checkOptions) {}

    // Records a problem; the first one is the check's reason.
    void fail(const std::string& problem);
    // Records a surprise that leaves the plug-in working: the check passes
    // with a warning unless it also failed.
    void warn(const std::string& problem);
    // What a passing check found, for the report.
    void summary(const std::string& text) { summary_ = text; }
    // What may explain a failure ("the plug-in left GL_SCISSOR_TEST on"):
    // added to the reason if the check fails; the first one is kept.
    void hint(const std::string& text) {
        if (hint_.empty())
            hint_ = text;
    }
    // What the check found makes the checks after it pointless (a device
    // start that freezes the host): they are reported as not run, with
    // `reason`.
    void stopRun(const std::string& reason) { stopsRun_ = reason; }
    bool failed() const { return problems_ > 0; }
    CheckResult result() const;

    const CheckOptions& options;
    // Figures for the report.
    nlohmann::ordered_json details = nlohmann::ordered_json::object();

private:
    int problems_ = 0;
    int warnings_ = 0;
    // Every failure and warning in words, the first few of each kept.
    std::vector<std::string> failures_;
    std::vector<std::string> warningList_;
    std::string first_;
    std::string firstWarning_;
    std::string summary_;
    std::string hint_;
    std::string stopsRun_;
};

struct Check {
    const char* name;
    const char* what;
    int level; // the lowest --level that runs it
    void (*run)(CheckContext& context);
};

// Every check, in the report's order: factory and identity, the bundle,
// process and device start, lifecycle, OpenGL objects and state, frames.
const std::vector<Check>& allChecks();

// Opens the bundle and makes one plug-in object; what validate reports
// about the plug-in before the checks. False and a message when the plug-in
// cannot be run at all.
struct PluginFacts {
    std::string name;
    std::string author;
    std::string renderer;
    std::string version;
};
bool probePlugin(const std::string& bundle, PluginFacts& facts, std::string& error);

} // namespace mixhost
