// mixhost against faulty plug-ins and a hostile machine, as a CI job meets
// them: a plug-in that ends the process, forks, leaks, leaves OpenGL state
// behind or has a name that is not UTF-8; a file-size limit, SIGINT and
// SIGTERM; sizes beyond the machine; outputs that are inputs; and the
// options a CI job uses (--allow, --only, --randomise, --output-dir, the
// reports of compare).
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <nlohmann/json.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "decode/DeckSource.h"
#include "MixhostRun.h"

namespace {

using namespace mixhosttest;
using nlohmann::json;

class ProcessEndTest : public MixhostTest {
protected:
    std::string bundle(const std::string& name) const { return kBroken + "/" + name + ".bundle"; }
    // The names in `folder` that hold `part`.
    static std::vector<std::string> namesWith(const std::string& folder, const std::string& part) {
        std::vector<std::string> names;
        if (DIR* dir = opendir(folder.c_str())) {
            while (const dirent* entry = readdir(dir))
                if (std::strstr(entry->d_name, part.c_str()) != nullptr)
                    names.push_back(entry->d_name);
            closedir(dir);
        }
        return names;
    }
    static json check(const json& report, const std::string& name) {
        for (const json& c : report["checks"])
            if (c["name"] == name)
                return c;
        return json();
    }
    // Processes whose command line holds `text`, this test's own shell
    // and pgrep left out. The pipeline is grouped so that the runner's
    // redirections do not replace grep's input.
    std::string processesWith(const std::string& text) const {
        const CliRun run =
            runCommand("{ pgrep -f -a -- " + shellQuote(text) + " | grep -v pgrep; }", dir_);
        return run.out;
    }
    // Waits until `file` exists.
    static bool appears(const std::string& file) {
        return eventually([&] { return exists(file); });
    }
};

// A plug-in that calls exit(0) in OnDraw fails every command that draws,
// with the call named, and leaves nothing half-written.
TEST_F(ProcessEndTest, AnExitInOnDrawFailsEveryCommandNamingTheCall) {
    const std::string exiter = bundle("Exiter");
    // The text stops at the open bracket, so the tests fix the exit code and the name of the call
    // but not the arguments printed after it.
    const std::string named = "the plug-in ended the process with exit(0) during OnDraw(";
    for (const bool fork : {true, false}) {
        SCOPED_TRACE(fork ? "validate" : "validate --no-fork");
        std::vector<std::string> args = {"validate", exiter,         "--only",  "frames.coverage",
                                         "--json",   path("v.json"), "--junit", path("v.xml")};
        // The first pass leaves the check in its forked process and the second runs it inside the
        // validator, where exit(0) would end the validator itself with a status of success. Both
        // must give status 1 and complete reports.
        if (!fork)
            args.push_back("--no-fork");
        const CliRun run = mixhost(args);
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_NE(reportLine(run.out, "frames.coverage").find(named), std::string::npos) << run.out;
        // With exceptions switched off, broken JSON comes back as a discarded value that is not an
        // object. The next line then stops the test and prints the file's raw text.
        const json report = json::parse(readFile(path("v.json")), nullptr, false);
        ASSERT_TRUE(report.is_object()) << readFile(path("v.json"));
        EXPECT_EQ(report["passed"], false);
        EXPECT_NE(check(report, "frames.coverage")["reason"].get<std::string>().find(named),
                  std::string::npos);
        EXPECT_NE(readFile(path("v.xml")).find("<failure message=\"" + named), std::string::npos);
    }

    const std::string out = path("render");
    // Video, contact sheet and PNGs are all requested, so several outputs are open or due when the
    // plug-in exits. None may remain under its final name unless it is whole, and the folder's
    // lock must be gone so that a later run can use it.
    const CliRun render = mixhost({"render", exiter, "--size", "32x18", "--frames", "12", "--out",
                                   out, "--video", out + "/move.mp4", "--png"});
    EXPECT_EQ(render.status, 1) << render.err;
    EXPECT_NE(render.err.find(named), std::string::npos) << render.err;
    EXPECT_FALSE(exists(out + "/move.mp4"));
    EXPECT_FALSE(exists(out + "/contact_sheet.png"));
    EXPECT_TRUE(namesWith(out, "partial").empty());
    EXPECT_TRUE(namesWith(out, ".mixhost.lock").empty());

    // The built plug-in lies beside the program, so the last part of the program's path is
    // replaced: /b/mixhost becomes /b/Velmoran.bundle.
    const std::string velmoran =
        std::string(MIXHOST_PATH).substr(0, std::string(MIXHOST_PATH).rfind('/')) +
        "/Velmoran.bundle";
    const CliRun compare = mixhost({"compare", velmoran, exiter, "--out", path("compare.png"),
                                    "--json", path("compare.json")});
    EXPECT_EQ(compare.status, 1) << compare.out << compare.err;
    // compare calls its first argument A and its second B. The prefix shows that the failure is
    // laid on the second bundle and not on the sound one.
    EXPECT_NE(compare.err.find("B: " + named), std::string::npos) << compare.err;
    EXPECT_FALSE(exists(path("compare.png")));
    EXPECT_FALSE(exists(path("compare.json")));
}

TEST_F(ProcessEndTest, StateThatGarblesTheHostFailsNamingItAndTheHostsOwnDrawIsNotBlamed) {
    // One check inspects OpenGL state and the other inspects pictures. Running both shows that the
    // state left behind is reported as such and is also given as the cause of the spoilt picture.
    const CliRun run =
        mixhost({"validate", bundle("StateLeft"), "--only", "gl.state-after-frame,frames.endpoints",
                 "--json", path("state.json")});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const json report = json::parse(readFile(path("state.json")));
    const json failures = check(report, "gl.state-after-frame")["details"]["failures"];
    // The pictures' failure names the state that caused it.
    EXPECT_NE(check(report, "frames.endpoints")["reason"].get<std::string>().find(
                  "the plug-in left GL_SCISSOR_TEST on"),
              std::string::npos)
        << report.dump(2);
    // Each expected text may stand in any entry of the failures list, so neither the order of the
    // entries nor further entries matter. The texts name both the value found and the value the
    // host had set.
    for (const std::string state :
         {"GL_UNPACK_ROW_LENGTH 3 where the host had 0", "GL_PACK_ALIGNMENT 8 where the host had 4",
          "GL_SCISSOR_TEST on where the host had off"}) {
        bool found = false;
        for (const json& failure : failures)
            found = found || failure.get<std::string>().find(state) != std::string::npos;
        EXPECT_TRUE(found) << state << "\n" << failures.dump(2);
    }
    // A cut that only asks the host to draw the nearer deck: what the
    // host's own drawing does is the host's.
    const CliRun cut = mixhost({"validate", bundle("Cut"), "--only", "gl.host-state,gl.state"});
    EXPECT_EQ(cut.status, 0) << cut.out << cut.err;
    EXPECT_NE(reportLine(cut.out, "gl.host-state").find(" PASS "), std::string::npos) << cut.out;
    EXPECT_NE(reportLine(cut.out, "gl.state-after-frame").find(" PASS "), std::string::npos)
        << cut.out;
}

TEST_F(ProcessEndTest, ALeakWarnsWithFiguresFailsStrictUnlessAllowed) {
    // The same arguments are used three times. A warning alone leaves status 0, --strict turns it
    // into status 1, and --allow with the check's name brings it back to 0 while the output still
    // says which warnings were allowed.
    const std::vector<std::string> args = {
        "validate", bundle("MemoryLeak"), "--only", "frames.memory-growth", "--frames", "30"};
    const CliRun lenient = mixhost(args);
    EXPECT_EQ(lenient.status, 0) << lenient.out << lenient.err;
    const std::string line = reportLine(lenient.out, "frames.memory-growth");
    EXPECT_NE(line.find(" WARN "), std::string::npos) << lenient.out;
    EXPECT_NE(line.find("the plug-in's memory grows"), std::string::npos) << line;
    EXPECT_NE(line.find("KiB a frame"), std::string::npos) << line;

    std::vector<std::string> strict = args;
    strict.push_back("--strict");
    EXPECT_EQ(mixhost(strict).status, 1);
    strict.insert(strict.end(), {"--allow", "frames.memory-growth"});
    const CliRun allowed = mixhost(strict);
    EXPECT_EQ(allowed.status, 0) << allowed.out << allowed.err;
    EXPECT_NE(allowed.out.find("Allowed:  warnings of frames.memory-growth"), std::string::npos);

    // The built plug-in does not grow.
    const CliRun steady =
        mixhost({"validate", "--only", "frames.memory-growth", "--frames", "300"});
    EXPECT_NE(reportLine(steady.out, "frames.memory-growth").find(" PASS "), std::string::npos)
        << steady.out;
}

// A plug-in that forks a child holding every descriptor: each check is
// judged when its own process exits, and nothing outlives the validator,
// also when the validator is killed in the middle of a check.
TEST_F(ProcessEndTest, AForkingPluginLeavesNoProcessAndCostsNoCheckItsTimeout) {
    const std::string forker = bundle("Forker");
    // A check that waited for the forked child to close its descriptors
    // would run into the timeout and be reported as not finished.
    const CliRun run =
        mixhost({"validate", forker, "--level", "1", "--timeout", "120", "--json", path("f.json")});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const json report = json::parse(readFile(path("f.json")));
    for (const json& c : report["checks"]) {
        EXPECT_NE(c["result"], "FAIL") << c.dump();
        EXPECT_EQ(c["reason"].get<std::string>().find("did not finish"), std::string::npos)
            << c.dump();
    }
    EXPECT_EQ(processesWith(forker), "");

    // Stopped while a check is surely under way: the plug-in announces that
    // it is inside OnDraw and stays there until the signal ends it. A
    // validator that ignored the signal would wait out its 300 s check
    // timeout; one that left its children alive would leave them listed.
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const std::string inside = path("inside-draw-" + std::to_string(signal));
        const pid_t validator = start({"validate", forker, "--only", "frames.hostile-positions"},
                                      {{"FORKER_STALL_FILE", inside}});
        ASSERT_TRUE(appears(inside)) << readFile(path("bg-err.txt"));
        kill(validator, signal);
        EXPECT_EQ(endsWithin(validator, 60), 128 + signal)
            << "the validator did not end on the signal\n"
            << readFile(path("bg-err.txt"));
        const bool gone = eventually([&] { return processesWith(forker).empty(); }, 30);
        EXPECT_TRUE(gone) << processesWith(forker);
        // What a faulty validator left is ended here, not left to the machine.
        std::istringstream left(processesWith(forker));
        for (std::string line; std::getline(left, line);)
            kill(static_cast<pid_t>(std::atoi(line.c_str())), SIGKILL);
    }
}

