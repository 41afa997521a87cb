// mixhost play as its users run it: a real window on the display (Xvfb under
// the test command), scripted runs, real input events, and the bad inputs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "encode/PictureFiles.h"
#include "picture/Canvas.h"
#include "core/Image.h"
#include "MixhostRun.h"
#include "TempDir.h"
#include "picture/TestCards.h"
#include "TestClip.h"
#include "base/Text.h"

namespace {

using mixhost::Image;

using mixhosttest::CliRun;
using mixhosttest::readFile;

bool haveDisplay() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

// The test command runs these tests under Xvfb and sets
// VELMORAN_REQUIRE_DISPLAY: there a missing display is a failure, not a skip.
#define NEED_DISPLAY()                                                                             \
    do {                                                                                           \
        if (!haveDisplay()) {                                                                      \
            if (std::getenv("VELMORAN_REQUIRE_DISPLAY") != nullptr)                                \
                FAIL() << "no DISPLAY although the test command should have started Xvfb";         \
            GTEST_SKIP() << "no display: run under xvfb-run (scripts/test.sh does)";               \
        }                                                                                          \
    } while (false)

Image load(const std::string& path) {
    Image image;
    std::string error;
    EXPECT_TRUE(mixhost::loadImage(path, image, error)) << error;
    return image;
}

// The largest difference of any R, G or B sample; 255 when the sizes differ.
int maxDifference(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height || a.empty())
        return 255;
    int largest = 0;
    for (size_t i = 0; i < a.rgba.size(); ++i)
        if (i % 4 != 3)
            largest = std::max(largest, std::abs(a.rgba[i] - b.rgba[i]));
    return largest;
}

bool close(const unsigned char* a, const unsigned char* b) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(a[c] - b[c]) > 3)
            return false;
    return true;
}

// The share of pixels more than 3/255 away from the same pixel of `b`.
double shareDiffering(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height || a.empty())
        return 1.0;
    int count = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            count += close(a.pixel(x, y), b.pixel(x, y)) ? 0 : 1;
    return static_cast<double>(count) / (a.width * a.height);
}

// Mean of R, G and B over the region [x0, x1) x [y0, y1).
double meanBrightness(const Image& image, int x0, int y0, int x1, int y1) {
    double sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            sum += image.pixel(x, y)[0] + image.pixel(x, y)[1] + image.pixel(x, y)[2];
    return sum / (3.0 * (x1 - x0) * (y1 - y0));
}

// A live window's run, driven through the X server.
struct LiveRun {
    int script = -1;       // the xdotool script's exit status
    std::string scriptErr; // what the script wrote on standard error
    bool closed = false;   // the program ended after the script's Escape
    int status = -1;       // the program's exit status
    std::string printed;   // its standard output and error
};

// The script ran to its end and the program then quit with status 0.
::testing::AssertionResult closedOnEscape(const LiveRun& run) {
    if (run.script != 0)
        return ::testing::AssertionFailure()
               << "the xdotool script failed with " << run.script << ": " << run.scriptErr << "\n"
               << run.printed;
    if (!run.closed)
        return ::testing::AssertionFailure() << "the window did not close on Escape\n"
                                             << run.printed;
    if (run.status != 0)
        return ::testing::AssertionFailure() << "status " << run.status << "\n" << run.printed;
    return ::testing::AssertionSuccess();
}

// The crossfader the program printed last: its state as it quit.
float lastCrossfader(const std::string& printed) {
    const size_t last = printed.rfind("crossfader ");
    return last == std::string::npos ? -1.0f : std::strtof(printed.c_str() + last + 11, nullptr);
}

class PlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        cards_[0] = mixhost::makeTestCard(1, kWidth, kHeight);
        cards_[1] = mixhost::makeTestCard(2, kWidth, kHeight);
        std::string error;
        ASSERT_TRUE(mixhost::writePng(path("deck1.png"), cards_[0], error)) << error;
        ASSERT_TRUE(mixhost::writePng(path("deck2.png"), cards_[1], error)) << error;
    }

    std::string path(const std::string& name) const { return dir_.path() + "/" + name; }

    // Runs mixhost to its end; `env` goes before the command ("DISPLAY=:9").
    CliRun mixhost(const std::vector<std::string>& args, const std::string& env = "") const {
        return mixhosttest::runCommand(mixhosttest::mixhostCommand(args, env), dir_.path());
    }

    // The offscreen frame of `mixhost render --at` with the same decks.
    Image rendered(float position, int seed, bool reverse) const {
        std::vector<std::string> args = {"render",
                                         "--size",
                                         "96x64",
                                         "--seed",
                                         std::to_string(seed),
                                         "--at",
                                         std::to_string(position),
                                         "--out",
                                         path("render")};
        const std::vector<std::string> pictures = decks();
        args.insert(args.end(), pictures.begin(), pictures.end());
        if (reverse)
            args.push_back("--reverse");
        const CliRun run = mixhost(args);
        EXPECT_EQ(run.status, 0) << run.err;
        return load(path("render/frame_0000.png"));
    }

    // The decks' pictures as files: pictures stand still, so a frame depends
    // only on the position and the seed.
    std::vector<std::string> decks() const {
        return {"--from", path("deck1.png"), "--to", path("deck2.png")};
    }

    // Starts `mixhost play --trace ARGS`, waits for its window and focuses
    // it, runs the shell commands `actions` ($w is the window's id; `await
    // TEXT [N]` waits until the trace holds TEXT N times, 1 by default),
    // presses Escape and waits for the program to end. Each wait is for what
    // the program says; the bounds only guard against a hang.
    LiveRun drivePlay(const std::vector<std::string>& args, const std::string& actions) const {
        LiveRun run;
        if (std::system("command -v xdotool >/dev/null") != 0) {
            ADD_FAILURE() << "xdotool is not installed";
            return run;
        }
        std::vector<std::string> command = {"play", "--trace"};
        command.insert(command.end(), args.begin(), args.end());
        const std::string out = path("live.txt");
        const std::string line = mixhosttest::mixhostCommand(command, "exec") + " >" +
                                 mixhost::shellQuote(out) + " 2>&1 </dev/null";
        const pid_t child = fork();
        if (child < 0) {
            ADD_FAILURE() << "fork failed";
            return run;
        }
        if (child == 0) {
            execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        const std::string script =
            "set -e; out=" + mixhost::shellQuote(out) +
            // await LINE [N]: blocks until the trace holds LINE N times (tail
            // follows the file as it grows); 120 s bound a hang.
            "; await() { n=${2:-1}; [ \"$(grep -m $n -cF -- \"$1\""
            " < <(timeout 120 tail --pid=$$ -n +1 -f \"$out\"))\" -ge $n ] && return 0;"
            " echo \"no '$1' ($n times) in the trace\" >&2; return 1; };"
            " w=$(timeout 120 xdotool search --sync --onlyvisible --name '^mixhost play');"
            " w=${w%%[!0-9]*};"
            // A key goes to the focused window: the window is focused again
            // before each one, in case another program took the focus.
            " key() { xdotool windowfocus --sync $w && xdotool key \"$@\"; };"
            " xdotool windowfocus --sync $w; " +
            actions + "; key Escape";
        const std::string scriptErr = path("script-err.txt");
        const int driven = std::system(
            ("bash -c " + mixhost::shellQuote(script) + " 2>" + mixhost::shellQuote(scriptErr))
                .c_str());
        run.script = WIFEXITED(driven) ? WEXITSTATUS(driven) : -1;
        run.scriptErr = readFile(scriptErr);
        int status = 0;
        run.closed = testwait::waitForEnd(child, 60, status);
        if (!run.closed) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        run.status = run.closed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.printed = readFile(out);
        return run;
    }

    static constexpr int kWidth = 96;
    static constexpr int kHeight = 64;
    gltest::TempDir dir_;
    Image cards_[2];
};

