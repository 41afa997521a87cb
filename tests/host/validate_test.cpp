// mixhost validate as a CI job runs it: levels, warnings and --strict, the
// JSON and JUnit reports (read back with real JSON and XML readers), reports
// that cannot be written, and the commands that rerun a failure.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <nlohmann/json.hpp>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "MixhostRun.h"

namespace {

using namespace mixhosttest;
using nlohmann::json;

// What a JUnit file says about one test case.
struct JunitCase {
    std::string failure; // the failure's message, "" when it passed
    std::string warning; // the "warning" property, "" when none
};

// Suites after the first add their cases but not their name or properties, and cases of the same
// name in different suites share one entry. `parsed` stays false until the root element is
// recognised, so tests check it before they trust an empty map.
struct Junit {
    bool parsed = false;
    std::string suiteName;                         // the first suite's
    std::map<std::string, std::string> properties; // the first suite's
    std::map<std::string, JunitCase> cases;
    int suites = 0;
};

// An absent attribute and an empty one both give "". `xmlGetProp` hands over a copy that the
// caller must free, so the text goes into a `std::string` first and the libxml2 memory is released
// before returning.
std::string attribute(const xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string text = value != nullptr ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

// The type is checked first because the sibling lists walked here also hold text nodes, such as
// the line breaks between elements, and those have a name of their own.
bool named(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// Looks only at the direct children of `parent`, so a suite's properties never take in those of
// its test cases. If a name occurs twice the last value stays.
std::map<std::string, std::string> properties(const xmlNode* parent) {
    std::map<std::string, std::string> found;
    for (const xmlNode* list = parent->children; list != nullptr; list = list->next)
        if (named(list, "properties"))
            for (const xmlNode* p = list->children; p != nullptr; p = p->next)
                if (named(p, "property"))
                    found[attribute(p, "name")] = attribute(p, "value");
    return found;
}

// Malformed XML, an empty document and a root other than `testsuites` all come back as a `Junit`
// whose `parsed` is false. Nothing is thrown and libxml2 prints nothing, so the calling test can
// show the file's text itself.
Junit readJunit(const std::string& text) {
    Junit junit;
    // The parser is not given its recovery option, so XML that is not well formed yields null
    // instead of a partial tree. The smart pointer frees the tree on every return and does not
    // call `xmlFreeDoc` on null.
    std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> document(
        xmlReadMemory(text.data(), static_cast<int>(text.size()), "junit.xml", nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        xmlFreeDoc);
    // The root and every node below it belong to `document`. Whatever the result needs is copied
    // into strings, so no node pointer outlives this function.
    const xmlNode* root = document != nullptr ? xmlDocGetRootElement(document.get()) : nullptr;
    if (root == nullptr || !named(root, "testsuites"))
        return junit;
    junit.parsed = true;
    for (const xmlNode* suite = root->children; suite != nullptr; suite = suite->next) {
        if (!named(suite, "testsuite"))
            continue;
        // The count is compared before it is raised: the first suite sees 0 and fills the name and
        // properties, the second sees 1 and skips them, and the field ends as the number of
        // suites.
        if (junit.suites++ == 0) {
            junit.suiteName = attribute(suite, "name");
            junit.properties = properties(suite);
        }
        for (const xmlNode* test = suite->children; test != nullptr; test = test->next) {
            if (!named(test, "testcase"))
                continue;
            // Indexing creates the entry even for a case without failure or warning, so `cases`
            // also lists the ones that passed and its size can be checked.
            JunitCase& entry = junit.cases[attribute(test, "name")];
            // Indexing the temporary map gives "" when there is no such property. This assignment
            // happens for each test case, so a later case of the same name replaces the warning,
            // while a failure already stored stays unless a new one is found.
            entry.warning = properties(test)["warning"];
            for (const xmlNode* f = test->children; f != nullptr; f = f->next)
                if (named(f, "failure"))
                    entry.failure = attribute(f, "message");
        }
    }
    return junit;
}

// Returns the first check of that name, or null. The pointer leads into `report`, so the caller
// must keep the report in a variable for as long as it uses the result. The report must be an
// object with a `checks` list, because a constant JSON value cannot add a missing key.
const json* findCheck(const json& report, const std::string& name) {
    for (const json& check : report["checks"])
        if (check["name"] == name)
            return &check;
    return nullptr;
}

// The names in `folder` that start with `prefix`.
std::vector<std::string> filesStartingWith(const std::string& folder, const std::string& prefix) {
    // A folder that cannot be opened gives the same empty list as a folder without a match.
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        // The entry may be overwritten by the next `readdir`, so the name is copied into the
        // vector at once.
        while (const dirent* entry = readdir(dir))
            if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0)
                names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

// The empty subclass gives these tests a suite name of their own, by which a GoogleTest filter can
// select them.
class ValidateTest : public MixhostTest {};

// Takes one run for each outcome through both reports: status 0 when all checks pass, 1 when a
// loaded plug-in fails a check, and 2 when the bundle refuses to load or is not there. The failed
// check and its reason must agree between the JSON and the JUnit file.
TEST_F(ValidateTest, ReportsOfAPassingAFailingAndAnUnloadableBundleAreWholeAndReadable) {
    struct Case {
        std::string bundle;
        int status;
        std::string failedCheck; // "" when none fails
        std::string reason;
        std::string suite; // the JUnit suite's name before " (seed 1)"
    };
    // A bundle that does not load still gets reports, with the failure under a check called
    // `load`. Its suite is named after the path, since there is no plug-in name to use, while
    // "BrokenFade" and "Velmoran" are names that differ from their bundle paths.
    const std::vector<Case> cases = {
        {"", 0, "", "", "Velmoran"},
        {kBroken + "/ProgramLeft.bundle", 1, "gl.state-after-frame",
         "left current after OnDraw(0.25)", "BrokenFade"},
        {kBroken + "/Refuser.bundle", 2, "load", "refused", kBroken + "/Refuser.bundle"},
        {path("Missing.bundle"), 2, "load", "no bundle folder", path("Missing.bundle")},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.bundle.empty() ? "the built plug-in" : test.bundle);
        std::vector<std::string> args = {"validate",        "--level",           "1",
                                         "--json",          path("report.json"), "--junit",
                                         path("report.xml")};
        // The bundle belongs right after the word `validate`, at index 1. For the empty case the
        // argument is left out, not passed as "", so the validator falls back on the built
        // plug-in.
        if (!test.bundle.empty())
            args.insert(args.begin() + 1, test.bundle);
        const CliRun run = mixhost(args);
        EXPECT_EQ(run.status, test.status) << run.out << run.err;

        // With exceptions switched off, bad JSON becomes a discarded value that is not an object.
        // The next assertion then fails and prints the file instead of a parser exception ending
        // the test.
        const json report = json::parse(readFile(path("report.json")), nullptr, false);
        ASSERT_TRUE(report.is_object()) << readFile(path("report.json"));
        EXPECT_EQ(report["passed"], test.failedCheck.empty());
        EXPECT_EQ(report["level"], 1);
        // No `--seed` is passed, so this is the default: one seed, 1, still written as a list.
        EXPECT_EQ(report["seeds"], json::array({1}));
        const Junit junit = readJunit(readFile(path("report.xml")));
        ASSERT_TRUE(junit.parsed) << readFile(path("report.xml"));
        EXPECT_EQ(junit.properties.at("seed"), "1");
        EXPECT_EQ(junit.properties.at("level"), "1");
        // A bundle that never loaded names its suite after the bundle, with
        // no empty plug-in or renderer properties.
        EXPECT_EQ(junit.suiteName, test.suite + " (seed 1)");
        // `count` on a map is 0 or 1, so the expected presence can be compared with it directly: 0
        // for both properties when the failed check is `load`, 1 otherwise.
        const size_t loaded = test.failedCheck == "load" ? 0u : 1u;
        EXPECT_EQ(junit.properties.count("plugin"), loaded);
        EXPECT_EQ(junit.properties.count("renderer"), loaded);
        if (test.failedCheck.empty()) {
            EXPECT_EQ(report["counts"]["failed"], 0);
            // The loop below would pass on an empty map, so a minimum number of cases is required
            // first.
            EXPECT_GE(junit.cases.size(), 8u);
            for (const auto& [name, entry] : junit.cases)
                EXPECT_EQ(entry.failure, "") << name;
            continue;
        }
        // From here on a failure is expected. The pointer is asserted before use because a check
        // missing from the report gives null.
        const json* failed = findCheck(report, test.failedCheck);
        ASSERT_NE(failed, nullptr) << report.dump(2);
        EXPECT_EQ((*failed)["result"], "FAIL");
        EXPECT_NE((*failed)["reason"].get<std::string>().find(test.reason), std::string::npos)
            << (*failed)["reason"];
        // Each failed check carries a command that repeats it, even when the bundle could not be
        // loaded.
        EXPECT_FALSE((*failed)["rerun"].get<std::string>().empty());
        ASSERT_EQ(junit.cases.count(test.failedCheck), 1u);
        EXPECT_NE(junit.cases.at(test.failedCheck).failure.find(test.reason), std::string::npos);
    }
}

// Neither a bundle nor a seed is named, so the run also pins the defaults that the printed heading
// shows.
TEST_F(ValidateTest, LevelOneRunsOnlyTheQuickChecks) {
    const CliRun run = mixhost({"validate", "--level", "1", "--json", path("report.json")});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const json report = json::parse(readFile(path("report.json")));
    // Without this an empty list would satisfy the loop that follows.
    ASSERT_FALSE(report["checks"].empty());
    for (const json& check : report["checks"])
        EXPECT_EQ(check["level"], 1) << check["name"];
    // One check from each side of the boundary: hostile positions must be absent at level 1,
    // endpoints present.
    EXPECT_EQ(findCheck(report, "frames.hostile-positions"), nullptr);
    EXPECT_NE(findCheck(report, "frames.endpoints"), nullptr);
    // The line break is part of the searched text, so the value must end there; "Level:    1 to 2"
    // or "Level:    10" would not match.
    EXPECT_NE(run.out.find("Level:    1\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Seed:     1\n"), std::string::npos) << run.out;
}

// The same bundle and check run twice with only `--strict` added, so the change from status 0 to 1
// can come from nothing else.
TEST_F(ValidateTest, AWarningPassesUnlessStrict) {
    const std::string bundle = kBroken + "/UnitLeft.bundle";
    const CliRun lenient = mixhost({"validate", bundle, "--only", "gl.state-after-frame"});
    EXPECT_EQ(lenient.status, 0) << lenient.out << lenient.err;
    // `reportLine` narrows the search to this check's row, so a WARN elsewhere in the output does
    // not count. The spaces around the word keep it from matching inside a longer one.
    EXPECT_NE(reportLine(lenient.out, "gl.state-after-frame").find(" WARN "), std::string::npos)
        << lenient.out;
    EXPECT_NE(lenient.out.find("left texture unit 1 active where the host had unit 0"),
              std::string::npos)
        << lenient.out;
    // The exact wording also fixes the singular: "1 check" and "1 warning", against "2 checks" and
    // "0 warnings" in the crash test.
    EXPECT_NE(lenient.out.find("1 check: 0 passed, 1 warning, 0 failed"), std::string::npos)
        << lenient.out;

    const CliRun strict = mixhost({"validate", bundle, "--only", "gl.state-after-frame", "--strict",
                                   "--junit", path("report.xml")});
    EXPECT_EQ(strict.status, 1) << strict.out << strict.err;
    EXPECT_NE(reportLine(strict.out, "gl.state-after-frame").find(" FAIL "), std::string::npos)
        << strict.out;
    const Junit junit = readJunit(readFile(path("report.xml")));
    ASSERT_EQ(junit.cases.count("gl.state-after-frame"), 1u);
    // Under `--strict` the case carries both: the failure that makes a CI job stop, and the
    // warning property that tells a reader it was only a warning raised to a failure.
    EXPECT_NE(junit.cases.at("gl.state-after-frame").warning, "");
    EXPECT_NE(junit.cases.at("gl.state-after-frame").failure, "");
}

// OpenGL object names are small numbers that each context hands out for itself. A plug-in that
// deletes a name remembered from the old context can therefore hit an object of the host's in the
// new one, and the check looks for such deletions.
TEST_F(ValidateTest, ANewContextWarnsAPluginThatDeletesTheNamesOfTheOldOne) {
    struct Case {
        std::string bundle;
        std::string result;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"ProgramLeft", "WARN", "deleted 1 texture"},
        {"ContextAware", "PASS", "the host's own objects there kept"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.bundle);
        const CliRun run = mixhost({"validate", kBroken + "/" + test.bundle + ".bundle", "--only",
                                    "gl.new-context", "--json", path("report.json")});
        // Neither run is strict, so the warning for the first bundle also ends with status 0, and
        // the two cases differ only in the report.
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        const json report = json::parse(readFile(path("report.json")));
        const json* check = findCheck(report, "gl.new-context");
        ASSERT_NE(check, nullptr);
        EXPECT_EQ((*check)["result"], test.result);
        EXPECT_NE((*check)["reason"].get<std::string>().find(test.reason), std::string::npos)
            << (*check)["reason"];
    }
}

TEST_F(ValidateTest, AReportThatCannotBeWrittenGivesStatusTwoAndKeepsTheOldFile) {
    // The stream is a temporary that closes at the end of this statement, so the old text is on
    // disk before the validator starts.
    std::ofstream(path("report.json")) << "old report";
    // One 512-byte block at most, with the signal that would end the
    // program at the limit ignored: writes past it fail with EFBIG.
    const CliRun run =
        mixhost({"validate", "--only", "factory.refusals", "--json", path("report.json")},
                "trap '' XFSZ; ulimit -f 1;");
    // Status 2 and not 1: the checks were run, but the report that was asked for does not exist,
    // which a CI job must be able to tell from a failed check.
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_NE(run.err.find("the JSON report was not written"), std::string::npos) << run.err;
    EXPECT_EQ(readFile(path("report.json")), "old report");
    // The prefix ends in a dot, so `report.json` itself does not match. Only a leftover file with
    // something added to the name would, and none may remain after the failed write.
    EXPECT_EQ(filesStartingWith(dir_, "report.json.").size(), 0u);

    // Into a device it is written straight, not renamed over it.
    const CliRun device =
        mixhost({"validate", "--only", "factory.refusals", "--junit", "/dev/null"});
    EXPECT_EQ(device.status, 0) << device.err;
}

TEST_F(ValidateTest, ACrashNamesTheCallAndPrintsTheCommandThatRerunsIt) {
    const std::string bundle = kBroken + "/Crasher.bundle";
    // Seed 7 with two repeats gives the seeds 7 and 8. In a build with AddressSanitizer the option
    // leaves SIGSEGV to its usual handling; otherwise the sanitizer would catch the signal first
    // and the run would not end as a plain crash.
    const CliRun run = mixhost({"validate", bundle, "--only", "frames.hostile-positions", "--seed",
                                "7", "--frames", "50", "--repeat", "2"},
                               "ASAN_OPTIONS=handle_segv=0");
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("Seed:     7 to 8\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("crashed: SIGSEGV (Segmentation fault) during OnDraw(nan)"),
              std::string::npos)
        << run.out;
    // The rerun line starts with the command as it was invoked.
    const std::string rerun = "to rerun: " + shellQuote(MIXHOST_PATH) + " validate " +
                              shellQuote(bundle) +
                              " --only frames.hostile-positions --seed 8 --level 5 --frames 50";
    // The line is for the second run: it names seed 8 alone and drops `--repeat`, so it repeats
    // just the one crash. The level is spelled out as 5 though the command above gave none.
    EXPECT_NE(run.out.find(rerun), std::string::npos) << run.out;
    // One check run with two seeds counts as two.
    EXPECT_NE(run.out.find("2 checks: 0 passed, 0 warnings, 2 failed\n"), std::string::npos)
        << run.out;
}

// For each check a plug-in with one fault that this check alone must find:
// it fails (or warns, where the fault leaves the host working) under
// --strict, with a message that names the state, call, argument or process
// property. A check that no fault makes fail would pass anything.
TEST_F(ValidateTest, EachCheckFailsOnItsOwnFaultNamingIt) {
    // A bundle and check may appear in several rows, since a row holds only one `also`. `BadDecks`
    // has five, one for each wrong argument that has to be reported.
    struct Case {
        std::string bundle;
        std::string check;
        std::string result; // FAIL or WARN
        std::string reason; // in the check's reason
        std::string also;   // in one of its failures or warnings, "" for none
    };
    // The frame check reports on drawing with the host's blending on and off. Rows that begin with
    // this text are faults that must be seen while it is on.
    const std::string blendOn = "(the host's blending on) left ";
    // Each row gives the plug-in, the one check to run on it, and the text that proves the right
    // fault was found. A WARN row marks a fault that leaves the host working; its run still ends
    // with status 1 because of `--strict`.
    const std::vector<Case> cases = {
        {"NoPlist", "bundle", "FAIL", "Contents/Info.plist cannot be read", ""},
        {"WrongPlist", "bundle", "FAIL",
         "CFBundleExecutable is \"Other.so\" but the module is \"WrongPlist.so\"", ""},
        {"AcceptsAny", "factory.refusals", "FAIL",
         "the factory accepted a class identifier with Data1 changed", ""},
        {"DirtyObject", "factory.objects", "FAIL", "host members are not all null", ""},
        {"StringOverrun", "defaults", "FAIL", "OnGetParameterString(-1) wrote past the 64 bytes",
         ""},
        {"IgnoresSignals", "process.state", "FAIL",
         "OnLoad left SIGINT ignored where the host had the default action",
         "SIGTERM ignored where the host had the default action"},
        {"BlocksSignals", "process.state", "FAIL",
         "OnLoad left SIGTERM blocked where the host had it unblocked", ""},
        {"Chdir", "process.state", "FAIL", "OnLoad left the working folder / where the host had",
         ""},
        {"Umask", "process.state", "FAIL", "left the file mode mask 0777 where the host had", ""},
        {"Locale", "process.state", "FAIL", "left the locale de_DE.UTF-8 where the host had", ""},
        {"SlowInit", "timing.device-init", "FAIL", "the host's picture freezes", ""},
        {"InitWaits", "timing.device-init", "WARN",
         "more than a frame at 60 Hz (16.7 ms): the host drops frames", ""},
        {"ReleaseFreshLeak", "lifecycle.release-fresh", "FAIL", "after Release: 1 texture", ""},
        {"LoadLeak", "lifecycle.release-without-init", "FAIL", "after Release: 1 texture", ""},
        {"NeedsInit", "lifecycle.draw-before-init", "FAIL",
         "a frame at rest drew nothing after OnDraw without OnDeviceInit", ""},
        {"Leaky", "lifecycle.init-twice", "FAIL", "after 2 OnDeviceInit calls", ""},
        {"CloseRefuses", "lifecycle.close-twice", "FAIL",
         "OnDeviceClose before any OnDeviceInit did not return 0", ""},
        {"CloseKeeps", "lifecycle.close-releases", "FAIL", "after OnDeviceClose: 1 texture", ""},
        {"StaleAfterClose", "lifecycle.draw-after-close", "FAIL",
         "GL_INVALID_VALUE after OnDraw(0.5)", ""},
        {"Leaky", "gl.objects-after-release", "FAIL", "after Release: 1 texture", ""},
        {"ProgramLeft", "gl.state-after-frame", "FAIL", "left current after OnDraw(0.25)", ""},
        {"UnitLeft", "gl.state-after-frame", "WARN",
         "left texture unit 1 active where the host had unit 0", ""},
        {"StateLeft", "gl.state-after-frame", "FAIL", "GL_UNPACK_ROW_LENGTH 3 where the host had 0",
         "GL_SCISSOR_TEST on where the host had off"},
        {"BlendLeft", "gl.state-after-frame", "FAIL",
         "(the host's blending off) left blending on where the host had off", ""},
        {"EquationLeft", "gl.state-after-frame", "FAIL",
         blendOn + "the blend equation GL_FUNC_REVERSE_SUBTRACT where the host had GL_FUNC_ADD",
         ""},
        {"AlphaFactorsLeft", "gl.state-after-frame", "FAIL",
         blendOn + "the alpha blend factors GL_ZERO, GL_ONE where the host had GL_ONE, "
                   "GL_ONE_MINUS_SRC_ALPHA",
         ""},
        {"PolygonLeft", "gl.state-after-frame", "FAIL",
         "left the polygon mode GL_LINE, GL_LINE where the host had GL_FILL, GL_FILL", ""},
        {"TextureMatrixLeft", "gl.state-after-frame", "FAIL",
         "left the texture matrix of texture unit 0 (0.5, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 1, 0, 0, "
         "0, 0, 1) where the host had identity",
         ""},
        {"MatrixPushed", "gl.state-after-frame", "FAIL",
         "left the modelview stack depth 2 where the host had 1", ""},
        {"MatrixModeLeft", "gl.state-after-frame", "FAIL",
         "left the matrix mode GL_PROJECTION where the host had GL_MODELVIEW", ""},
        {"ColourLeft", "gl.state-after-frame", "WARN",
         "left the current colour (0.2, 0.4, 0.6, 0.8) where the host had (1, 1, 1, 1)", ""},
        {"TexEnvLeft", "gl.state-after-frame", "FAIL",
         "left the texture environment of texture unit 0 GL_ADD where the host had GL_MODULATE",
         ""},
        {"FixedFunctionLeft", "gl.state-after-frame", "FAIL",
         "left the other texturing of texture unit 0 cube map where the host had off",
         "left GL_LIGHTING on where the host had off"},
        {"FixedFunctionLeft", "gl.state-after-frame", "FAIL", "",
         "left GL_COLOR_ARRAY on where the host had off"},
        {"ContextLeft", "gl.state-after-frame", "FAIL",
         "left the current context none where the host had 0x", ""},
        {"Leaky", "gl.host-state", "WARN",
         "with a program of the host's current, OnDraw(0.5) left program 0 current where the "
         "host had",
         ""},
        {"ProgramLeft", "gl.new-context", "WARN", "deleted 1 texture", ""},
        {"StateLeft", "frames.endpoints", "FAIL", "the plug-in left GL_SCISSOR_TEST on", ""},
        {"Crasher", "frames.hostile-positions", "FAIL", "crashed: SIGSEGV", ""},
        {"HostileHost", "frames.hostile-host", "FAIL",
         "program left current with texture 0 for deck 1", ""},
        {"MemoryLeak", "frames.memory-growth", "WARN", "the plug-in's memory grows", ""},
        {"BadDecks", "services.arguments", "FAIL",
         "GetDeckVertices(0) asked for deck 0, which is neither 1 nor 2",
         "GetDeckTexture(0, 1, null) passed a null pointer"},
        {"BadDecks", "services.arguments", "FAIL", "", "RenderDeck(-1, null) asked for deck -1"},
        {"BadDecks", "services.arguments", "FAIL", "",
         "GetDeckTexture(0, 2147483647, &texture) asked for deck 2147483647"},
        {"BadDecks", "services.arguments", "FAIL", "", "GetOutputSize(a null pointer)"},
        {"BadDecks", "services.arguments", "FAIL", "", "RenderDeck(1, null) passed no vertices"},
        {"ShowsNothing", "frames.coverage", "FAIL",
         "show neither deck: the move shows nothing over most of its length", ""},
        {"SlowFirst", "timing.first-frames", "WARN", "slow start of a move", ""},
        {"SlowFullSize", "timing.full-size", "FAIL", "absurdly slow", ""},
    };
    // Gathers the checks that have a row, to be compared with the validator's own list at the end.
    std::set<std::string> shown;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.bundle + " in " + test.check);
        shown.insert(test.check);
        // `LOCPATH` points the C library at the test's locales, so `de_DE.UTF-8` can be set on a
        // machine that has not installed it. The sanitizer option keeps `Crasher` ending by
        // SIGSEGV.
        const CliRun run =
            mixhost({"validate", kBroken + "/" + test.bundle + ".bundle", "--only", test.check,
                     "--strict", "--frames", "30", "--json", path("report.json")},
                    "ASAN_OPTIONS=handle_segv=0 LOCPATH=" TEST_LOCALES_DIR);
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        const json report = json::parse(readFile(path("report.json")), nullptr, false);
        ASSERT_TRUE(report.is_object()) << run.out << run.err;
        const json* check = findCheck(report, test.check);
        ASSERT_NE(check, nullptr) << report.dump(2);
        // In JSON a warning stays WARN even under `--strict`, although the status is 1 and the
        // printed table says FAIL. The row's result is compared with the JSON.
        EXPECT_EQ((*check)["result"], test.result) << (*check)["reason"];
        // An empty `reason` is found at position 0 of every string, so rows that only test `also`
        // pass here.
        EXPECT_NE((*check)["reason"].get<std::string>().find(test.reason), std::string::npos)
            << (*check)["reason"];
        if (test.also.empty())
            continue;
        bool found = false;
        // The defaults turn a check without details, or without one of the two lists, into nothing
        // to search. The row then fails with "not found" and not with a JSON exception.
        const json details = check->value("details", json::object());
        for (const char* list : {"failures", "warnings"})
            for (const json& problem : details.value(list, json::array()))
                found = found || problem.get<std::string>().find(test.also) != std::string::npos;
        EXPECT_TRUE(found) << details.dump(2);
    }
    // Every check the validator has is among them, but the few that only
    // describe (identity, parameters, timing).
    const CliRun list = mixhost({"validate", "--list"});
    // `--list` prints a heading and then one check a line, its name up to the first space. A check
    // added to the validator without a row above makes this loop fail, so a new one needs a faulty
    // plug-in or a place among the exceptions below.
    std::istringstream lines(list.out);
    std::string line;
    std::getline(lines, line); // the heading
    while (std::getline(lines, line)) {
        const std::string name = line.substr(0, line.find(' '));
        if (name != "identity" && name != "parameters" && name != "timing") {
            EXPECT_EQ(shown.count(name), 1u) << name << " is never shown to fail";
        }
    }
}

