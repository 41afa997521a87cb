/*
 * Turns what a check records into one verdict with a reason, carries that result to JSON and back,
 * and gathers the families' checks into one list. Bodies call fail and warn on their CheckContext
 * as often as they like; result() then weighs the counts once.
 */
#include "validate/Check.h"

#include "core/Session.h"
#include "validate/CheckHarness.h"
#include "validate/ProcessState.h"

namespace mixhost {

const char* verdictName(Verdict verdict) {
    switch (verdict) {
    case Verdict::Pass:
        return "PASS";
    case Verdict::Warn:
        return "WARN";
    case Verdict::Skip:
        return "SKIP";
    case Verdict::Fail:
        break;
    }
    // Fail comes here through its break, and so would a value outside the enum.
    return "FAIL";
}

nlohmann::ordered_json CheckResult::toJson() const {
    return {{"result", verdictName(verdict)}, {"reason", reason}, {"details", details}};
}

// Presence is asked before each access, as reading a missing key of a const object is undefined. A
// refused text leaves `result` untouched, since nothing is assigned before the verdict is known.
bool CheckResult::fromJson(const nlohmann::ordered_json& json, CheckResult& result) {
    if (!json.is_object() || !json.contains("result") || !json["result"].is_string() ||
        !json.contains("reason") || !json["reason"].is_string())
        return false;
    const std::string verdict = json["result"].get<std::string>();
    if (verdict == "PASS")
        result.verdict = Verdict::Pass;
    else if (verdict == "WARN")
        result.verdict = Verdict::Warn;
    else if (verdict == "FAIL")
        result.verdict = Verdict::Fail;
    else if (verdict == "SKIP")
        result.verdict = Verdict::Skip;
    else
        return false;
    result.reason = json["reason"].get<std::string>();
    result.details = json.contains("details") ? json["details"] : nlohmann::ordered_json::object();
    return true;
}

namespace {

constexpr size_t kProblemsKept = 20;

} // namespace

void CheckContext::fail(const std::string& problem) {
    // The count goes on past the kept list: of 25 problems 20 are listed, and the reason ends in
    // "(and 24 more)".
    if (problems_++ == 0)
        first_ = problem;
    if (failures_.size() < kProblemsKept)
        failures_.push_back(problem);
}

void CheckContext::warn(const std::string& problem) {
    if (warnings_++ == 0)
        firstWarning_ = problem;
    if (warningList_.size() < kProblemsKept)
        warningList_.push_back(problem);
}

// Failures outrank warnings, but both lists reach the details whatever the verdict. The hint is
// added only to a failure and the summary shows only on a pass.
CheckResult CheckContext::result() const {
    CheckResult result;
    result.details = details;
    if (!failures_.empty())
        result.details["failures"] = failures_;
    if (!warningList_.empty())
        result.details["warnings"] = warningList_;
    if (!stopsRun_.empty())
        result.details["stopsRun"] = stopsRun_;
    if (problems_ > 0) {
        result.verdict = Verdict::Fail;
        result.reason = first_;
        if (problems_ > 1)
            result.reason += " (and " + std::to_string(problems_ - 1) + " more)";
        if (!hint_.empty())
            result.reason += "; " + hint_;
    } else if (warnings_ > 0) {
        result.verdict = Verdict::Warn;
        result.reason = firstWarning_;
        if (warnings_ > 1)
            result.reason += " (and " + std::to_string(warnings_ - 1) + " more)";
    } else {
        result.verdict = Verdict::Pass;
        result.reason = summary_;
    }
    return result;
}

const std::vector<Check>& allChecks() {
    static const std::vector<Check> checks = [] {
        std::vector<Check> all;
        for (const std::vector<Check>* family :
             {&factoryChecks(), &hostChecks(), &lifecycleChecks(), &glChecks(), &frameChecks()})
            all.insert(all.end(), family->begin(), family->end());
        return all;
    }();
    return checks;
}

bool probePlugin(const std::string& bundle, PluginFacts& facts, std::string& error) {
    // What the plug-in changes of the process is not the host's to keep.
    const KeptProcessState kept;
    // Declared after `kept`, so it is destroyed first, on the early return too: what closing the
    // plug-in changes still falls within the kept state's life.
    Session session;
    if (!session.open(bundle, error) || !session.start(16, 16, error))
        return false;
    facts.renderer = session.gl->renderer();
    facts.version = session.gl->version();
    const PluginIdentity identity = readIdentity(*session.plugin);
    facts.name = identity.hasName ? identity.name : "(none)";
    facts.author = identity.hasAuthor ? identity.author : "(none)";
    return true;
}

} // namespace mixhost