// The window's picture at a position is `render --at`'s offscreen frame.
// The panel is drawn on every frame before the screenshot's: a panel that
// left OpenGL state behind would change the plug-in's picture.
TEST_F(PlayTest, ScreenshotAtAPositionIsTheRenderedFrame) {
    NEED_DISPLAY();
    struct Case {
        float position;
        bool reverse;
        int seed;
    };
    for (const Case& c : {Case{0.3f, false, 7}, Case{0.65f, false, 12}, Case{0.4f, true, 7}}) {
        SCOPED_TRACE("position " + std::to_string(c.position) + (c.reverse ? " reverse" : ""));
        std::vector<std::string> args = {"play",
                                         "--size",
                                         "96x64",
                                         "--seed",
                                         std::to_string(c.seed),
                                         "--screenshot",
                                         path("shot.png"),
                                         "--at",
                                         std::to_string(c.position)};
        const std::vector<std::string> pictures = decks();
        args.insert(args.end(), pictures.begin(), pictures.end());
        if (c.reverse)
            args.push_back("--reverse");
        const CliRun run = mixhost(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("screenshot " + path("shot.png")), std::string::npos) << run.out;

        const Image expected = rendered(c.position, c.seed, c.reverse);
        // Mid-move the frame is neither deck: the comparison sees the wipe.
        ASSERT_GT(shareDiffering(expected, cards_[0]), 0.2);
        ASSERT_GT(shareDiffering(expected, cards_[1]), 0.2);
        // Mesa rasterises a window's framebuffer upside down inside, so a
        // few pixels where the wipe's hard edges fall between two pixels
        // come out the other way; the same frame 0.05 further on is well
        // beyond that.
        const Image shot = load(path("shot.png"));
        EXPECT_LT(shareDiffering(shot, expected), 0.03);
        EXPECT_GT(shareDiffering(shot, rendered(c.position + 0.05f, c.seed, c.reverse)), 0.03);
    }
}

TEST_F(PlayTest, ScriptedPathEndsAtDeckTwo) {
    NEED_DISPLAY();
    std::vector<std::string> args = {"play",   "--size",       "96x64",
                                     "--path", "0,0.6,0.2,1",  "--seconds",
                                     "0.5",    "--screenshot", path("end.png")};
    const std::vector<std::string> pictures = decks();
    args.insert(args.end(), pictures.begin(), pictures.end());
    const CliRun run = mixhost(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("crossfader 1.000"), std::string::npos) << run.out;
    EXPECT_LE(maxDifference(load(path("end.png")), cards_[1]), 1);
}

// A clip of 20 frames at 10 a second (2 s), 32 x 32.
constexpr testclip::Clip kClip{20, 10, 10};

// Clips advance with the clock; test cards stand still but for a small
// moving mark.
TEST_F(PlayTest, DecksPlay) {
    NEED_DISPLAY();
    ASSERT_TRUE(testclip::make(kClip, path("clip.mp4")));
    const CliRun clip = mixhost({"play", "--size", "32x32", "--from", path("clip.mp4"), "--path",
                                 "0,0", "--seconds", "0.6", "--screenshot", path("clip.png")});
    ASSERT_EQ(clip.status, 0) << clip.err;
    const Image shown = load(path("clip.png"));
    ASSERT_FALSE(shown.empty());
    // The shot is taken at least 0.6 s in, and shows the clip's frame at the
    // time the window says it was taken (however slowly the machine drew).
    const size_t at = clip.out.find("decks at ");
    ASSERT_NE(at, std::string::npos) << clip.out;
    const double shotAt = std::strtod(clip.out.c_str() + at + 9, nullptr);
    EXPECT_GE(shotAt, 0.6) << clip.out;
    const int index = testclip::indexOf(kClip, shown.pixel(16, 16), 1);
    const int expected = static_cast<int>(shotAt * kClip.fps) % kClip.frames;
    EXPECT_NEAR(index, expected, 1) << clip.out;

    for (const char* seconds : {"0.2", "1.2"})
        ASSERT_EQ(mixhost({"play", "--size", "192x108", "--path", "0,0", "--seconds", seconds,
                           "--screenshot", path(std::string("card") + seconds + ".png")})
                      .status,
                  0);
    const Image early = load(path("card0.2.png"));
    const Image late = load(path("card1.2.png"));
    const Image card = mixhost::makeTestCard(1, 192, 108);
    const double moved = shareDiffering(early, late);
    EXPECT_GT(moved, 0.0);
    EXPECT_LT(moved, 0.02);
    EXPECT_LT(shareDiffering(early, card), 0.02);
}

