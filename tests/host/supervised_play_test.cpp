// The play window of a plug-in that never returns from OnDraw: one SIGINT
// ends it, and so does the watchdog, naming the call either way.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "MixhostRun.h"

namespace {

using namespace mixhosttest;

bool hasDisplay() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

class SupervisedPlayTest : public MixhostTest {
protected:
    void SetUp() override {
        MixhostTest::SetUp();
        if (!hasDisplay()) {
            if (std::getenv("VELMORAN_REQUIRE_DISPLAY") != nullptr)
                FAIL() << "no DISPLAY although the test command should have started Xvfb";
            GTEST_SKIP() << "no display: run under xvfb-run (scripts/test.sh does)";
        }
    }
};

TEST_F(SupervisedPlayTest, AHungWindowEndsOnOneSignalOrTheWatchdog) {
    const std::string hostile = kBroken + "/Hostile.bundle";
    // The watchdog: no signal at all.
    const CliRun watched = mixhost({"play", hostile, "--frames", "100"},
                                   "HOSTILE=hang HOSTILE_AT=0 MIXHOST_WATCHDOG=1");
    EXPECT_EQ(watched.status, 1) << watched.err;
    EXPECT_NE(watched.err.find("did not return from OnDraw(0) within 1 s"), std::string::npos)
        << watched.err;

    // One SIGINT, once the window is up (it says what it plays first).
    const std::string out = path("play-out.txt");
    const std::string err = path("play-err.txt");
    const pid_t play = fork();
    if (play == 0) {
        freopen(out.c_str(), "w", stdout);
        freopen(err.c_str(), "w", stderr);
        setenv("HOSTILE", "hang", 1);
        setenv("HOSTILE_AT", "0", 1);
        execl(MIXHOST_PATH, MIXHOST_PATH, "play", hostile.c_str(), "--frames", "100000",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // Guards against a hang only.
    (void)eventually([&] { return readFile(out).find("playing ") != std::string::npos; });
    kill(play, SIGINT);
    const int status = endsWithin(play, 120);
    ASSERT_NE(status, -1) << "play did not end on SIGINT\n" << readFile(err);
    EXPECT_EQ(status, 130) << readFile(err);
    // Ended inside the hung OnDraw, or, when the signal came before the
    // first frame, stopped as the close button stops it.
    const std::string said = readFile(err);
    EXPECT_TRUE(said.find("interrupted by SIGINT (Interrupt); the plug-in was in OnDraw(0)") !=
                    std::string::npos ||
                said.find("play stopped by SIGINT") != std::string::npos)
        << said;
}

} // namespace
