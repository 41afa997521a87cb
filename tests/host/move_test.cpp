// The move runner as a library user drives it, and the commands that share
// it: a move run without any command line gives the frames mixhost render
// writes, parameters are set by name, and compare renders bundles through
// the runner without printing what render would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "move/CrossfaderPath.h"
#include "move/FrameSinks.h"
#include "MixhostRun.h"
#include "move/Move.h"
#include "encode/PictureFiles.h"
#include "TempDir.h"

namespace {

using mixhosttest::CliRun;

class MoveTest : public ::testing::Test {
protected:
    CliRun mixhost(const std::vector<std::string>& args) {
        return mixhosttest::runCommand(mixhosttest::mixhostCommand(args, "exec"), dir_.path());
    }
    std::string path(const std::string& name) const { return dir_.path() + "/" + name; }
    // The PNG frames a render wrote into `folder`, in order.
    std::vector<mixhost::Image> framesIn(const std::string& folder, int count) {
        std::vector<mixhost::Image> frames;
        for (int i = 0; i < count; ++i) {
            mixhost::Image image;
            std::string error;
            EXPECT_TRUE(mixhost::loadImage(folder + "/" + mixhost::frameFileName(i), image, error))
                << error;
            frames.push_back(image);
        }
        return frames;
    }
    gltest::TempDir dir_;
};

// Test cards, 64x36, a rest and five frames of a move there and back.
mixhost::Move smallMove() {
    mixhost::Move move;
    move.bundle = VELMORAN_BUNDLE_DIR;
    move.width = 64;
    move.height = 36;
    move.hasSeed = true;
    move.seed = 8;
    move.frames = mixhost::pathSchedule({0.0f, 1.0f, 0.0f}, 5, 3);
    return move;
}

TEST_F(MoveTest, ARunWithoutTheCommandLineGivesTheFramesRenderWrites) {
    mixhost::MoveRunner runner(nullptr);
    std::string error;
    ASSERT_TRUE(runner.open(smallMove(), error)) << error;
    mixhost::FramesInMemory frames;
    mixhost::SheetFrames sheet;
    ASSERT_TRUE(runner.run({&frames, &sheet}, error)) << error;
    ASSERT_EQ(frames.frames.size(), 12u);

    const CliRun render = mixhost({"render", "--size", "64x36", "--path", "0,1,0", "--frames", "5",
                                   "--seed", "8", "--out", path("cli")});
    ASSERT_EQ(render.status, 0) << (render.out + render.err);
    const std::vector<mixhost::Image> written = framesIn(path("cli"), 12);
    for (size_t i = 0; i < written.size(); ++i)
        EXPECT_TRUE(frames.frames[i].rgba == written[i].rgba) << "frame " << i;
    // The move shows something: the rest and the turn differ.
    EXPECT_FALSE(frames.frames[0].rgba == frames.frames[7].rgba);
}

TEST_F(MoveTest, ParametersAreSetByNameAndReverseIsItsShortForm) {
    const std::vector<std::string> move = {"render",   "--size", "64x36",  "--back",
                                           "--frames", "6",      "--seed", "3"};
    auto rendered = [&](const std::string& folder, std::vector<std::string> extra) {
        std::vector<std::string> args = move;
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {"--out", path(folder)});
        const CliRun run = mixhost(args);
        EXPECT_EQ(run.status, 0) << (run.out + run.err);
        return framesIn(path(folder), 14);
    };
    const std::vector<mixhost::Image> byName = rendered("param", {"--param", "Reverse=1"});
    const std::vector<mixhost::Image> byFlag = rendered("reverse", {"--reverse"});
    const std::vector<mixhost::Image> off = rendered("off", {});
    const std::vector<mixhost::Image> lastWins =
        rendered("last", {"--param", "Reverse=1", "--param", "Reverse=0"});
    int differFromOff = 0;
    for (size_t i = 0; i < byName.size(); ++i) {
        EXPECT_TRUE(byName[i].rgba == byFlag[i].rgba) << "frame " << i;
        EXPECT_TRUE(lastWins[i].rgba == off[i].rgba) << "frame " << i;
        differFromOff += byName[i].rgba == off[i].rgba ? 0 : 1;
    }
    // On the way back the wipe runs the other way with Reverse on.
    EXPECT_GT(differFromOff, 0);

    struct Case {
        const char* value;
        const char* message;
    };
    const Case cases[] = {
        {"Nope=1", "--param Nope=1: the plug-in registered no \"Nope\" parameter"},
        {"Reverse", "--param: bad value 'Reverse', expected NAME=VALUE"},
        {"Reverse=on", "--param: bad value 'Reverse=on', expected NAME=VALUE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const CliRun run = mixhost({"render", "--param", c.value, "--out", path("bad")});
        EXPECT_EQ(run.status, 2) << (run.out + run.err);
        EXPECT_NE((run.out + run.err).find(c.message), std::string::npos) << (run.out + run.err);
    }
}

TEST_F(MoveTest, CompareRendersBundlesThroughTheRunnerQuietly) {
    const CliRun run =
        mixhost({"compare", VELMORAN_BUNDLE_DIR, VELMORAN_BUNDLE_DIR, "--size", "32x18", "--frames",
                 "4", "--param", "Reverse=1", "--out", path("compare.png")});
    EXPECT_EQ(run.status, 0) << (run.out + run.err);
    EXPECT_NE(run.out.find("A: rendered"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Contact sheet: " + path("compare.png")), std::string::npos) << run.out;
    // Nothing of render's own lines: no seed, no frame count, no files of its own.
    for (const char* line : {"repeat with --seed", "Rendered ", "Frames: ", "contact_sheet.png"})
        EXPECT_EQ((run.out + run.err).find(line), std::string::npos) << line << "\n"
                                                                     << run.out << run.err;
}

} // namespace