// The panel draws right after a plug-in frame, which leaves texture unit 2
// active and the decks' textures bound: it must show anyway, over its own
// part of the window only.
TEST_F(PlayTest, PanelShowsOverThePictureAfterAPluginFrame) {
    NEED_DISPLAY();
    std::vector<std::string> common = {"play", "--size", "480x270", "--seed", "3", "--at", "0.5"};
    const std::vector<std::string> pictures = decks();
    common.insert(common.end(), pictures.begin(), pictures.end());
    std::vector<std::string> plain = common;
    plain.insert(plain.end(), {std::string("--screenshot"), path("plain.png")});
    std::vector<std::string> withPanel = common;
    withPanel.insert(withPanel.end(),
                     {std::string("--screenshot"), path("panel.png"), std::string("--shot-panel")});
    ASSERT_EQ(mixhost(plain).status, 0);
    ASSERT_EQ(mixhost(withPanel).status, 0);
    const Image a = load(path("plain.png"));
    const Image b = load(path("panel.png"));
    ASSERT_EQ(a.width, 480);
    ASSERT_EQ(b.width, 480);
    // The panel's dark background covers the top left; the right side is
    // the picture alone.
    EXPECT_LT(meanBrightness(b, 20, 60, 300, 120), meanBrightness(a, 20, 60, 300, 120) * 0.5);
    for (int y = 0; y < 270; ++y)
        for (int x = 400; x < 480; ++x)
            for (int ch = 0; ch < 3; ++ch)
                ASSERT_EQ(a.pixel(x, y)[ch], b.pixel(x, y)[ch]) << x << "," << y;
}

// The panel's pixels are kept while nothing on it changes and drawn again
// when something does: along a path its crossfader slider follows the
// crossfader to the end, as the slider of a window that starts there shows
// it, and not as it stood at the start.
TEST_F(PlayTest, PanelFollowsTheCrossfaderAlongAPath) {
    NEED_DISPLAY();
    const std::vector<std::string> pictures = decks();
    const auto shot = [&](std::vector<std::string> args, const std::string& name) {
        args.insert(args.begin(), {"play", "--size", "480x270", "--seed", "3", "--shot-panel",
                                   "--screenshot", path(name)});
        args.insert(args.end(), pictures.begin(), pictures.end());
        EXPECT_EQ(mixhost(args).status, 0) << name;
        return load(path(name));
    };
    const Image moved = shot({"--path", "0,1", "--seconds", "0.5"}, "moved.png");
    const Image atEnd = shot({"--at", "1"}, "end.png");
    const Image atStart = shot({"--path", "0,0", "--seconds", "0.5"}, "start.png");
    ASSERT_EQ(moved.width, 480);
    ASSERT_EQ(atEnd.width, 480);
    ASSERT_EQ(atStart.width, 480);
    // The slider's row, below the panel's title bar.
    int differsFromEnd = 0, differsFromStart = 0;
    for (int y = 34; y < 50; ++y)
        for (int x = 20; x < 330; ++x) {
            differsFromEnd += close(moved.pixel(x, y), atEnd.pixel(x, y)) ? 0 : 1;
            differsFromStart += close(moved.pixel(x, y), atStart.pixel(x, y)) ? 0 : 1;
        }
    EXPECT_EQ(differsFromEnd, 0);
    EXPECT_GT(differsFromStart, 100);
}