TEST_F(ProcessEndTest, ANameThatIsNotUtf8AndPrintedOutputKeepReportsWhole) {
    const std::string bad = bundle("BadName");
    const CliRun run =
        mixhost({"validate", bad, "--only", "identity,frames.endpoints", "--json", path("bad.json"),
                 "--junit", path("bad.xml"), "--output-dir", path("logs")});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const json report = json::parse(readFile(path("bad.json")), nullptr, false);
    ASSERT_TRUE(report.is_object()) << readFile(path("bad.json"));
    // EF BF BD is the UTF-8 form of U+FFFD, the replacement character. The three bad bytes of the
    // name each become one of them, and the readable letters around them stay as they were.
    EXPECT_EQ(report["name"], "Broken\xEF\xBF\xBD\xEF\xBF\xBD Fade \xEF\xBF\xBD");
    // The plug-in's fake result line is its output, shown apart from the
    // table, never as a line of it.
    const std::string fake = "frames.endpoints                 PASS      0.01s  all good";
    EXPECT_NE(check(report, "frames.endpoints")["output"].get<std::string>().find(fake),
              std::string::npos);
    EXPECT_EQ(reportLine(run.out, "frames.endpoints").find("all good"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("  | " + fake), std::string::npos) << run.out;
    const std::string xml = readFile(path("bad.xml"));
    // xmlReadMemory returns null when the text is not well formed, so stray bytes or unescaped
    // output in the report would fail here. The options forbid network access and silence the
    // parser's own messages. xmlFreeDoc accepts null, so it can follow a failed parse.
    xmlDoc* document = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "bad.xml", nullptr,
                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    EXPECT_NE(document, nullptr) << xml;
    xmlFreeDoc(document);
    EXPECT_NE(xml.find("Printed by the plug-in:"), std::string::npos);
    EXPECT_NE(readFile(path("logs/frames.endpoints-seed1.log")).find(fake), std::string::npos);

    const CliRun info = mixhost({"info", bad, "--json"});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_TRUE(json::parse(info.out, nullptr, false).is_object()) << info.out;

    // A report to standard output gets it alone.
    const CliRun toStdout = mixhost({"validate", bad, "--only", "identity", "--json", "-"});
    EXPECT_EQ(toStdout.status, 0) << toStdout.err;
    // The whole of standard output must parse as one JSON value, so a single line of the table or
    // of the plug-in's text there would break it. The summary moves to standard error, where the
    // next line looks for it.
    EXPECT_TRUE(json::parse(toStdout.out, nullptr, false).is_object()) << toStdout.out;
    EXPECT_NE(toStdout.err.find("1 check: 1 passed"), std::string::npos) << toStdout.err;
}

// A render cut by the file-size limit (SIGXFSZ left at its default) or by
// a signal leaves no partial file and no unplayable video.
TEST_F(ProcessEndTest, ARenderCutShortLeavesOnlyWholeFiles) {
    const std::string limited = path("limited");
    const CliRun run = mixhost({"render", "--size", "256x256", "--frames", "3", "--out", limited,
                                "--video", limited + "/move.mp4", "--png"},
                               "ulimit -f 40;");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
    EXPECT_FALSE(exists(limited + "/move.mp4"));
    EXPECT_TRUE(namesWith(limited, "partial").empty());
    const CliRun report =
        mixhost({"validate", "--only", "identity", "--json", path("r.json")}, "ulimit -f 0;");
    EXPECT_FALSE(exists(path("r.json")));
    EXPECT_TRUE(namesWith(dir_, "partial").empty());
    EXPECT_NE(report.status, 0);

    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const std::string out = path("cut" + std::to_string(signal));
        const pid_t render = start({"render", "--size", "64x36", "--frames", "100000", "--fps",
                                    "30", "--out", out, "--video", out + "/move.mp4", "--png"});
        // The render writes aside until it is whole.
        ASSERT_TRUE(eventually([&] {
            for (const std::string& aside : namesWith(out, ".partial-"))
                if (exists(out + "/" + aside + "/frame_0010.png"))
                    return true;
            return false;
        }));
        kill(render, signal);
        EXPECT_EQ(endsWithin(render, 120), 128 + signal) << readFile(path("bg-err.txt"));
        EXPECT_NE(readFile(path("bg-err.txt")).find("stopped by a signal"), std::string::npos);
        EXPECT_TRUE(namesWith(out, "partial").empty());
        EXPECT_TRUE(namesWith(out, ".mixhost.lock").empty());
        // What was drawn is kept under names of its own; the video plays
        // and holds every frame written as a PNG.
        EXPECT_TRUE(namesWith(out, "frame_").empty());
        const size_t frames = namesWith(out + "/stopped", "frame_").size();
        EXPECT_GT(frames, 10u);
        mixhost::DeckSource video;
        std::string error;
        ASSERT_TRUE(video.open(out + "/move.stopped.mp4", 0, 0, mixhost::Fit::Stretch, error))
            << error;
        EXPECT_NEAR(video.duration() * 30.0, static_cast<double>(frames), 1.0);
    }
}

