// mixhost.exe, the validator for Windows, under Wine against the Linux
// mixhost: each test transition's DLL gets the verdicts its Linux bundle gets
// (the same exit status, the same checks, each PASS, WARN, FAIL or SKIP
// alike, the reasons naming the same thing), the plug-in's DLL passes as its
// bundle does, info reads the same name and author, and a plug-in that
// crashes, ends the process or hangs leaves no process of it behind.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "MixhostRun.h"
#include "PeFile.h"
#include "TempDir.h"
#include "WineRun.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const std::string kWindowsBuild = VELMORAN_WINDOWS_BUILD_DIR;
const std::string kMixhostExe = kWindowsBuild + "/mixhost.exe";
const std::string kTestPlugins = kWindowsBuild + "/test-plugins";
const std::string kBundles = BROKEN_BUNDLES_DIR;

// One validator run: its status, the checks' verdicts and reasons from its
// JSON report, which test cases of its JUnit report failed, and what it
// printed, to show when something differs.
struct Verdicts {
    int status = -1;
    bool parsed = false;
    std::map<std::string, std::string> results; // check name -> PASS, WARN, FAIL or SKIP
    std::map<std::string, std::string> reasons;
    std::map<std::string, bool> junitFailed; // test case name -> whether it has a failure
    std::string printed;
};

bool named(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE &&
           std::string(reinterpret_cast<const char*>(node->name)) == name;
}