// A running window driven by the X server's own input: key presses and a
// drag of the panel's crossfader slider, as a user makes them.
TEST_F(PlayTest, RealKeyAndSliderDragMoveTheCrossfader) {
    NEED_DISPLAY();
    // The panel sits at the window's top left; its first widget is the
    // crossfader slider, 320 pixels wide from x = 18, its middle at y = 46.
    const LiveRun run = drivePlay(
        {"--size", "480x270"},
        "key End; await '(key End)'; key r; await 'reverse on';"
        " xdotool mousemove --window $w 40 46; await 'pointer 40,46';"
        " xdotool mousedown 1; await '(slider)';"
        " xdotool mousemove --window $w 120 46; await 'pointer 120,46';"
        " xdotool mousemove --window $w 200 46; await 'pointer 200,46'; await '(slider)' 2;"
        " xdotool mouseup 1; await 'keys to the window'");
    ASSERT_TRUE(closedOnEscape(run));
    EXPECT_NE(run.printed.find("crossfader 1.000 (key End)"), std::string::npos) << run.printed;
    EXPECT_NE(run.printed.find("reverse on, "), std::string::npos) << run.printed;
    EXPECT_NE(run.printed.find("(slider)"), std::string::npos) << run.printed;
    // The panel takes the drag: the picture under it does not move too.
    EXPECT_EQ(run.printed.find("(drag)"), std::string::npos) << run.printed;
    // The drag ended about 55 % along the slider.
    const float final = lastCrossfader(run.printed);
    EXPECT_GT(final, 0.35f) << run.printed;
    EXPECT_LT(final, 0.75f) << run.printed;
}

// A drag across the picture moves the crossfader by the share of the
// window's width the pointer travels, either way, whether the panel is shown
// (the drag below it) or hidden (the drag where it would be).
TEST_F(PlayTest, RealDragAcrossThePictureMovesTheCrossfader) {
    NEED_DISPLAY();
    struct Case {
        std::vector<std::string> args;
        const char* startKey;
        int y;
        int x[3]; // press, pass, release
        float expected;
    };
    const std::vector<Case> cases = {
        // 480 of 960 pixels to the right, from deck 1.
        {{"--size", "960x540"}, "Home", 450, {100, 340, 580}, 0.5f},
        // 120 of 480 pixels to the left, from deck 2.
        {{"--size", "480x270", "--no-panel"}, "End", 60, {300, 240, 180}, 0.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const auto moveTo = [&c](int x) {
            const std::string place = std::to_string(x) + " " + std::to_string(c.y);
            const std::string traced = std::to_string(x) + "," + std::to_string(c.y);
            return " xdotool mousemove --window $w " + place + "; await 'pointer " + traced + "';";
        };
        // The press is taken once a frame has seen the pointer where it is;
        // each step of the drag is one traced move.
        const LiveRun run =
            drivePlay(c.args, std::string("key ") + c.startKey + "; await '(key " + c.startKey +
                                  ")';" + moveTo(c.x[0]) + " xdotool mousedown 1;" +
                                  moveTo(c.x[1]) + " await '(drag)' 1;" + moveTo(c.x[2]) +
                                  " await '(drag)' 2;" + " xdotool mouseup 1");
        ASSERT_TRUE(closedOnEscape(run));
        EXPECT_NE(run.printed.find("(drag)"), std::string::npos) << run.printed;
        EXPECT_EQ(run.printed.find("(slider)"), std::string::npos) << run.printed;
        EXPECT_NEAR(lastCrossfader(run.printed), c.expected, 0.01f) << run.printed;
    }
}

// F fills the screen with the window and F again gives it back its size; the
// framebuffer's new size is what the trace reports.
TEST_F(PlayTest, RealFTogglesFullScreen) {
    NEED_DISPLAY();
    std::string screen;
    if (FILE* geometry = popen("xdotool getdisplaygeometry", "r")) {
        int width = 0, height = 0;
        if (std::fscanf(geometry, "%d %d", &width, &height) == 2)
            screen = std::to_string(width) + "x" + std::to_string(height);
        pclose(geometry);
    }
    ASSERT_FALSE(screen.empty()) << "xdotool could not read the screen's size";
    ASSERT_NE(screen, "480x270");
    const LiveRun run = drivePlay({"--size", "480x270"},
                                  "key f; await 'full screen on'; key f; await 'full screen off'");
    ASSERT_TRUE(closedOnEscape(run));
    const size_t on = run.printed.find("full screen on (" + screen + ")\n");
    ASSERT_NE(on, std::string::npos) << run.printed;
    EXPECT_NE(run.printed.find("full screen off (480x270)\n", on), std::string::npos)
        << run.printed;
}

TEST_F(PlayTest, NoDisplayIsBadInput) {
    for (const std::string env :
         {"env -u DISPLAY -u WAYLAND_DISPLAY", "env -u WAYLAND_DISPLAY DISPLAY=:9876"}) {
        SCOPED_TRACE(env);
        const CliRun run = mixhost({"play", "--frames", "1"}, env);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(mixhost::startsWith(run.err, "mixhost play needs a display (try xvfb-run)"))
            << run.err;
    }
}

TEST_F(PlayTest, BadOptionValuesNameTheOption) {
    struct Case {
        std::vector<std::string> args;
        std::string option;
    };
    const std::vector<Case> cases = {
        {{"--size", "wide"}, "--size"},
        {{"--at", "1.5", "--screenshot", "x.png"}, "--at"},
        {{"--at", "nan", "--screenshot", "x.png"}, "--at"},
        {{"--path", "0,2"}, "--path"},
        {{"--path", "0,,1"}, "--path"},
        {{"--seconds", "0"}, "--seconds"},
        {{"--frames", "-3"}, "--frames"},
        {{"--at", "0.5"}, "--at"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"play"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(args[1] + " " + args[2]);
        const CliRun run = mixhost(args, "env -u DISPLAY -u WAYLAND_DISPLAY");
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.option), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("needs a display"), std::string::npos) << run.err;
    }
}