TEST_F(ProcessEndTest, SizesAndInputsThatCannotBeRenderedAreRefusedBeforeAnyFrame) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::string folder = path("kept");
    ASSERT_EQ(mixhost({"render", "--size", "16x16", "--frames", "3", "--out", folder}).status, 0);
    const std::string input = folder + "/frame_0002.png";
    const std::string before = readFile(input);
    // The path gets 41 positions and so 40 legs. At 100000 frames a leg that is about four million
    // frames, which is refused, while a single leg of 100000 is accepted by the test above.
    std::string turns = "0";
    for (int i = 0; i < 20; ++i)
        turns += ",1,0";
    const std::vector<Case> cases = {
        {{"--size", "16384x16384"}, "is beyond the most mixhost renders"},
        {{"--frames", "100000", "--path", turns}, "frames, beyond the most mixhost renders"},
        {{"--from", input, "--out", folder}, "is in the output folder"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.message);
        std::vector<std::string> args = {"render"};
        args.insert(args.end(), test.args.begin(), test.args.end());
        // The case that names its own output folder keeps it; the others get a fresh one, so that
        // a refusal is due to the size or the length alone.
        if (std::find(args.begin(), args.end(), "--out") == args.end())
            args.insert(args.end(), {"--out", path("refused")});
        const CliRun run = mixhost(args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find(test.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("Rendered"), std::string::npos);
    }
    EXPECT_EQ(readFile(input), before);

    // A clip as the video of its own render.
    const std::string clip = path("clip.mp4");
    ASSERT_EQ(
        mixhost({"render", "--size", "16x16", "--frames", "3", "--out", path("c"), "--video", clip})
            .status,
        0);
    const std::string clipBytes = readFile(clip);
    // Input and output are the same file, so opening the video for writing would destroy the clip
    // that is being read. The refusal has to come first, which the unchanged bytes confirm.
    const CliRun self = mixhost({"render", "--from", clip, "--video", clip, "--out", path("c")});
    EXPECT_EQ(self.status, 2);
    EXPECT_NE(self.err.find("is one of the inputs"), std::string::npos) << self.err;
    EXPECT_EQ(readFile(clip), clipBytes);

    // A video-only render into a folder of older frames clears them; a
    // deck's own file elsewhere is kept.
    const std::string deck = path("deck.png");
    // Moves the picture out of the output folder under another name. The same file that was
    // refused as an input above is now accepted and survives the clearing.
    ASSERT_EQ(std::rename(input.c_str(), deck.c_str()), 0);
    const CliRun cleared = mixhost({"render", "--from", deck, "--size", "16x16", "--frames", "2",
                                    "--out", folder, "--video", path("v.MP4")});
    EXPECT_EQ(cleared.status, 0) << cleared.err;
    EXPECT_TRUE(namesWith(folder, "frame_").empty());
    EXPECT_TRUE(exists(deck));
    EXPECT_TRUE(exists(path("v.MP4")));
}