// The test cases of a JUnit report, each with whether it failed; empty when
// the file is not one.
std::map<std::string, bool> readJunit(const std::string& path) {
    std::map<std::string, bool> cases;
    std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> document(
        xmlReadFile(path.c_str(), nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        xmlFreeDoc);
    const xmlNode* root = document != nullptr ? xmlDocGetRootElement(document.get()) : nullptr;
    if (root == nullptr || !named(root, "testsuites"))
        return cases;
    for (const xmlNode* suite = root->children; suite != nullptr; suite = suite->next) {
        for (const xmlNode* test = suite->children; named(suite, "testsuite") && test != nullptr;
             test = test->next) {
            if (!named(test, "testcase"))
                continue;
            xmlChar* name = xmlGetProp(test, reinterpret_cast<const xmlChar*>("name"));
            bool failed = false;
            for (const xmlNode* part = test->children; part != nullptr; part = part->next)
                failed = failed || named(part, "failure");
            cases[name != nullptr ? reinterpret_cast<const char*>(name) : ""] = failed;
            xmlFree(name);
        }
    }
    return cases;
}

Verdicts readVerdicts(int status, const std::string& report, const std::string& junit,
                      const std::string& printed) {
    Verdicts verdicts;
    verdicts.status = status;
    verdicts.printed = printed;
    verdicts.junitFailed = readJunit(junit);
    const json parsed = json::parse(report, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("checks"))
        return verdicts;
    verdicts.parsed = true;
    for (const json& check : parsed["checks"]) {
        const std::string name = check.value("name", "");
        verdicts.results[name] = check.value("result", "");
        verdicts.reasons[name] = check.value("reason", "");
    }
    return verdicts;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The Linux mixhost on `bundle` with `arguments` after it, the JSON report
// on standard output and the JUnit one in `folder`. LOCPATH holds the locale
// the Locale plug-in switches to.
Verdicts validateOnLinux(const std::string& bundle, const std::vector<std::string>& arguments,
                         const std::string& folder) {
    const std::string junit = folder + "/linux.xml";
    std::vector<std::string> words = {"validate", bundle};
    words.insert(words.end(), arguments.begin(), arguments.end());
    words.insert(words.end(), {"--json", "-", "--junit", junit});
    const mixhosttest::CliRun run = mixhosttest::runCommand(
        mixhosttest::mixhostCommand(words, "ASAN_OPTIONS=handle_segv=0 LOCPATH=" TEST_LOCALES_DIR),
        folder);
    return readVerdicts(run.status, run.out, junit, run.out + run.err);
}

// mixhost.exe (`exe`) under Wine on `dll` with the same arguments.
Verdicts validateOnWindows(const std::string& exe, const std::string& dll,
                           const std::vector<std::string>& arguments, const std::string& folder,
                           int guardSeconds = 300) {
    const std::string junit = folder + "/windows.xml";
    std::vector<std::string> words = {exe, "validate", winetest::windowsPath(dll)};
    words.insert(words.end(), arguments.begin(), arguments.end());
    words.insert(words.end(), {"--json", "-", "--junit", winetest::windowsPath(junit)});
    const winetest::Run run =
        winetest::runWine(words, folder + "/wine-out.txt", folder + "/wine-err.txt", guardSeconds);
    return readVerdicts(run.status, run.output, junit, run.output + run.errors);
}

// Waits until no process mentions `marker` (a folder only this test uses)
// any more; the guard bounds a hang only. What is still there then is ended,
// and named.
::testing::AssertionResult noProcessLeft(const std::string& marker) {
    const bool gone =
        mixhosttest::eventually([&] { return winetest::processesMentioning(marker).empty(); }, 60);
    if (gone)
        return ::testing::AssertionSuccess();
    std::ostringstream left;
    for (int pid : winetest::processesMentioning(marker)) {
        left << " " << pid;
        kill(pid, SIGKILL);
    }
    return ::testing::AssertionFailure() << "processes still running a minute after the "
                                         << "validator ended:" << left.str();
}

// `file` (mixhost.exe or a DLL) put into `folder`, a folder of the test's
// own: every process that runs them (each check runs in mixhost.exe started
// again) then names the folder on its command line, and can be told from
// those of other tests. The new path, or "" if the file is missing.
std::string placeInto(const std::string& file, const std::string& folder) {
    const std::string to = folder + "/" + fs::path(file).filename().string();
    std::error_code error;
    fs::create_hard_link(file, to, error);
    if (error) {
        error.clear();
        fs::copy_file(file, to, error);
    }
    return error ? "" : to;
}

// The same checks with the same verdicts in both reports; where both fail or
// warn, each reason holds `words` (any case).
void expectSameVerdicts(const Verdicts& linux_, const Verdicts& windows, const std::string& words,
                        const std::set<std::string>& mayDiffer = {}) {
    ASSERT_TRUE(linux_.parsed) << "no JSON report from the Linux mixhost:\n" << linux_.printed;
    ASSERT_TRUE(windows.parsed) << "no JSON report from mixhost.exe:\n" << windows.printed;
    EXPECT_EQ(windows.status, linux_.status) << windows.printed;
    // The JUnit reports: the same test cases, the same of them failed.
    std::map<std::string, bool> linuxCases = linux_.junitFailed;
    std::map<std::string, bool> windowsCases = windows.junitFailed;
    for (const std::string& name : mayDiffer) {
        linuxCases.erase(name);
        windowsCases.erase(name);
    }
    EXPECT_FALSE(linuxCases.empty()) << "no JUnit report from the Linux mixhost";
    EXPECT_EQ(windowsCases, linuxCases);
    std::set<std::string> names;
    for (const auto& [name, result] : linux_.results)
        names.insert(name);
    for (const auto& [name, result] : windows.results)
        names.insert(name);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const auto onLinux = linux_.results.find(name);
        const auto onWindows = windows.results.find(name);
        ASSERT_TRUE(onLinux != linux_.results.end()) << "only mixhost.exe runs it";
        ASSERT_TRUE(onWindows != windows.results.end()) << "mixhost.exe does not run it";
        if (mayDiffer.count(name) != 0)
            continue;
        EXPECT_EQ(onWindows->second, onLinux->second)
            << "Windows: " << windows.reasons.at(name) << "\nLinux: " << linux_.reasons.at(name);
        if (words.empty() || (onLinux->second != "FAIL" && onLinux->second != "WARN"))
            continue;
        EXPECT_NE(lower(linux_.reasons.at(name)).find(lower(words)), std::string::npos)
            << "the Linux reason: " << linux_.reasons.at(name);
        EXPECT_NE(lower(windows.reasons.at(name)).find(lower(words)), std::string::npos)
            << "the Windows reason: " << windows.reasons.at(name);
    }
}

// --- the test transitions -------------------------------------------------------

struct Case {
    const char* plugin; // test-plugins/<plugin>.dll and bundles/<plugin>.bundle
    const char* check;  // --only
    int level;
    const char* words;   // in both reasons of a FAIL or WARN, "" for none
    int callTimeout = 0; // --call-timeout, 0 for the default
};

// Each check that a defect with a Windows DLL fails on Linux, at least once,
// a few warnings, and correct transitions where a platform's difference
// would show first as a false failure.
const Case kCases[] = {
    {"AcceptsAny", "factory.refusals", 1, "class identifier"},
    {"DirtyObject", "factory.objects", 1, "host members"},
    // A module that never loads: its one check is "load".
    {"Refuser", "factory.refusals", 1, "refused"},
    {"NoFactory", "factory.refusals", 1, "DllGetClassObject"},
    {"BadName", "identity", 1, ""},
    {"StringOverrun", "defaults", 2, "wrote past"},
    {"IgnoresSignals", "process.state", 1, "SIGINT"},
    {"Chdir", "process.state", 1, "working folder"},
    {"Umask", "process.state", 1, "file mode mask"},
    {"Locale", "process.state", 1, "locale"},
    {"Chatty", "process.state", 1, ""},
    {"SlowInit", "timing.device-init", 1, "OnDeviceInit took"},
    {"InitWaits", "timing.device-init", 1, "OnDeviceInit took"},
    {"ReleaseFreshLeak", "lifecycle.release-fresh", 1, "texture"},
    {"LoadLeak", "lifecycle.release-without-init", 2, "texture"},
    {"NeedsInit", "lifecycle.draw-before-init", 2, "drew nothing"},
    {"Leaky", "lifecycle.init-twice", 1, "2 OnDeviceInit calls"},
    {"CloseRefuses", "lifecycle.close-twice", 2, "OnDeviceClose"},
    {"CloseKeeps", "lifecycle.close-releases", 2, "texture"},
    {"StaleAfterClose", "lifecycle.draw-after-close", 2, "GL_INVALID_VALUE"},
    {"Leaky", "gl.objects-after-release", 1, "texture"},
    {"ProgramLeft", "gl.state-after-frame", 1, "left current"},
    {"UnitLeft", "gl.state-after-frame", 1, "texture unit 1"},
    {"StateLeft", "gl.state-after-frame", 1, "GL_UNPACK_ROW_LENGTH"},
    {"BlendLeft", "gl.state-after-frame", 1, "blending on"},
    {"EquationLeft", "gl.state-after-frame", 1, "GL_FUNC_REVERSE_SUBTRACT"},
    {"AlphaFactorsLeft", "gl.state-after-frame", 1, "alpha blend factors"},
    {"PolygonLeft", "gl.state-after-frame", 1, "GL_LINE"},
    {"TextureMatrixLeft", "gl.state-after-frame", 1, "texture matrix"},
    {"MatrixPushed", "gl.state-after-frame", 1, "stack depth"},
    {"MatrixModeLeft", "gl.state-after-frame", 1, "GL_PROJECTION"},
    {"ColourLeft", "gl.state-after-frame", 1, "current colour"},
    {"TexEnvLeft", "gl.state-after-frame", 1, "GL_ADD"},
    {"FixedFunctionLeft", "gl.state-after-frame", 1, "cube map"},
    {"ContextLeft", "gl.state-after-frame", 1, "current context none"},
    {"Leaky", "gl.host-state", 2, "program 0 current"},
    {"ProgramLeft", "gl.new-context", 2, "deleted"},
    {"StateLeft", "frames.endpoints", 1, "GL_SCISSOR_TEST"},
    {"Crasher", "frames.hostile-positions", 2, "crashed"},
    {"HostileHost", "frames.hostile-host", 2, "program left current"},
    {"MemoryLeak", "frames.memory-growth", 2, "memory grows"},
    {"BadDecks", "services.arguments", 2, "neither 1 nor 2"},
    {"ShowsNothing", "frames.coverage", 2, "show neither deck"},
    {"MatrixPushed", "timing", 3, "GL_STACK_OVERFLOW"},
    {"SlowFirst", "timing.first-frames", 7, "slow start"},
    {"SlowFullSize", "timing.full-size", 8, "slow"},
    // Ending the process, and hanging in a call and in Release.
    {"Exiter", "frames.endpoints", 1, "ended the process with exit"},
    {"Hang", "parameters", 2, "did not return within", 2},
    {"HangInRelease", "lifecycle.init-twice", 1, "did not return within", 2},
    // Correct transitions of other kinds.
    {"HostCrossfade", "frames", 2, ""},
    {"OwnBlend", "gl", 2, ""},
    {"Dip", "frames.coverage", 2, ""},
    {"Cut", "gl.host-state", 2, ""},
    {"NoGl", "lifecycle", 2, ""},
    {"LevelsCrossfade", "frames.coverage", 2, ""},
    {"ContextAware", "gl.new-context", 2, ""},
};

// How a case reads in the test's name.
void PrintTo(const Case& test, std::ostream* out) {
    *out << test.plugin << " --only " << test.check << " --level " << test.level;
}

class WineValidateTest : public ::testing::TestWithParam<Case> {};

TEST_P(WineValidateTest, TheDllGetsTheBundlesVerdicts) {
    const Case& test = GetParam();
    gltest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string exe = placeInto(kMixhostExe, dir.path());
    ASSERT_FALSE(exe.empty()) << kMixhostExe << " is missing (scripts/build-windows.sh)";
    const std::string dll = placeInto(kTestPlugins + "/" + test.plugin + ".dll", dir.path());
    ASSERT_FALSE(dll.empty()) << test.plugin << ".dll is missing (scripts/build-windows.sh)";

    // Few frames in the long runs: the verdicts do not depend on their count.
    std::vector<std::string> arguments = {
        "--strict", "--only", test.check, "--level", std::to_string(test.level), "--frames", "30"};
    if (test.callTimeout > 0)
        arguments.insert(arguments.end(), {"--call-timeout", std::to_string(test.callTimeout)});
    const Verdicts linux_ =
        validateOnLinux(kBundles + "/" + test.plugin + ".bundle", arguments, dir.path());
    const Verdicts windows = validateOnWindows(exe, dll, arguments, dir.path());
    expectSameVerdicts(linux_, windows, test.words);
    EXPECT_TRUE(noProcessLeft(fs::path(dir.path()).filename().string()));
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name = std::string(info.param.plugin) + "_" + info.param.check;
    std::replace_if(
        name.begin(), name.end(),
        [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(TestPlugins, WineValidateTest, ::testing::ValuesIn(kCases), caseName);

// Each check of a --list with its level, in the list's order.
std::vector<std::pair<std::string, int>> checkLevels(const std::string& list) {
    std::vector<std::pair<std::string, int>> checks;
    std::istringstream lines(list);
    std::string line;
    std::getline(lines, line); // the heading
    std::string name;
    int level = 0;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        if (words >> name >> level)
            checks.emplace_back(name, level);
    }
    return checks;
}

// Both validators list the same checks at the same levels, and each check
// but those that only describe the plug-in is in the table above.
TEST(WineValidateListTest, TheSameChecksAtTheSameLevelsEachInTheTable) {
    gltest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const mixhosttest::CliRun linux_ =
        mixhosttest::runCommand(mixhosttest::mixhostCommand({"validate", "--list"}), dir.path());
    const winetest::Run windows = winetest::runWine(
        {kMixhostExe, "validate", "--list"}, dir.path() + "/list.txt", dir.path() + "/errors.txt");
    ASSERT_EQ(windows.status, 0) << windows.output << windows.errors;
    const auto checks = checkLevels(linux_.out);
    ASSERT_FALSE(checks.empty()) << linux_.out << linux_.err;
    EXPECT_EQ(checkLevels(windows.output), checks) << windows.output;

    // The bundle check reads a file that only the Linux bundle has.
    for (const auto& [name, level] : checks) {
        if (name == "bundle")
            continue;
        const bool inTable = std::any_of(std::begin(kCases), std::end(kCases),
                                         [&](const Case& c) { return name == c.check; });
        EXPECT_TRUE(inTable) << name << " is in no case of the table";
    }
}

// Ctrl+C (Wine makes one of a SIGINT) while a check is stuck in a call ends
// the run at once, as SIGINT does on Linux: status 130, the call and the
// check named, and the check's process ended with it.
TEST(WineValidateStopTest, CtrlCEndsTheRunAndTheCheckUnderWay) {
    gltest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string exe = placeInto(kMixhostExe, dir.path());
    const std::string dll = placeInto(kTestPlugins + "/Hang.dll", dir.path());
    ASSERT_FALSE(exe.empty() || dll.empty()) << "run scripts/build-windows.sh";
    // The plug-in makes this file once its call is stuck.
    const std::string stuck = dir.path() + "/stuck";
    ASSERT_EQ(setenv("HANG_FILE", winetest::windowsPath(stuck).c_str(), 1), 0);
    const winetest::Started started =
        winetest::startWine({exe, "validate", winetest::windowsPath(dll), "--only", "parameters",
                             "--call-timeout", "600"},
                            dir.path() + "/out.txt");
    ASSERT_GT(started.pid, 0);
    const bool isStuck = mixhosttest::eventually([&] { return fs::exists(stuck); }, 120);
    if (isStuck)
        kill(started.pid, SIGINT);
    else
        kill(-started.pid, SIGKILL);
    const winetest::Run run = winetest::finishWine(started, 120);
    ASSERT_TRUE(isStuck) << "the check never reached the stuck call:\n" << run.output;
    EXPECT_EQ(run.status, 130) << run.output;
    EXPECT_NE(run.output.find("Stopped by SIGINT"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("during OnDraw(0.6) in parameters"), std::string::npos) << run.output;
    EXPECT_TRUE(noProcessLeft(fs::path(dir.path()).filename().string()));
}

// --- the plug-in -------------------------------------------------------------------

TEST(WineValidatePluginTest, VelmoransDllPassesAsItsBundleDoes) {
    gltest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string exe = placeInto(kMixhostExe, dir.path());
    ASSERT_FALSE(exe.empty()) << kMixhostExe << " is missing (scripts/build-windows.sh)";
    const std::string dll = placeInto(kWindowsBuild + "/Velmoran.dll", dir.path());
    ASSERT_FALSE(dll.empty()) << "Velmoran.dll is missing (scripts/build-windows.sh)";
    const std::vector<std::string> arguments = {"--level", "3"};
    const Verdicts linux_ = validateOnLinux(VELMORAN_BUNDLE_DIR, arguments, dir.path());
    const Verdicts windows = validateOnWindows(exe, dll, arguments, dir.path(), 600);
    EXPECT_EQ(linux_.status, 0) << linux_.printed;
    // A DLL has no Info.plist to check; a time measured against a frame's
    // length is the machine's, not the platform's, so a timing check may
    // pass on one and warn on the other (it fails on neither: see above).
    std::set<std::string> mayDiffer = {"timing.device-init", "timing"};
    if (windows.results.count("bundle") != 0 && windows.results.at("bundle") == "SKIP")
        mayDiffer.insert("bundle");
    expectSameVerdicts(linux_, windows, "", mayDiffer);
    for (const char* timing : {"timing.device-init", "timing"})
        if (windows.results.count(timing) != 0) {
            EXPECT_NE(windows.results.at(timing), "FAIL") << windows.reasons.at(timing);
        }
    EXPECT_TRUE(noProcessLeft(fs::path(dir.path()).filename().string()));
}

// A plug-in, its reports and its logs in a folder whose name has spaces and
// letters outside any Windows code page: each path reaches Windows whole.
TEST(WineValidatePluginTest, ReportsAndLogsGoWhereverTheirNamesSay) {
    gltest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string folder = dir.path() + "/Plug-ins vidéo Ünïcødé Ω";
    fs::create_directory(folder);
    const std::string dll = placeInto(kWindowsBuild + "/Velmoran.dll", folder);
    ASSERT_FALSE(dll.empty()) << "Velmoran.dll is missing (scripts/build-windows.sh)";
    const std::string junit = folder + "/rapport é.xml";
    const std::string report = folder + "/Bericht ü.json";
    const std::string logs = folder + "/logs Ω";
    const winetest::Run run = winetest::runWine(
        {kMixhostExe, "validate", winetest::windowsPath(dll), "--only", "identity", "--junit",
         winetest::windowsPath(junit), "--json", winetest::windowsPath(report), "--output-dir",
         winetest::windowsPath(logs)},
        dir.path() + "/out.txt");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(readJunit(junit), (std::map<std::string, bool>{{"identity", false}}));
    std::ifstream in(report);
    const json parsed = json::parse(in, nullptr, false);
    EXPECT_TRUE(parsed.is_object() && parsed.value("bundle", "") == winetest::windowsPath(dll))
        << parsed.dump();
    EXPECT_TRUE(fs::exists(logs + "/identity-seed1.log"));
    // Printed as it is, for the path to be copied from the terminal.
    EXPECT_NE(run.output.find("Validating " + winetest::windowsPath(dll)), std::string::npos)
        << run.output;
}

// The value of `field` ("Name:") in info's output, "" if none.
std::string infoField(const std::string& text, const std::string& field) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (mixhost::startsWith(line, field)) {
            std::string value = line.substr(field.size());
            value.erase(0, value.find_first_not_of(' '));
            while (!value.empty() && (value.back() == '\r' || value.back() == ' '))
                value.pop_back();
            return value;
        }
    return "";
}

TEST(WineValidatePluginTest, InfoReadsTheNameAndAuthorOfTheBundle) {
    gltest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string dll = placeInto(kWindowsBuild + "/Velmoran.dll", dir.path());
    ASSERT_FALSE(dll.empty()) << "Velmoran.dll is missing (scripts/build-windows.sh)";
    const mixhosttest::CliRun linux_ = mixhosttest::runCommand(
        mixhosttest::mixhostCommand({"info", VELMORAN_BUNDLE_DIR}), dir.path());
    const winetest::Run windows =
        winetest::runWine({kMixhostExe, "info", winetest::windowsPath(dll)},
                          dir.path() + "/info.txt", dir.path() + "/errors.txt");
    ASSERT_EQ(linux_.status, 0) << linux_.out << linux_.err;
    ASSERT_EQ(windows.status, 0) << windows.output << windows.errors;
    for (const std::string field : {"Name:", "Author:"}) {
        EXPECT_NE(infoField(linux_.out, field), "") << linux_.out;
        EXPECT_EQ(infoField(windows.output, field), infoField(linux_.out, field)) << windows.output;
    }
}

// --- the test transitions' DLLs ------------------------------------------------------

// Each DLL is made as the plug-in's is: the factory its one export (none at
// all for the plug-in whose defect that is), and nothing imported but
// Windows' own DLLs, so that it loads from a folder of its own.
TEST(WineTestPluginFileTest, EachDllExportsTheFactoryAloneAndImportsOnlyWindowsOwn) {
    const std::set<std::string> windowsOwn = {"kernel32.dll", "msvcrt.dll", "opengl32.dll"};
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(kTestPlugins, error)) {
        if (entry.path().extension() != ".dll")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        petest::PeFile file;
        std::string readError;
        ASSERT_TRUE(petest::readPeFile(entry.path().string(), file, readError)) << readError;
        const bool noFactory = entry.path().stem() == "NoFactory";
        EXPECT_EQ(file.exports,
                  std::vector<std::string>{noFactory ? "GetClassObject" : "DllGetClassObject"});
        for (const std::string& name : file.imports)
            EXPECT_EQ(windowsOwn.count(lower(name)), 1u) << name;
    }
    EXPECT_FALSE(error) << kTestPlugins << ": " << error.message();
    // Every DLL of the table is there.
    for (const Case& test : kCases)
        EXPECT_TRUE(fs::exists(kTestPlugins + "/" + test.plugin + ".dll")) << test.plugin;
}

} // namespace