// What render refuses, play refuses with the same message.
TEST_F(PlayTest, BadInputsGetRendersMessages) {
    NEED_DISPLAY();
    const std::string broken = BROKEN_BUNDLES_DIR;
    const std::vector<std::vector<std::string>> cases = {
        {path("Missing.bundle")},     {broken + "/NoFactory.bundle"},
        {broken + "/Refuser.bundle"}, {"--size", "100000x16"},
        {"--size", "0x16"},           {"--to", path("missing.png")},
    };
    for (const std::vector<std::string>& c : cases) {
        SCOPED_TRACE(c.back());
        std::vector<std::string> play = {"play", "--frames", "1"};
        std::vector<std::string> render = {"render", "--out", path("out")};
        play.insert(play.end(), c.begin(), c.end());
        render.insert(render.end(), c.begin(), c.end());
        const CliRun playRun = mixhost(play);
        const CliRun renderRun = mixhost(render);
        EXPECT_EQ(playRun.status, 2) << playRun.err;
        EXPECT_EQ(renderRun.status, 2) << renderRun.err;
        EXPECT_FALSE(playRun.err.empty());
        EXPECT_EQ(playRun.err, renderRun.err);
    }
}

// The window plays the decks' sound crossfaded as the picture moves:
// captured with SDL's disk driver (no sound card needed), the low tone of
// deck 1 falls and the high tone of deck 2 rises; with no device it says so
// in one line and plays on silently.
TEST_F(PlayTest, TheDecksSoundFollowsTheCrossfader) {
    NEED_DISPLAY();
    for (const char* command :
         {"ffmpeg -y -f lavfi -i testsrc2=s=32x32:r=10:d=4 -f lavfi -i sine=f=440:d=4 -c:v "
          "libx264 -c:a aac -shortest low.mp4",
          "ffmpeg -y -f lavfi -i testsrc2=s=32x32:r=10:d=4 -f lavfi -i sine=f=1000:d=4 -c:v "
          "libx264 -c:a aac -shortest high.mp4"})
        ASSERT_EQ(
            std::system(("cd '" + dir_.path() + "' && " + command + " >/dev/null 2>&1").c_str()),
            0);
    const std::vector<std::string> args = {
        "play",   "--from", path("low.mp4"), "--to", path("high.mp4"), "--size", "64x36",
        "--path", "0,1",    "--seconds",     "2"};
    CliRun run =
        mixhost(args, "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + path("sound.raw") + "' exec");
    ASSERT_EQ(run.status, 0) << run.err;
    // Stereo 32-bit floats at 48 kHz: the left channel.
    std::ifstream file(path("sound.raw"), std::ios::binary);
    std::vector<float> left;
    for (float frame[2]; file.read(reinterpret_cast<char*>(frame), sizeof frame);)
        left.push_back(frame[0]);
    ASSERT_GT(left.size(), 48000u * 3 / 2) << "the window played 2 s";
    // The amplitude of a tone over 0.1 s from `start` (Goertzel's filter).
    auto level = [&left](size_t start, double hertz) {
        const double k = 2.0 * std::cos(2.0 * M_PI * hertz / 48000.0);
        double s1 = 0.0, s2 = 0.0;
        for (size_t i = start; i < start + 4800 && i < left.size(); ++i) {
            const double s0 = left[i] + k * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        return 2.0 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - k * s1 * s2)) / 4800.0;
    };
    // Early in the move against late in it: a tenth and nine tenths of the
    // way through what sounded (a slow frame lets the device play silence
    // for a moment, which shifts the times but not their order).
    size_t first = 0, last = left.size();
    while (first < left.size() && std::fabs(left[first]) < 1e-4f)
        ++first;
    while (last > first && std::fabs(left[last - 1]) < 1e-4f)
        --last;
    ASSERT_GT(last - first, 48000u) << "a second of sound at least";
    const size_t early = first + (last - first) / 10;
    const size_t late = first + (last - first) * 9 / 10 - 4800;
    EXPECT_GT(level(early, 440), 0.05);
    EXPECT_LT(level(early, 1000), 0.03);
    EXPECT_LT(level(late, 440), level(early, 440) / 2);
    EXPECT_GT(level(late, 1000), level(early, 1000) + 0.04);

    run = mixhost(args, "SDL_AUDIODRIVER=none-here exec");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("mixhost: no sound device ("), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("): playing without sound\n"), std::string::npos) << run.err;
}