// Correct transitions of other kinds than Velmoran's wipe pass --strict:
// none of the checks above mistakes a crossfade drawn by the host (the
// nearer deck last, or both at their levels for the host to blend), one
// with its own blending put back, a dip to black, a cut or a plug-in
// without OpenGL calls for a fault. Velmoran passes with the warnings its design gives.
TEST_F(ValidateTest, CorrectTransitionsOfEveryKindPassStrict) {
    // `allowed` names the checks whose warnings are accepted for this plug-in. An empty list means
    // that every check must pass outright.
    struct Case {
        std::string bundle; // "" for Velmoran
        std::vector<std::string> allowed;
    };
    const std::vector<Case> cases = {
        {"HostCrossfade", {}},
        {"LevelsCrossfade", {}},
        {"OwnBlend", {}},
        {"Dip", {}},
        {"Cut", {}},
        {"NoGl", {}},
        {"", {"gl.state-after-frame", "gl.host-state", "gl.new-context", "timing.device-init"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.bundle.empty() ? "Velmoran" : test.bundle);
        std::vector<std::string> args = {"validate", "--level", "3",
                                         "--strict", "--json",  path("report.json")};
        if (!test.bundle.empty())
            args.insert(args.begin() + 1, kBroken + "/" + test.bundle + ".bundle");
        // Each name gets an `--allow` of its own. Without it a warning from that check would turn
        // the strict run's status into 1.
        for (const std::string& name : test.allowed) {
            args.push_back("--allow");
            args.push_back(name);
        }
        const CliRun run = mixhost(args);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        const json report = json::parse(readFile(path("report.json")), nullptr, false);
        ASSERT_TRUE(report.is_object()) << run.out;
        for (const json& check : report["checks"])
            if (check["result"] != "PASS") {
                // Whatever is not PASS must be on the list, and that includes a skipped check. So
                // a run that quietly leaves checks out does not count as correct.
                EXPECT_EQ(std::count(test.allowed.begin(), test.allowed.end(), check["name"]), 1)
                    << check["name"] << ": " << check["reason"];
            }
    }
}

// Stuck in Release, the call the host makes when a plug-in object goes,
// costs one call timeout too.
TEST_F(ValidateTest, AHangInReleaseCostsOneCallTimeout) {
    // The limit of 1 here is the "1 s" expected in the failure's text below; the two must be
    // changed together.
    const CliRun run = mixhost({"validate", kBroken + "/HangInRelease.bundle", "--level", "1",
                                "--call-timeout", "1", "--json", path("report.json")});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const json report = json::parse(readFile(path("report.json")));
    int failed = 0;
    for (const json& check : report["checks"])
        if (check["result"] == "FAIL") {
            ++failed;
            EXPECT_NE(check["reason"].get<std::string>().find("Release did not return within 1 s"),
                      std::string::npos)
                << check["reason"];
        }
    // One failure with the rest not run shows that the validator gave up on the plug-in after the
    // first hang and did not wait out the limit again for each check.
    EXPECT_EQ(failed, 1) << report.dump(2);
    EXPECT_GT(report["counts"]["notRun"].get<int>(), 0) << report.dump(2);
}

// A plug-in stuck in a call costs one call timeout: that check fails naming
// the call, every later one is reported as not run because of it, in the
// table and as skipped in JUnit.
TEST_F(ValidateTest, AHangCostsOneCallTimeoutAndTheRestAreNotRun) {
    const CliRun run =
        mixhost({"validate", kBroken + "/Hang.bundle", "--level", "2", "--call-timeout", "1",
                 "--json", path("report.json"), "--junit", path("report.xml")});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const json report = json::parse(readFile(path("report.json")));
    int failed = 0;
    int notRun = 0;
    // Holds the name of the check that hung and also serves as the flag for it: empty means that
    // no hang has been met yet.
    std::string hung;
    // Relies on the report listing checks in the order they ran. Before the hang only passes and
    // warnings may appear, then the one failure, then nothing but skips.
    for (const json& check : report["checks"]) {
        const std::string reason = check["reason"];
        if (check["result"] == "FAIL") {
            ++failed;
            hung = check["name"];
            // The search starts with the closing parenthesis, so the text before it has to name
            // the call with its arguments, as in "OnDraw(0.5) did not return within 1 s".
            EXPECT_NE(reason.find(") did not return within 1 s"), std::string::npos) << reason;
        } else if (check["result"] == "SKIP") {
            ++notRun;
            EXPECT_FALSE(hung.empty()) << check["name"] << " was not run before any hang";
            // A result of 0 means that the reason begins with this text, so each skipped check
            // states the hang as its cause from the first word.
            EXPECT_EQ(reason.find("not run: the plug-in hangs (OnDraw("), 0u) << reason;
        } else {
            EXPECT_TRUE(hung.empty()) << check["name"] << " ran after the hang";
        }
    }
    EXPECT_EQ(failed, 1) << report.dump(2);
    EXPECT_GT(notRun, 5) << report.dump(2);
    EXPECT_EQ(report["counts"]["notRun"], notRun);
    EXPECT_EQ(report["passed"], false);
    // The comma before and the line break after pin this as the last figure of the summary line,
    // and it must equal the number of skips counted in the JSON.
    EXPECT_NE(run.out.find(", " + std::to_string(notRun) + " not run\n"), std::string::npos)
        << run.out;
    const Junit junit = readJunit(readFile(path("report.xml")));
    ASSERT_TRUE(junit.parsed);
    EXPECT_NE(junit.cases.at(hung).failure.find("did not return"), std::string::npos);
}

// The first SIGINT ends a run whose plug-in is stuck, at once, naming the
// call under way, in a child process and with --no-fork alike.
TEST_F(ValidateTest, OneInterruptEndsAStuckRunNamingTheCall) {
    // The variable hides the function of the same name inside the loop, which is why the call
    // below is written `::fork()`.
    for (const bool fork : {true, false}) {
        SCOPED_TRACE(fork ? "in a child" : "--no-fork");
        // Each round has its own sign file. With a shared one, the file left by the first round
        // would end the second round's wait at once.
        const std::string stuck = path(fork ? "stuck-fork" : "stuck-here");
        std::vector<std::string> words = {
            MIXHOST_PATH,      "validate", kBroken + "/Hang.bundle", "--only",
            "frames.coverage", "--json",   path("stopped.json")};
        if (!fork)
            words.push_back("--no-fork");
        // Set before the fork so that the child inherits it and passes it through `execv` to the
        // plug-in. The parent removes it again afterwards, so later runs do not see it.
        setenv("HANG_FILE", stuck.c_str(), 1);
        // The validator is started by hand because the test needs its process id to send the
        // signal while it is still running.
        const pid_t validator = ::fork();
        if (validator == 0) {
            freopen(path("out.txt").c_str(), "w", stdout);
            freopen(path("err.txt").c_str(), "w", stderr);
            std::vector<char*> argv;
            // The loop variable must be a reference: `argv` keeps pointers into the strings of
            // `words`, which live until `execv` replaces the program.
            for (std::string& word : words)
                argv.push_back(word.data());
            argv.push_back(nullptr);
            execv(MIXHOST_PATH, argv.data());
            // Reached only if `execv` fails. `_exit` leaves without running the test program's own
            // exit handlers in the child, and 127, the shell's status for a command not found,
            // does not match the status expected below.
            _exit(127);
        }
        unsetenv("HANG_FILE");
        // Waits for the plug-in's sign that it is stuck.
        ASSERT_TRUE(eventually([&] { return access(stuck.c_str(), F_OK) == 0; }))
            << readFile(path("err.txt"));
        // Sent only after the sign file exists, so the signal arrives during the stuck call and
        // not while the validator is starting up.
        kill(validator, SIGINT);
        // The status follows the shell's convention for a program ended by a signal: 128 + 2 = 130
        // for SIGINT.
        EXPECT_EQ(endsWithin(validator, 120), 128 + SIGINT);
        const std::string said = readFile(path("out.txt")) + readFile(path("err.txt"));
        EXPECT_NE(said.find("SIGINT"), std::string::npos) << said;
        EXPECT_NE(said.find("during OnDraw(0.325)"), std::string::npos) << said;
        const json report = json::parse(readFile(path("stopped.json")), nullptr, false);
        // Being interrupted does not cost the report: it must still be written, and as whole JSON.
        EXPECT_TRUE(report.is_object()) << readFile(path("stopped.json"));
    }
}

// With --no-fork a plug-in that switches to a locale writing "0,5" changes
// no number of the reports: they parse, and their figures are written as
// without it.
TEST_F(ValidateTest, ALocaleSwitchChangesNoNumberOfTheReports) {
    // `--no-fork` is what matters here. The plug-in then changes the locale of the very process
    // that formats the reports, where a child would keep the change to itself.
    const CliRun run = mixhost({"validate", kBroken + "/Locale.bundle", "--no-fork", "--only",
                                "frames.memory-growth,timing", "--frames", "30", "--json",
                                path("report.json"), "--junit", path("report.xml")},
                               "LOCPATH=" TEST_LOCALES_DIR);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // With a decimal comma a size such as "12.0 MiB" would be printed as "12,0 MiB".
    EXPECT_EQ(run.out.find(",0 MiB"), std::string::npos) << run.out;
    const std::string xml = readFile(path("report.xml"));
    const Junit junit = readJunit(xml);
    ASSERT_TRUE(junit.parsed) << xml;
    for (size_t at = xml.find("time=\""); at != std::string::npos;
         at = xml.find("time=\"", at + 1)) {
        // The searched text is 6 characters long, so the value starts at `at + 6` and runs to the
        // next quote. With `at` 10 and that quote at 21 the length is 21 - 10 - 6 = 5, as for
        // "0.012".
        const std::string value = xml.substr(at + 6, xml.find('"', at + 6) - at - 6);
        EXPECT_EQ(value.find(','), std::string::npos) << value;
        // A point is required as well, so the figures must keep their decimal places and not
        // merely lack a comma.
        EXPECT_NE(value.find('.'), std::string::npos) << value;
    }
    const json report = json::parse(readFile(path("report.json")), nullptr, false);
    ASSERT_TRUE(report.is_object());
    const json* timing = findCheck(report, "timing");
    ASSERT_NE(timing, nullptr);
    EXPECT_TRUE((*timing)["details"]["frameMs"].is_number());
    const std::string reason = (*timing)["reason"];
    // Keeps what stands before the unit: "1.5 ms a frame" gives "1.5". If the phrase were missing,
    // the whole reason would be taken and searched.
    const std::string figure = reason.substr(0, reason.find(" ms a frame"));
    EXPECT_EQ(figure.find(','), std::string::npos) << reason;
    EXPECT_NE(figure.find('.'), std::string::npos) << reason;
}

// What a plug-in prints beyond 64 KiB is cut once, with a line that says
// how much there was, in a child process and with --no-fork alike.
TEST_F(ValidateTest, PrintedOutputBeyondItsLimitIsCutWithOneMarker) {
    for (const bool fork : {true, false}) {
        SCOPED_TRACE(fork ? "in a child" : "--no-fork");
        std::vector<std::string> args = {"validate", kBroken + "/Chatty.bundle",
                                         "--only",   "identity",
                                         "--json",   path("report.json")};
        if (!fork)
            args.push_back("--no-fork");
        // What the plug-in printed is read from the `output` of the `identity` check, so the limit
        // is tested on the text in the JSON report.
        const CliRun run = mixhost(args);
        EXPECT_EQ(run.status, 0) << run.err;
        const json report = json::parse(readFile(path("report.json")), nullptr, false);
        ASSERT_TRUE(report.is_object()) << run.out;
        const std::string output = (*findCheck(report, "identity"))["output"];
        const std::string marker = "\n[... output cut after 65536 bytes of 100000]\n";
        // Asserted before the subtraction below: sizes are unsigned, so a shorter output would
        // wrap to a huge position and make `substr` throw.
        ASSERT_GE(output.size(), marker.size());
        EXPECT_EQ(output.substr(output.size() - marker.size()), marker)
            << output.substr(output.size() - 200);
        // The marker comes on top of the limit: 65536 bytes are kept, 100000 - 65536 = 34464 are
        // dropped, and the marker's length is added.
        EXPECT_EQ(output.size(), 65536 + marker.size());
        // `find` gives the first occurrence. As it is the one at the end, the marker was written
        // once.
        EXPECT_EQ(output.find(marker), 65536u);
    }
}

// The same rules for every report: "-" is standard output, which then holds
// the report alone (also when a plug-in prints while the validator runs it
// in its own process); an empty name is refused before any work.
TEST_F(ValidateTest, EveryCommandSendsAReportNamedDashToStandardOutputAndRefusesAnEmptyName) {
    const std::string cut = kBroken + "/Cut.bundle";
    // All four commands succeed without the extra option, `compare` because both sides are the
    // same bundle, so a different status below comes from the report name.
    const std::vector<std::vector<std::string>> commands = {
        {"validate", cut, "--only", "identity"},
        {"validate", kBroken + "/Chatty.bundle", "--only", "process.state", "--no-fork"},
        {"compare", cut, cut, "--size", "16x16", "--frames", "3", "--out", path("sheet.png")},
        {"analyze", cut, "--size", "16x16", "--frames", "5", "--out", path("map.png")},
    };
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[0]);
        // Both variants start from a fresh copy, so the second does not also carry `--json -` from
        // the first.
        std::vector<std::string> toStdout = command;
        toStdout.insert(toStdout.end(), {"--json", "-"});
        const CliRun run = mixhost(toStdout);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        // All of standard output is parsed as one document, so a single line before or after the
        // report makes it invalid.
        EXPECT_TRUE(json::parse(run.out, nullptr, false).is_object()) << run.out;
        // The command must still say something, and with standard output taken by the report that
        // can only be on standard error.
        EXPECT_FALSE(run.err.empty());
        std::vector<std::string> empty = command;
        empty.insert(empty.end(), {"--json", ""});
        const CliRun refused = mixhost(empty);
        EXPECT_EQ(refused.status, 2) << refused.out << refused.err;
        EXPECT_NE(refused.err.find("an empty report name"), std::string::npos) << refused.err;
    }
}

} // namespace
