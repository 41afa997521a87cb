#include "validate/Engine.h"

#if defined(_WIN32)
#include "base/LeanWindows.h"

#include <io.h>
#include <unistd.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#if !defined(_WIN32)
#include <condition_variable>
#endif
#include <cstdio>
#include <iostream>
#if !defined(_WIN32)
#include <mutex>
#endif
#include <random>
#if !defined(_WIN32)
#include <thread>
#endif

#include "validate/CallClock.h"
#include "validate/CheckHarness.h"
#include "base/OutputFile.h"
#include "base/ProcessEnd.h"
#include "validate/ProcessState.h"
#include "base/Text.h"

namespace mixhost {

namespace {

using json = nlohmann::ordered_json;

// Room for the name of the plug-in call under way.
constexpr size_t kTraceSize = 256;

std::string plural(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What this process prints while a check runs in it (--no-fork): standard
// output and error go to a file, read back when the check is done.
class PrintedCapture {
public:
    PrintedCapture() {
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        file_ = temporaryFile();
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
        std::string text = readPrintedFile(fileno(file_));
        std::fclose(file_);
        file_ = nullptr;
        return text;
    }

    // The capture under way, for an end in the middle of it.
    static PrintedCapture* active;

private:
    FILE* file_ = nullptr;
    int savedOut_ = -1;
    int savedErr_ = -1;
};

PrintedCapture* PrintedCapture::active = nullptr;

CheckResult runHere(const Check& check, const CheckOptions& options) {
    CheckContext context(options);
    check.run(context);
    return context.result();
}

// The input of a check's process: the check and its options.
std::string checkInput(const Check& check, const CheckOptions& options) {
    return jsonText(json{{"check", check.name},
                         {"bundle", options.bundle},
                         {"frames", options.frames},
                         {"seed", options.seed},
                         {"level", options.level},
                         {"callTimeout", options.callTimeout}});
}

std::string runCheckWork(const std::string& input) {
    const json in = json::parse(input, nullptr, false);
    if (!in.is_object())
        return std::string();
    CheckOptions options;
    options.bundle = in.value("bundle", "");
    options.frames = in.value("frames", 0);
    options.seed = in.value("seed", 1u);
    options.level = in.value("level", 5);
    options.callTimeout = in.value("callTimeout", 10.0);
    const std::string name = in.value("check", "");
    for (const Check& check : allChecks())
        if (name == check.name)
            return jsonText(runHere(check, options).toJson());
    return std::string();
}

// Can the plug-in be run at all: its facts, or the error that says why not.
std::string runProbeWork(const std::string& bundle) {
    PluginFacts f;
    std::string reason;
    if (!probePlugin(bundle, f, reason))
        return jsonText(json{{"error", reason}});
    return jsonText(json{
        {"name", f.name}, {"author", f.author}, {"renderer", f.renderer}, {"version", f.version}});
}

Outcome prepareOutcome(const Check& check, unsigned seed) {
    Outcome outcome;
    outcome.name = check.name;
    outcome.what = check.what;
    outcome.level = check.level;
    outcome.seed = seed;
    return outcome;
}

// "OnDraw(0.5) did not return within 10 s": a call that hangs.
std::string hangReason(const std::string& call, double limit) {
    return (call.empty() ? std::string("a plug-in call") : call) + " did not return within " +
           formatNumber(limit, -1) + " s (the plug-in hangs; killed)";
}

// Watches the calls of this process (--no-fork): one that does not return
// within the limit, or a request to stop, ends the run, as nothing else
// can take the call back.
class HangWatch {
public:
    using End = std::function<void(const std::string& reason, int status)>;
#if defined(_WIN32)
    // Windows' own thread and event: MinGW's win32 runtime has no std::thread.
    HangWatch(double limit, End onEnd) : limit_(limit), onEnd_(std::move(onEnd)) {
        setCallClock(&clock_);
        done_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = CreateThread(
            nullptr, 0,
            [](void* watch) -> DWORD {
                static_cast<HangWatch*>(watch)->watch();
                return 0;
            },
            this, 0, nullptr);
    }
    ~HangWatch() {
        SetEvent(done_);
        if (thread_ != nullptr) {
            WaitForSingleObject(thread_, INFINITE);
            CloseHandle(thread_);
        }
        CloseHandle(done_);
        setCallClock(nullptr);
    }
#else
    HangWatch(double limit, End onEnd) : limit_(limit), onEnd_(std::move(onEnd)) {
        setCallClock(&clock_);
        thread_ = std::thread([this] { watch(); });
    }
    ~HangWatch() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
        setCallClock(nullptr);
    }
#endif
    HangWatch(const HangWatch&) = delete;
    HangWatch& operator=(const HangWatch&) = delete;

private:
#if defined(_WIN32)
    // Whether the watch goes on after waiting a while.
    bool waitAWhile() {
        return WaitForSingleObject(done_, 50) == WAIT_TIMEOUT;
    }
#else
    bool waitAWhile() {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait_for(lock, std::chrono::milliseconds(50));
        return !done_;
    }
#endif
    void watch() {
        for (;;) {
            if (!waitAWhile())
                break;
            // Neither returns.
            if (stopSignal() != 0)
                onEnd_("stopped by " + signalName(stopSignal()) +
                           (lastCall().empty() ? std::string() : " during " + lastCall()),
                       stopStatus());
            if (secondsInCall(clock_) > limit_)
                onEnd_(hangReason(lastCall(), limit_), 1);
        }
    }
    CallClock clock_;
    double limit_;
    End onEnd_;
#if defined(_WIN32)
    HANDLE done_ = nullptr;
    HANDLE thread_ = nullptr;
#else
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
#endif
};

} // namespace

bool counts(const Outcome& o, const RunSettings& s) {
    if (o.result.verdict == Verdict::Fail)
        return true;
    if (!s.strict || o.result.verdict != Verdict::Warn)
        return false;
    return std::find(s.allow.begin(), s.allow.end(), o.name) == s.allow.end();
}

const char* shownResult(const Outcome& o, const RunSettings& s) {
    return counts(o, s) ? "FAIL" : verdictName(o.result.verdict);
}

Totals tally(const std::vector<Outcome>& outcomes, const RunSettings& s) {
    Totals t;
    for (const Outcome& o : outcomes) {
        if (o.result.verdict == Verdict::Skip)
            ++t.notRun;
        else if (counts(o, s))
            ++t.failed;
        else if (o.result.verdict == Verdict::Warn)
            ++t.warnings;
        else
            ++t.passed;
    }
    return t;
}

std::string summaryLine(const std::vector<Outcome>& outcomes, const Totals& t) {
    std::string line = plural(static_cast<int>(outcomes.size()), "check", "checks") + ": " +
                       std::to_string(t.passed) + " passed, " +
                       plural(t.warnings, "warning", "warnings") + ", " + std::to_string(t.failed) +
                       " failed";
    if (t.notRun > 0)
        line += ", " + std::to_string(t.notRun) + " not run";
    return line;
}

std::vector<unsigned> seedsOf(const RunSettings& s) {
    std::vector<unsigned> seeds;
    for (int r = 0; r < s.repeat; ++r)
        seeds.push_back(s.checks.seed + static_cast<unsigned>(r));
    return seeds;
}

std::string rerunCommand(const RunSettings& s, const std::string& name, unsigned seed) {
    std::string command = s.program + " validate " + shellQuote(s.checks.bundle) + " --only " +
                          name + " --seed " + std::to_string(seed) + " --level " +
                          std::to_string(s.checks.level);
    if (s.checks.frames > 0)
        command += " --frames " + std::to_string(s.checks.frames);
    return command;
}

std::string childWork(const std::string& work, const std::string& input) {
    if (work == kCheckWork)
        return runCheckWork(input);
    if (work == kProbeWork)
        return runProbeWork(input);
    return std::string();
}

// The call name and the clock of a check's process, in memory the
// validator shares with it.
struct Validator::Shared {
    char trace[kTraceSize];
    CallClock clock;
};

#if defined(_WIN32)
namespace {

// The shared memory's name, which a check's process is told.
std::string sharedName() {
    return "Local\\mixhost-validate-" + std::to_string(GetCurrentProcessId());
}

} // namespace

Validator::Validator(const RunSettings& settings) : settings_(settings) {
    if (!settings.fork)
        return;
    mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(Shared),
                                  sharedName().c_str());
    void* memory = mapping_ != nullptr
                       ? MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Shared))
                       : nullptr;
    if (memory != nullptr)
        shared_ = new (memory) Shared();
}

