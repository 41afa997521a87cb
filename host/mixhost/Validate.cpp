// mixhost validate: runs every registered check on a plug-in, each in a
// child process of its own (with its own OpenGL context), so that a crash
// or a hang becomes a failed check instead of a dead validator.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "Checks.h"
#include "Cli.h"
#include "Commands.h"

namespace mixhost {

namespace {

struct ValidateSettings {
    CheckOptions checks;
    std::string json;
    std::string only;
    int timeout = 300;
    bool fork = true;
    bool list = false;
};

const char* const kValidateSummary =
    "Checks a plug-in against the host interface; exits 1 if any check fails.";

void defineValidate(CLI::App& app, ValidateSettings& s) {
    initCommand(app);
    addBundleArgument(app, s.checks.bundle);
    app.add_option("--json", s.json, "also write the report as JSON")->type_name("FILE");
    app.add_option("--frames", s.checks.frames, "frames of the hostile-position run (default 3000)")
        ->type_name("N")
        ->check(wholeNumber(1, 10000000));
    app.add_option_function<int>(
           "--seed", [&s](int v) { s.checks.seed = static_cast<unsigned>(v); },
           "seed of the random positions and of srand (default 1)")
        ->type_name("N")
        ->check(wholeNumber(0, 2147483647L));
    app.add_option("--timeout", s.timeout, "time allowed for each check (default 300)")
        ->type_name("SECONDS")
        ->check(wholeNumber(1, 86400));
    app.add_option("--only", s.only, "run only the checks whose name starts with NAME")
        ->type_name("NAME");
    app.add_flag("--list", s.list, "list the checks and exit");
    app.add_flag_function(
        "--no-fork", [&s](std::int64_t) { s.fork = false; },
        "run the checks in this process (a crash then ends the validator)");
}

struct Outcome {
    std::string name;
    bool passed = false;
    std::string reason;
    double seconds = 0.0;
};

std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\t')
            c = ' ';
    return text;
}

std::string signalName(int signal) {
    const char* abbreviation = sigabbrev_np(signal);
    const char* description = strsignal(signal);
    std::string name = abbreviation != nullptr ? std::string("SIG") + abbreviation
                                               : "signal " + std::to_string(signal);
    if (description != nullptr)
        name += std::string(" (") + description + ")";
    return name;
}

// Runs `work` in a child process that writes its result lines to a pipe;
// the lines, or false and a reason when the child crashed, hung or ended
// without a result.
template <class Work>
bool runInChild(Work work, int timeout, std::vector<std::string>& lines, std::string& reason) {
    int fds[2];
    if (pipe(fds) != 0) {
        reason = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    std::cout.flush();
    std::cerr.flush();
    const pid_t child = fork();
    if (child < 0) {
        reason = std::string("cannot fork: ") + std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (child == 0) {
        close(fds[0]);
        std::string text;
        for (const std::string& line : work())
            text += oneLine(line) + "\n";
        size_t written = 0;
        while (written < text.size()) {
            const ssize_t n = write(fds[1], text.data() + written, text.size() - written);
            if (n <= 0)
                break;
            written += static_cast<size_t>(n);
        }
        close(fds[1]);
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    bool timedOut = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            timedOut = true;
            kill(child, SIGKILL);
            break;
        }
        pollfd fd = {fds[0], POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(std::min<long long>(left, 1000))) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut) {
        reason = "did not finish within " + std::to_string(timeout) + " s (killed)";
        return false;
    }
    if (WIFSIGNALED(status)) {
        reason = "crashed: " + signalName(WTERMSIG(status));
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty()) {
        reason = "the check's process ended with status " +
                 std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + " without a result";
        return false;
    }
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return true;
}

std::vector<std::string> runCheck(const Check& check, const CheckOptions& options) {
    CheckContext context(options);
    check.run(context);
    return {context.passed() ? "PASS" : "FAIL", context.reason()};
}

Outcome runOne(const Check& check, const ValidateSettings& s) {
    Outcome outcome;
    outcome.name = check.name;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> lines;
    if (s.fork) {
        std::string reason;
        if (!runInChild([&] { return runCheck(check, s.checks); }, s.timeout, lines, reason))
            lines = {"FAIL", reason};
    } else {
        lines = runCheck(check, s.checks);
    }
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.passed = !lines.empty() && lines[0] == "PASS";
    outcome.reason = lines.size() > 1 ? lines[1] : "no reason given";
    return outcome;
}

std::string jsonText(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

bool writeJson(const std::string& path, const std::string& bundle, const PluginFacts& facts,
               const std::vector<Outcome>& outcomes, bool passed) {
    std::ofstream out(path);
    out << "{\n  \"bundle\": " << jsonText(bundle) << ",\n  \"name\": " << jsonText(facts.name)
        << ",\n  \"author\": " << jsonText(facts.author)
        << ",\n  \"renderer\": " << jsonText(facts.renderer)
        << ",\n  \"glVersion\": " << jsonText(facts.version)
        << ",\n  \"passed\": " << (passed ? "true" : "false") << ",\n  \"checks\": [\n";
    for (size_t i = 0; i < outcomes.size(); ++i) {
        const Outcome& o = outcomes[i];
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f", o.seconds);
        out << "    {\"name\": " << jsonText(o.name)
            << ", \"passed\": " << (o.passed ? "true" : "false")
            << ", \"reason\": " << jsonText(o.reason) << ", \"seconds\": " << seconds << "}"
            << (i + 1 < outcomes.size() ? ",\n" : "\n");
    }
    out << "  ]\n}\n";
    return static_cast<bool>(out);
}

} // namespace

void printValidateHelp(std::ostream& out) {
    ValidateSettings unused;
    CLI::App app(kValidateSummary, "validate");
    defineValidate(app, unused);
    printCommandHelp(out, app);
}

int runValidate(const std::vector<std::string>& args) {
    ValidateSettings s;
    CLI::App app(kValidateSummary, "validate");
    defineValidate(app, s);
    if (const int status = readCommandLine(app, args); status != kContinue)
        return status;
    std::string error;
    std::vector<const Check*> checks;
    for (const Check& check : allChecks())
        if (std::string(check.name).compare(0, s.only.size(), s.only) == 0)
            checks.push_back(&check);
    if (s.list) {
        for (const Check& check : allChecks())
            std::printf("%-32s %s\n", check.name, check.what);
        return kExitOk;
    }
    if (checks.empty())
        return usageError("validate", "no check is named '" + s.only + "...' (see --list)");
    if (!s.json.empty() && !std::ofstream(s.json))
        return badInput("cannot write the JSON report '" + s.json + "'");

    // Can the plug-in be run at all? Bad bundles are bad input, not failed
    // checks; a crash here is the plug-in's own failure.
    PluginFacts facts;
    bool probed = false;
    std::string crash;
    if (s.fork) {
        std::vector<std::string> lines;
        if (!runInChild(
                [&] {
                    PluginFacts f;
                    std::string reason;
                    if (!probePlugin(s.checks.bundle, f, reason))
                        return std::vector<std::string>{"BAD", reason};
                    return std::vector<std::string>{"OK", f.name, f.author, f.renderer, f.version};
                },
                s.timeout, lines, crash)) {
            std::cerr << "mixhost: loading the plug-in " << crash << "\n";
            return kExitFailed;
        }
        if (lines.size() >= 5 && lines[0] == "OK") {
            facts = {lines[1], lines[2], lines[3], lines[4]};
            probed = true;
        } else {
            error = lines.size() > 1 ? lines[1] : "the plug-in could not be loaded";
        }
    } else {
        probed = probePlugin(s.checks.bundle, facts, error);
    }
    if (!probed)
        return badInput(error);

    std::cout << "Validating " << s.checks.bundle << "\n"
              << "Plug-in:  \"" << facts.name << "\" by \"" << facts.author << "\"\n"
              << "OpenGL:   " << facts.renderer << ", " << facts.version << "\n\n";
    std::printf("%-32s %-6s %8s  %s\n", "CHECK", "RESULT", "TIME", "DETAILS");
    std::vector<Outcome> outcomes;
    int failed = 0;
    for (const Check* check : checks) {
        const Outcome outcome = runOne(*check, s);
        failed += outcome.passed ? 0 : 1;
        std::printf("%-32s %-6s %7.2fs  %s\n", outcome.name.c_str(),
                    outcome.passed ? "PASS" : "FAIL", outcome.seconds, outcome.reason.c_str());
        std::fflush(stdout);
        outcomes.push_back(outcome);
    }
    std::printf("\n%zu checks: %zu passed, %d failed\n", outcomes.size(),
                outcomes.size() - static_cast<size_t>(failed), failed);
    if (!s.json.empty() && !writeJson(s.json, s.checks.bundle, facts, outcomes, failed == 0))
        return badInput("cannot write the JSON report '" + s.json + "'");
    return failed == 0 ? kExitOk : kExitFailed;
}

} // namespace mixhost
