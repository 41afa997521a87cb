// What a plug-in cannot take from the user: an earlier render, a file under
// the video's name, the working folder, the file-creation mask, the current
// context, or the way to stop a run. Each case runs mixhost as a user does
// with the Hostile test plug-in, its fault chosen by the environment.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "MixhostRun.h"

namespace {

using namespace mixhosttest;

const std::string kHostile = kBroken + "/Hostile.bundle";

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Every name in `folder` (hidden ones too) with its bytes; a folder's bytes
// are "<folder>".
std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            struct stat info {};
            const std::string file = folder + "/" + name;
            stat(file.c_str(), &info);
            files[name] = S_ISDIR(info.st_mode) ? "<folder>" : readFile(file);
        }
        closedir(dir);
    }
    return files;
}

std::string names(const std::map<std::string, std::string>& files) {
    std::string text;
    for (const auto& file : files)
        text += file.first + " ";
    return text;
}

// The first name in `folder` that starts with `head`, "" when none does.
std::string nameStarting(const std::string& folder, const std::string& head) {
    for (const auto& file : snapshot(folder))
        if (file.first.compare(0, head.size(), head) == 0)
            return file.first;
    return "";
}

class SupervisedTest : public MixhostTest {
protected:
    // An earlier render into `out`: frames, sheet and a video inside.
    void renderEarlier(const std::string& out) {
        const CliRun earlier = mixhost({"render", "--size", "32x18", "--frames", "12", "--seed",
                                        "1", "--out", out, "--video", out + "/move.mp4", "--png"});
        ASSERT_EQ(earlier.status, 0) << earlier.err;
        ASSERT_TRUE(exists(out + "/frame_0014.png"));
    }
};

