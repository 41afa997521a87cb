// mixhost validate as a CI job runs it: levels, warnings and --strict, the
// JSON and JUnit reports (read back with real JSON and XML readers), reports
// that cannot be written, and the commands that rerun a failure.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <nlohmann/json.hpp>

#include <dirent.h>

#include <cstring>
#include <map>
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

// Flattened view of a JUnit file. The name and the properties come from the first suite alone,
// while the cases of all suites share one map keyed by case name. If a name occurs twice, both
// land in one entry: the later warning replaces the earlier, and a failure stays unless a later
// one overwrites it.
struct Junit {
    bool parsed = false;
    std::string suiteName;                         // the first suite's
    std::map<std::string, std::string> properties; // the first suite's
    std::map<std::string, JunitCase> cases;
    int suites = 0;
};

// Reads an attribute as a string. A missing attribute and an empty one both give "", so callers
// cannot tell them apart.
std::string attribute(const xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string text = value != nullptr ? reinterpret_cast<const char*>(value) : "";
    // xmlGetProp hands back a copy that the caller owns. The text is already in the string here,
    // so the copy can be released.
    xmlFree(value);
    return text;
}

// The type test comes first because a node's siblings include the text nodes made from the white
// space between tags, and those must not count as elements.
bool named(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// Looks only at direct children, so a suite's properties do not take in those of its test cases.
// Where a name repeats, the last value wins.
std::map<std::string, std::string> properties(const xmlNode* parent) {
    std::map<std::string, std::string> found;
    for (const xmlNode* list = parent->children; list != nullptr; list = list->next)
        if (named(list, "properties"))
            for (const xmlNode* p = list->children; p != nullptr; p = p->next)
                if (named(p, "property"))
                    found[attribute(p, "name")] = attribute(p, "value");
    return found;
}

// Returns a Junit with `parsed` false when the text is not well-formed XML or its root is not
// "testsuites", so tests assert `parsed` before they look at the rest. The strings are copied out,
// and nothing returned points into the document, which is freed on return.
Junit readJunit(const std::string& text) {
    Junit junit;
    std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> document(
        xmlReadMemory(text.data(), static_cast<int>(text.size()), "junit.xml", nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        xmlFreeDoc);
    const xmlNode* root = document != nullptr ? xmlDocGetRootElement(document.get()) : nullptr;
    if (root == nullptr || !named(root, "testsuites"))
        return junit;
    junit.parsed = true;
    for (const xmlNode* suite = root->children; suite != nullptr; suite = suite->next) {
        if (!named(suite, "testsuite"))
            continue;
        // The count is compared before it is raised, so only the first suite sees 0 and fills in
        // the name and properties.
        if (junit.suites++ == 0) {
            junit.suiteName = attribute(suite, "name");
            junit.properties = properties(suite);
        }
        for (const xmlNode* test = suite->children; test != nullptr; test = test->next) {
            if (!named(test, "testcase"))
                continue;
            JunitCase& entry = junit.cases[attribute(test, "name")];
            // Indexing the temporary map gives "" when the case has no such property, which is how
            // JunitCase says there was no warning.
            entry.warning = properties(test)["warning"];
            for (const xmlNode* f = test->children; f != nullptr; f = f->next)
                if (named(f, "failure"))
                    entry.failure = attribute(f, "message");
        }
    }
    return junit;
}

// Returns the first check of that name, or nullptr. The pointer leads into `report`, so the report
// must outlive it, and `report` must hold "checks", since a const lookup cannot add a missing key.
const json* findCheck(const json& report, const std::string& name) {
    for (const json& check : report["checks"])
        if (check["name"] == name)
            return &check;
    return nullptr;
}

// The names in `folder` that start with `prefix`.
std::vector<std::string> filesStartingWith(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, the same as one without a match.
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0)
                names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

class ValidateTest : public MixhostTest {};

TEST_F(ValidateTest, ReportsOfAPassingAFailingAndAnUnloadableBundleAreWholeAndReadable) {
    // One row of the table: the bundle to validate and what the exit status and both reports must
    // say of it.
    struct Case {
        std::string bundle;
        int status;
        std::string failedCheck; // "" when none fails
        std::string reason;
        std::string suite; // the JUnit suite's name before " (seed 1)"
    };
    // Status 0 is a pass, 1 a failed check, and 2 a bundle that did not load. The first row's
    // empty path means no bundle argument is passed.
    const std::vector<Case> cases = {
        {"", 0, "", "", "Velmoran"},
        {kBroken + "/ProgramLeft.bundle", 1, "gl.state-after-frame",
         "left current after OnDraw(0.25)", "BrokenFade"},
        {kBroken + "/Refuser.bundle", 2, "load", "refused", kBroken + "/Refuser.bundle"},
        {path("Missing.bundle"), 2, "load", "no bundle folder", path("Missing.bundle")},
    };
    // The rounds write to the same two paths. The suite names all differ, so a report left over
    // from the round before would not pass: in the third round it would still say BrokenFade.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.bundle.empty() ? "the built plug-in" : test.bundle);
        std::vector<std::string> args = {"validate",        "--level",           "1",
                                         "--json",          path("report.json"), "--junit",
                                         path("report.xml")};
        // The bundle goes right after the word "validate", ahead of the options.
        if (!test.bundle.empty())
            args.insert(args.begin() + 1, test.bundle);
        const CliRun run = mixhost(args);
        EXPECT_EQ(run.status, test.status) << run.out << run.err;

        // With exceptions turned off, bad text parses to a discarded value, which is not an
        // object. The assertion then prints the text that was read.
        const json report = json::parse(readFile(path("report.json")), nullptr, false);
        ASSERT_TRUE(report.is_object()) << readFile(path("report.json"));
        EXPECT_EQ(report["passed"], test.failedCheck.empty());
        EXPECT_EQ(report["level"], 1);
        EXPECT_EQ(report["seeds"], json::array({1}));
        const Junit junit = readJunit(readFile(path("report.xml")));
        ASSERT_TRUE(junit.parsed) << readFile(path("report.xml"));
        // XML attributes are text, so the seed is "1" here and the number 1 in the JSON. A missing
        // property makes at() throw, which fails the test.
        EXPECT_EQ(junit.properties.at("seed"), "1");
        EXPECT_EQ(junit.properties.at("level"), "1");
        // A bundle that never loaded names its suite after the bundle, with
        // no empty plug-in or renderer properties.
        EXPECT_EQ(junit.suiteName, test.suite + " (seed 1)");
        const size_t loaded = test.failedCheck == "load" ? 0u : 1u;
        EXPECT_EQ(junit.properties.count("plugin"), loaded);
        EXPECT_EQ(junit.properties.count("renderer"), loaded);
        if (test.failedCheck.empty()) {
            EXPECT_EQ(report["counts"]["failed"], 0);
            // A lower bound, so that new checks do not break the test, while the loop below cannot
            // pass by having no cases to look at.
            EXPECT_GE(junit.cases.size(), 8u);
            for (const auto& [name, entry] : junit.cases)
                EXPECT_EQ(entry.failure, "") << name;
            // There is no failed check to look up in this round, and the assertions below would
            // fail without one.
            continue;
        }
        const json* failed = findCheck(report, test.failedCheck);
        ASSERT_NE(failed, nullptr) << report.dump(2);
        EXPECT_EQ((*failed)["result"], "FAIL");
        EXPECT_NE((*failed)["reason"].get<std::string>().find(test.reason), std::string::npos)
            << (*failed)["reason"];
        EXPECT_FALSE((*failed)["rerun"].get<std::string>().empty());
        // Both reports use the same name for a check. This assertion also keeps the at() below
        // from throwing.
        ASSERT_EQ(junit.cases.count(test.failedCheck), 1u);
        EXPECT_NE(junit.cases.at(test.failedCheck).failure.find(test.reason), std::string::npos);
    }
}

TEST_F(ValidateTest, LevelOneRunsOnlyTheQuickChecks) {
    const CliRun run = mixhost({"validate", "--level", "1", "--json", path("report.json")});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const json report = json::parse(readFile(path("report.json")));
    // Without a check in the list, the loop below would pass with nothing tested.
    ASSERT_FALSE(report["checks"].empty());
    for (const json& check : report["checks"])
        EXPECT_EQ(check["level"], 1) << check["name"];
    EXPECT_EQ(findCheck(report, "frames.hostile-positions"), nullptr);
    EXPECT_NE(findCheck(report, "frames.endpoints"), nullptr);
    // The line break is part of the match, so a level such as 10 would not pass for 1.
    EXPECT_NE(run.out.find("Level:    1\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Seed:     1\n"), std::string::npos) << run.out;
}

TEST_F(ValidateTest, AWarningPassesUnlessStrict) {
    const std::string bundle = kBroken + "/UnitLeft.bundle";
    const CliRun lenient = mixhost({"validate", bundle, "--only", "gl.state-after-frame"});
    EXPECT_EQ(lenient.status, 0) << lenient.out << lenient.err;
    EXPECT_NE(reportLine(lenient.out, "gl.state-after-frame").find(" WARN "), std::string::npos)
        << lenient.out;
    EXPECT_NE(lenient.out.find("left texture unit 1 active where the host had unit 0"),
              std::string::npos)
        << lenient.out;
    EXPECT_NE(lenient.out.find("1 check: 0 passed, 1 warning, 0 failed"), std::string::npos)
        << lenient.out;

    // The same bundle and check as above, so --strict alone turns the status from 0 to 1 and WARN
    // into FAIL.
    const CliRun strict = mixhost({"validate", bundle, "--only", "gl.state-after-frame", "--strict",
                                   "--junit", path("report.xml")});
    EXPECT_EQ(strict.status, 1) << strict.out << strict.err;
    EXPECT_NE(reportLine(strict.out, "gl.state-after-frame").find(" FAIL "), std::string::npos)
        << strict.out;
    const Junit junit = readJunit(readFile(path("report.xml")));
    ASSERT_EQ(junit.cases.count("gl.state-after-frame"), 1u);
    // Under --strict the case keeps its warning and carries a failure as well.
    EXPECT_NE(junit.cases.at("gl.state-after-frame").warning, "");
    EXPECT_NE(junit.cases.at("gl.state-after-frame").failure, "");
}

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
        // Both rows expect 0, since a WARN without --strict still passes. The result in the report
        // tells them apart.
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
    // The temporary stream closes at the end of this statement, so the old text is on disk before
    // the command starts.
    std::ofstream(path("report.json")) << "old report";
    // One 512-byte block at most, with the signal that would end the
    // program at the limit ignored: writes past it fail with EFBIG.
    const CliRun run =
        mixhost({"validate", "--only", "factory.refusals", "--json", path("report.json")},
                "trap '' XFSZ; ulimit -f 1;");
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_NE(run.err.find("the JSON report was not written"), std::string::npos) << run.err;
    EXPECT_EQ(readFile(path("report.json")), "old report");
    // The dot at the end of the prefix leaves out report.json itself, so only a leftover partial
    // file beside it would be found.
    EXPECT_EQ(filesStartingWith(dir_, "report.json.").size(), 0u);

    // Into a device it is written straight, not renamed over it.
    const CliRun device =
        mixhost({"validate", "--only", "factory.refusals", "--junit", "/dev/null"});
    EXPECT_EQ(device.status, 0) << device.err;
}

TEST_F(ValidateTest, ACrashNamesTheCallAndPrintsTheCommandThatRerunsIt) {
    const std::string bundle = kBroken + "/Crasher.bundle";
    // Seed 7 with two repeats runs seeds 7 and 8. handle_segv=0 keeps AddressSanitizer, where it
    // is built in, from catching the fault, so the process ends by the signal itself.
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
    // The command names the one seed, 8, in place of --repeat, and spells out level 5 although
    // none was given above.
    EXPECT_NE(run.out.find(rerun), std::string::npos) << run.out;
    // One check under two seeds counts as two, so the crash under seed 7 did not stop the run
    // under seed 8.
    EXPECT_NE(run.out.find("2 checks: 0 passed, 0 warnings, 2 failed\n"), std::string::npos)
        << run.out;
}

} // namespace