Validator::~Validator() {
    if (shared_ != nullptr) {
        shared_->~Shared();
        UnmapViewOfFile(shared_);
    }
    if (mapping_ != nullptr)
        CloseHandle(mapping_);
}

int runChildWork(const std::vector<std::string>& args) {
    std::string work, shared, inputPath, resultPath;
    for (size_t i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == "--child-work")
            work = args[i + 1];
        else if (args[i] == "--child-shared")
            shared = args[i + 1];
        else if (args[i] == "--child-input")
            inputPath = args[i + 1];
        else if (args[i] == "--child-result")
            resultPath = args[i + 1];
    }
    std::string input;
    if (work.empty() || resultPath.empty() || !readChildInput(inputPath, input))
        return 3;
    // The validator reads the call under way and its clock here.
    if (!shared.empty()) {
        const HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, shared.c_str());
        void* memory = mapping != nullptr ? MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0,
                                                          sizeof(Validator::Shared))
                                          : nullptr;
        if (memory != nullptr) {
            auto* view = static_cast<Validator::Shared*>(memory);
            setCallTrace(view->trace, kTraceSize);
            setCallClock(&view->clock);
        }
    }
    answerEarlyExitTo(resultPath);
    const std::string answer = childWork(work, input);
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    setEarlyExitHandler(nullptr);
    hostExits();
    return answerChild(resultPath, answer) ? 0 : 3;
}
#else
Validator::Validator(const RunSettings& settings) : settings_(settings) {
    if (!settings.fork)
        return;
    void* memory =
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory != MAP_FAILED)
        shared_ = new (memory) Shared();
}