// A plug-in that ends the process half-way through a render into a folder
// with an earlier render: that render stays whole, nothing of the new one
// is left, and the message names the call.
TEST_F(SupervisedTest, AnEarlyEndLeavesTheEarlierRenderWholeAndNamesTheCall) {
    struct Case {
        const char* fault;
        std::vector<std::string> said; // one of them is in the message
    };
    // Under AddressSanitizer a crash is its report and status 1.
    const std::vector<Case> cases = {
        {"segv", {"ended by SIGSEGV", "status 1 during"}},
        {"abort", {"ended by SIGABRT", "status 1 during"}},
        {"throw", {"ended by SIGABRT", "status 1 during"}},
        {"overflow", {"ended by SIGSEGV", "status 1 during"}},
        {"exit0", {"ended the process with status 0"}},
        {"exit3", {"ended the process with status 3"}},
        {"no-context", {"left no OpenGL context current"}},
        {"other-context", {"left another OpenGL context current"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.fault);
        const std::string out = path(std::string("out-") + test.fault);
        renderEarlier(out);
        const auto before = snapshot(out);
        const CliRun run = mixhost({"render", kHostile, "--size", "32x18", "--frames", "20",
                                    "--out", out, "--video", out + "/move.mp4", "--png"},
                                   std::string("HOSTILE=") + test.fault);
        EXPECT_NE(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("OnDraw(0.4"), std::string::npos) << run.err;
        bool said = false;
        for (const std::string& text : test.said)
            said = said || run.err.find(text) != std::string::npos;
        EXPECT_TRUE(said) << run.err;
        const auto after = snapshot(out);
        EXPECT_EQ(names(after), names(before));
        EXPECT_TRUE(after == before) << "the earlier render changed";
        EXPECT_EQ(run.out.find("Rendered"), std::string::npos) << run.out;
    }
}

// The other commands that draw: an earlier output stays as it was.
TEST_F(SupervisedTest, AnEarlyEndInCompareOrAnalyzeKeepsTheEarlierOutput) {
    const std::string velmoran =
        std::string(MIXHOST_PATH).substr(0, std::string(MIXHOST_PATH).rfind('/')) +
        "/Velmoran.bundle";
    const std::vector<std::vector<std::string>> commands = {
        {"compare", velmoran, kHostile, "--size", "32x18", "--frames", "12", "--out",
         path("out.png"), "--json", path("out.json")},
        {"analyze", kHostile, "--size", "32x18", "--frames", "12", "--out", path("out.png"),
         "--json", path("out.json")},
    };
    for (const std::vector<std::string>& args : commands) {
        SCOPED_TRACE(args[0]);
        writeFile(path("out.png"), "earlier\n");
        writeFile(path("out.json"), "earlier\n");
        const CliRun run = mixhost(args, "HOSTILE=exit3");
        EXPECT_EQ(run.status, 1) << run.err;
        // compare names the side.
        const std::string said = std::string("mixhost: ") + (args[0] == "compare" ? "B: " : "") +
                                 "the plug-in ended the process with status 3 during OnDraw(0.4";
        EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
        EXPECT_EQ(readFile(path("out.png")), "earlier\n");
        EXPECT_EQ(readFile(path("out.json")), "earlier\n");
        EXPECT_EQ(names(snapshot(dir_)), "out.json out.png stderr.txt stdout.txt ");
    }
}

// A write that fails (a file-size limit) removes nothing the run did not
// make: the file already under the video's name and an earlier render stay.
TEST_F(SupervisedTest, AFailedWriteKeepsTheFilesThatWereThere) {
    const std::string keep = path("keep.mp4");
    writeFile(keep, "precious\n");
    const std::string out = path("out");
    renderEarlier(out);
    const auto before = snapshot(out);
    for (const std::string& video : {keep, out + "/move.mp4"}) {
        SCOPED_TRACE(video);
        const CliRun run = mixhost({"render", "--size", "640x360", "--frames", "48", "--out", out,
                                    "--video", video, "--png"},
                                   "ulimit -f 40;");
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
        // The message names the file asked for, not a temporary one.
        EXPECT_EQ(run.err.find(".partial-"), std::string::npos) << run.err;
        EXPECT_EQ(readFile(keep), "precious\n");
        EXPECT_TRUE(snapshot(out) == before) << names(snapshot(out));
        EXPECT_EQ(nameStarting(dir_, ".partial-"), "");
    }
}

// One SIGINT or SIGTERM ends a render whose plug-in ignores signals or
// never returns; the earlier render stays, and what a render that stopped
// between frames drew is kept apart under a name of its own.
TEST_F(SupervisedTest, OneSignalEndsARenderWhateverThePluginDid) {
    struct Case {
        const char* fault;
        const char* at;
        int signal;
        bool keepsFrames; // stopped between frames, so what it drew is whole
    };
    const std::vector<Case> cases = {
        {"deaf", "2", SIGINT, true},        {"deaf", "2", SIGTERM, true},
        {"hang", "0", SIGINT, false},       {"deaf-hang", "0", SIGINT, false},
        {"deaf-hang", "0", SIGTERM, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.fault) + " " + std::to_string(test.signal));
        const std::string out =
            path(std::string("out-") + test.fault + std::to_string(test.signal));
        renderEarlier(out);
        const auto before = snapshot(out);
        const pid_t render = start({"render", kHostile, "--size", "32x18", "--frames", "20000",
                                    "--out", out, "--video", out + "/move.mp4", "--png"},
                                   {{"HOSTILE", test.fault}, {"HOSTILE_AT", test.at}});
        // Under way once its frames appear (or, for one that hangs, once it
        // has printed its seed).
        const bool running = eventually([&] {
            const std::string staging = nameStarting(out, ".partial-");
            return test.keepsFrames
                       ? !staging.empty() && exists(out + "/" + staging + "/frame_0003.png")
                       : readFile(path("bg-out.txt")).find("seed ") != std::string::npos;
        });
        ASSERT_TRUE(running) << readFile(path("bg-err.txt"));
        kill(render, test.signal);
        EXPECT_EQ(endsWithin(render, 60), 128 + test.signal) << readFile(path("bg-err.txt"));
        const std::string err = readFile(path("bg-err.txt"));
        auto after = snapshot(out);
        if (test.keepsFrames) {
            EXPECT_NE(err.find("kept in " + out + "/stopped"), std::string::npos) << err;
            ASSERT_EQ(after.count("stopped"), 1u) << names(after);
            EXPECT_TRUE(exists(out + "/stopped/frame_0003.png"));
            EXPECT_TRUE(exists(out + "/move.stopped.mp4")) << names(after);
            after.erase("stopped");
            after.erase("move.stopped.mp4");
        } else {
            EXPECT_NE(err.find("the plug-in was in OnDraw("), std::string::npos) << err;
        }
        EXPECT_TRUE(after == before) << names(after);
    }
}

// A plug-in call that never returns is ended by the watchdog, naming it.
TEST_F(SupervisedTest, AHangIsEndedByTheWatchdogNamingTheCall) {
    const std::string out = path("out");
    renderEarlier(out);
    const auto before = snapshot(out);
    const CliRun run =
        mixhost({"render", kHostile, "--size", "32x18", "--frames", "20", "--out", out},
                "HOSTILE=hang MIXHOST_WATCHDOG=1");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("did not return from OnDraw(0.4"), std::string::npos) << run.err;
    EXPECT_TRUE(snapshot(out) == before) << names(snapshot(out));
}