// A window frame is drawn through the host's one drawing call: a plug-in
// that ends the process inside it is named as render names it.
TEST_F(PlayTest, AnExitInAWindowFrameIsNamedAsDuringOnDraw) {
    NEED_DISPLAY();
    const std::string exiter = std::string(BROKEN_BUNDLES_DIR) + "/Exiter.bundle";
    const CliRun run = mixhost(
        {"play", exiter, "--size", "32x18", "--screenshot", path("shot.png"), "--at", "0.5"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("the plug-in ended the process with exit(0) during OnDraw(0.5)"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(mixhosttest::exists(path("shot.png")));
}

} // namespace

// R flips "Reverse"; a plug-in that registered none is said to, once, however
// often the key is pressed.
TEST_F(PlayTest, AKeyForAParameterThePluginLacksIsSaidOnce) {
    NEED_DISPLAY();
    const std::string fade = std::string(BROKEN_BUNDLES_DIR) + "/ContextAware.bundle";
    const LiveRun run =
        drivePlay({fade, "--size", "192x108"}, "key r; await 'did not register'; key r; key End;"
                                               " await '(key End)'");
    ASSERT_TRUE(closedOnEscape(run));
    const std::string note = "key R flips \"Reverse\", which ";
    const size_t first = run.printed.find(note);
    ASSERT_NE(first, std::string::npos) << run.printed;
    EXPECT_EQ(run.printed.find(note, first + 1), std::string::npos) << run.printed;
    EXPECT_EQ(run.printed.find("reverse on"), std::string::npos) << run.printed;
}