Validator::~Validator() {
    if (shared_ != nullptr) {
        shared_->~Shared();
        munmap(shared_, sizeof(Shared));
    }
}
#endif

ChildResult Validator::runWork(const std::string& work, const std::string& input,
                               const std::function<std::string()>& stalled) {
#if defined(_WIN32)
    ChildCommand command;
    command.arguments = {"--child-work", work};
    if (shared_ != nullptr)
        command.arguments.insert(command.arguments.end(), {"--child-shared", sharedName()});
    command.input = input;
    return runInChild(command, settings_.timeout, stalled);
#else
    return runInChild([&] { return childWork(work, input); }, settings_.timeout, stalled);
#endif
}

ChildResult Validator::inChild(const std::string& work, const std::string& input,
                               std::string& during) {
    if (shared_ == nullptr)
        return runWork(work, input, nullptr);
    setCallTrace(shared_->trace, kTraceSize);
    setCallClock(&shared_->clock);
    const double limit = settings_.callTimeout;
    // A call the checks time (the clock runs), or one the host makes
    // itself, such as Release when a plug-in object goes: its name stays
    // noted, with no timed call under way, for as long as it runs.
    std::string noted;
    auto notedSince = std::chrono::steady_clock::now();
    ChildResult child = runWork(work, input, [&] {
        const double timed = secondsInCall(shared_->clock);
        if (timed > limit)
            return hangReason(lastCall(), limit);
        const std::string now = timed < 0.0 ? lastCall() : std::string();
        if (now.empty() || now != noted) {
            noted = now;
            notedSince = std::chrono::steady_clock::now();
            return std::string();
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - notedSince).count();
        return seconds > limit ? hangReason(now, limit) : std::string();
    });
    during = lastCall();
    // A whole check's time that ran out inside a call is that call's hang.
    if (child.status == ChildResult::TimedOut && secondsInCall(shared_->clock) >= 0.0) {
        child.status = ChildResult::Stalled;
        child.reason = (during.empty() ? std::string("a plug-in call") : during) +
                       " was still under way when the check's " +
                       formatNumber(settings_.timeout, -1) +
                       " s ran out (the plug-in hangs; killed)";
    }
    setCallClock(nullptr);
    setCallTrace(nullptr, 0);
    return child;
}