TEST_F(ProcessEndTest, AFolderInUseByAnotherRunIsRefusedWithItsId) {
    const std::string out = path("busy");
    ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
    // Another run's lock, as a render takes it.
    const int fd = open((out + "/.mixhost.lock").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // A flock lock belongs to this open file, so mixhost, which opens the file anew, cannot take
    // it while fd stays open.
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    // The number is made up and is not this process's id, so finding it in the message proves that
    // it was read from the lock file.
    ASSERT_EQ(write(fd, "4242\n", 5), 5);
    const CliRun run = mixhost({"render", "--size", "16x16", "--frames", "2", "--out", out});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("in use by another run (process 4242)"), std::string::npos) << run.err;
    EXPECT_TRUE(namesWith(out, "frame_").empty());
    // Closing releases the lock, but the test does not delete the file. The next render must
    // succeed all the same, so it is the lock that counts and not the file's presence or the
    // number in it.
    close(fd);
    EXPECT_EQ(mixhost({"render", "--size", "16x16", "--frames", "2", "--out", out}).status, 0);
}

TEST_F(ProcessEndTest, OptionsAsACiJobUsesThem) {
    // Given twice, an option takes the last value, as ffmpeg does; the
    // padding of an odd size is said.
    const CliRun twice = mixhost({"render", "--size", "8x8", "--size", "15x9", "--frames", "2",
                                  "--out", path("twice"), "--video", path("odd.mp4")});
    ASSERT_EQ(twice.status, 0) << twice.err;
    EXPECT_NE(twice.out.find("frames of 15x9"), std::string::npos) << twice.out;
    EXPECT_NE(twice.err.find("the video is 16x10"), std::string::npos) << twice.err;

    // --randomise prints its seed; the same seed gives the same order.
    auto order = [](const std::string& out) {
        std::vector<std::string> names;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            if (line.compare(0, 8, "factory.") == 0 || line.compare(0, 10, "lifecycle.") == 0)
                names.push_back(line.substr(0, line.find(' ')));
        return names;
    };
    const CliRun shuffled =
        mixhost({"validate", "--level", "1", "--only", "factory,lifecycle", "--randomise"});
    const size_t at = shuffled.out.find("shuffled with seed ");
    ASSERT_NE(at, std::string::npos) << shuffled.out;
    // 19 is the length of "shuffled with seed ". stoul reads the digits and stops at the first
    // other character, so text after the number does no harm.
    const std::string seed = std::to_string(std::stoul(shuffled.out.substr(at + 19)));
    const CliRun again =
        mixhost({"validate", "--level", "1", "--only", "factory,lifecycle", "--order-seed", seed});
    EXPECT_EQ(order(again.out), order(shuffled.out));
    // At least four names are required, since two empty lists would also be equal and prove
    // nothing about the order.
    EXPECT_GE(order(shuffled.out).size(), 4u);

    // compare: a frame-count mismatch is said as such; only frame files are
    // frames; the reports are written.
    for (const std::string frames : {"4", "5"})
        ASSERT_EQ(mixhost({"render", "--size", "16x16", "--frames", frames, "--seed", "3", "--out",
                           path("f" + frames)})
                      .status,
                  0);
    // compare is given two folders of frames here. The renders add 3 resting frames by default, so
    // --frames 4 and 5 give 7 and 8 pictures.
    const CliRun compare = mixhost({"compare", path("f4"), path("f5"), "--out", path("c.png"),
                                    "--json", path("c.json"), "--junit", path("c.xml")});
    EXPECT_EQ(compare.status, 1);
    EXPECT_NE(compare.out.find("the frame counts differ: A has 7 frames and B 8"),
              std::string::npos)
        << compare.out;
    EXPECT_EQ(compare.out.find("contact_sheet"), std::string::npos) << compare.out;
    const json report = json::parse(readFile(path("c.json")));
    EXPECT_EQ(report["framesA"], 7);
    EXPECT_EQ(report["framesB"], 8);
    EXPECT_EQ(report["passed"], false);
    EXPECT_NE(readFile(path("c.xml")).find("<failure message=\"A has 7 frames and B 8\"/>"),
              std::string::npos);
}

} // namespace