// A plug-in that moves into another folder or sets the mask 0777 neither
// moves the outputs of relative paths nor locks the user out of them.
TEST_F(SupervisedTest, TheWorkingFolderAndMaskStayTheUsers) {
    const std::string elsewhere = path("elsewhere");
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0777), 0);
    const std::string velmoran =
        std::string(MIXHOST_PATH).substr(0, std::string(MIXHOST_PATH).rfind('/')) +
        "/Velmoran.bundle";
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> outputs; // relative to the working folder
    };
    const std::vector<Case> cases = {
        {{"render", kHostile, "--size", "32x18", "--frames", "4", "--out", "r", "--video", "r.mp4"},
         {"r/contact_sheet.png", "r.mp4"}},
        {{"render", kHostile, "--size", "32x18", "--frames", "4", "--out", "p", "--png", "--video",
          "p/p.webm", "--from", "p0.png"},
         {"p/frame_0000.png", "p/contact_sheet.png", "p/p.webm"}},
        {{"compare", velmoran, kHostile, "--size", "32x18", "--frames", "4", "--out", "c.png",
          "--json", "c.json"},
         {"c.png", "c.json"}},
        {{"analyze", kHostile, "--size", "32x18", "--frames", "5", "--out", "a.png", "--json",
          "a.json"},
         {"a.png", "a.json"}},
        {{"validate", kHostile, "--no-fork", "--level", "1", "--json", "v.json", "--junit",
          "v.xml"},
         {"v.json", "v.xml"}},
    };
    // A deck picture named relative to the working folder.
    ASSERT_EQ(mixhost({"render", "--size", "32x18", "--frames", "2", "--out", path("deck")}).status,
              0);
    ASSERT_EQ(std::rename(path("deck/frame_0000.png").c_str(), path("p0.png").c_str()), 0);
    for (const char* fault : {"chdir", "umask"}) {
        for (const Case& test : cases) {
            SCOPED_TRACE(std::string(fault) + " " + test.args[0] + " " + test.outputs[0]);
            const CliRun run =
                mixhost(test.args, "cd " + shellQuote(dir_) + " && umask 022 && HOSTILE=" + fault +
                                       " HOSTILE_DIR=" + shellQuote(elsewhere));
            // compare exits 1 for renders that differ.
            EXPECT_LE(run.status, 1) << run.err;
            EXPECT_EQ(run.err.find("mixhost: cannot"), std::string::npos) << run.err;
            for (const std::string& output : test.outputs) {
                struct stat info {};
                ASSERT_EQ(stat(path(output).c_str(), &info), 0) << output << "\n" << run.err;
                EXPECT_EQ(info.st_mode & 0777, 0644u) << output;
                std::remove(path(output).c_str());
            }
            EXPECT_EQ(names(snapshot(elsewhere)), "");
        }
    }
}

// What a plug-in says about itself reaches the terminal escaped, its long
// name cut in lines and kept whole in JSON.
TEST_F(SupervisedTest, PluginTextIsShownEscapedAndCut) {
    const std::vector<std::vector<std::string>> commands = {
        {"info", kHostile},
        {"render", kHostile, "--size", "32x18", "--frames", "2", "--out", path("r")},
        {"analyze", kHostile, "--size", "32x18", "--frames", "5", "--out", path("a.png")},
    };
    for (const std::vector<std::string>& args : commands) {
        SCOPED_TRACE(args[0]);
        const CliRun run = mixhost(args, "HOSTILE=text");
        ASSERT_EQ(run.status, 0) << run.err;
        for (const char c : run.out)
            ASSERT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << run.out;
        EXPECT_NE(run.out.find("Hostile\\x1b[31m\\r\\nFade\\x07"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("\nfactory.refusals"), std::string::npos) << run.out;
    }
    const CliRun info = mixhost({"info", kHostile}, "HOSTILE=text");
    EXPECT_NE(info.out.find("\"Mode\\nfactory.refusals                 PASS\\x1b[2J\""),
              std::string::npos)
        << info.out;

    const CliRun table = mixhost({"info", kHostile}, "HOSTILE=long-name");
    ASSERT_EQ(table.status, 0) << table.err;
    EXPECT_LT(table.out.size(), 2000u);
    EXPECT_NE(table.out.find("NNN... [4194184 more characters]"), std::string::npos) << table.out;
    const CliRun json = mixhost({"info", kHostile, "--json"}, "HOSTILE=long-name");
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"" + std::string(4u << 20, 'N') + "\""), std::string::npos);
}

} // namespace