Outcome Validator::runOne(const Check& check, unsigned seed, const RunHooks& hooks,
                          std::vector<Outcome>& outcomes, std::string& hang) {
    Outcome outcome = prepareOutcome(check, seed);
    CheckOptions options = settings_.checks;
    options.seed = seed;
    const auto start = std::chrono::steady_clock::now();
    lastDuring_.clear();
    // With --no-fork an end of the process in the check (exit(), a hang)
    // fails it, and the run so far is reported first.
    auto endEarly = [&](const std::string& reason, int status) {
        Outcome current = outcome;
        if (PrintedCapture::active != nullptr)
            current.printed = PrintedCapture::active->finish();
        current.result.verdict = Verdict::Fail;
        current.result.reason = reason;
        current.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        current.rerun = rerunCommand(settings_, current.name, seed);
        std::vector<Outcome> all = outcomes;
        all.push_back(current);
        if (hooks.endsEarly)
            hooks.endsEarly(all);
        _exit(status);
    };
    if (settings_.fork) {
        std::string during;
        const ChildResult child = inChild(kCheckWork, checkInput(check, options), during);
        lastDuring_ = during;
        outcome.printed = child.printed;
        if (child.status == ChildResult::Stalled) {
            outcome.result.verdict = Verdict::Fail;
            outcome.result.reason = child.reason;
            hang = "the plug-in hangs (" + child.reason.substr(0, child.reason.find(" (")) +
                   " in " + check.name + ")";
        } else if (!child.finished()) {
            outcome.result.verdict = Verdict::Fail;
            outcome.result.reason = child.reason;
            if (!during.empty() && child.status != ChildResult::EndedEarly &&
                child.status != ChildResult::Interrupted)
                outcome.result.reason += " during " + during;
        } else if (!CheckResult::fromJson(json::parse(child.output, nullptr, false),
                                          outcome.result)) {
            outcome.result.verdict = Verdict::Fail;
            outcome.result.reason = "the check's process sent no readable result";
        }
    } else {
        setEarlyExitHandler([&](int status, const std::string& call) {
            endEarly(earlyExitReason(status, call), 1);
        });
        HangWatch watch(settings_.callTimeout, endEarly);
        // What the plug-in changes of this process goes back after the
        // check, so that the next check and the reports see the host's.
        const KeptProcessState kept;
        PrintedCapture capture;
        outcome.result = runHere(check, options);
        outcome.printed = capture.finish();
    }
    if (outcome.result.details.contains("stopsRun") &&
        outcome.result.details["stopsRun"].is_string())
        hang = outcome.result.details["stopsRun"].get<std::string>() + " (" + check.name + ")";
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (outcome.result.verdict != Verdict::Pass)
        outcome.rerun = rerunCommand(settings_, outcome.name, seed);
    return outcome;
}

RunEnd Validator::run(const RunHooks& hooks, std::vector<Outcome>& outcomes) {
    RunEnd end;
    for (const unsigned seed : seedsOf(settings_)) {
        if (end.signal != 0)
            break;
        if (hooks.seedStarts)
            hooks.seedStarts(seed);
        std::vector<const Check*> order = settings_.selection;
        if (settings_.randomise) {
            std::mt19937 shuffle(settings_.orderSeed + seed);
            std::shuffle(order.begin(), order.end(), shuffle);
        }
        std::vector<Outcome> seedOutcomes;
        for (const Check* check : order) {
            Outcome outcome;
            if (!end.hang.empty()) {
                // After a hang every call may hang again: nothing more runs.
                outcome = prepareOutcome(*check, seed);
                outcome.result.verdict = Verdict::Skip;
                outcome.result.reason = "not run: " + end.hang;
            } else {
                // Everything said so far reaches its file before the check runs.
                std::fflush(nullptr);
                outcome = runOne(*check, seed, hooks, outcomes, end.hang);
                if (stopSignal() != 0) {
                    end.signal = stopSignal();
                    end.during =
                        (lastDuring_.empty() ? std::string() : lastDuring_ + " in ") + check->name;
                    break;
                }
            }
            if (hooks.checked)
                hooks.checked(outcome);
            seedOutcomes.push_back(outcome);
            outcomes.push_back(outcome);
        }
        if (hooks.seedEnds)
            hooks.seedEnds(seedOutcomes);
    }
    setEarlyExitHandler(nullptr);
    return end;
}

} // namespace mixhost
