// mixhost render driven as a user runs it: decks that play clips, paths,
// seeds, the in-process video encoder read back through the same decoder,
// alpha, failed writes, old frames and bad input. The clips are made here,
// tiny, with each frame's colour telling its index.
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "encode/PictureFiles.h"
#include "picture/ContactSheet.h"
#include "move/CrossfaderPath.h"
#include "decode/DeckSource.h"
#include "GlTest.h"
#include "core/Host.h"
#include "MixhostRun.h"
#include "TempDir.h"
#include "picture/TestCards.h"
#include "TestClip.h"
#include "base/Text.h"
#include "encode/VideoEncoder.h"

namespace {

using testclip::indexOf;
using testclip::kClip;

using mixhosttest::CliRun;
using mixhosttest::exists;
using mixhosttest::readFile;

// Googletest builds a new fixture for each test, so each one works in a dir_ of its own. Names
// such as "out" can therefore recur between tests, but cases inside one test share the folder and
// need separate names.
class RenderTest : public ::testing::Test {
protected:
    // `prefix` is shell text put before the command ("ulimit -f 8; ").
    CliRun mixhost(const std::vector<std::string>& args, const std::string& prefix = "") {
        // The trailing "exec" lets the command take the shell's place. A limit set in `prefix`
        // stays in force across it, which the failed-write test relies on.
        return shell(mixhosttest::mixhostCommand(args, prefix + "exec"));
    }
    // Runs a shell command, with what it prints.
    CliRun shell(const std::string& command) {
        return mixhosttest::runCommand(command, dir_.path());
    }
    std::string path(const std::string& name) const { return dir_.path() + "/" + name; }
    // The number is padded to at least four digits, so 5 gives /frame_0005.png and 10000 would
    // give five digits. The longest int still fits in the 32 bytes.
    static std::string frame(const std::string& folder, int index) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%04d.png", index);
        return folder + name;
    }
    // A failed load is recorded with EXPECT because ASSERT needs a function that returns void. The
    // caller still gets an image back and goes on, so code that reads pixels straight away should
    // check empty() first.
    static mixhost::Image load(const std::string& file) {
        mixhost::Image image;
        std::string error;
        EXPECT_TRUE(mixhost::loadImage(file, image, error)) << error;
        return image;
    }
    gltest::TempDir dir_;
};

// The share of pixels that differ by more than 3/255 in R, G or B.
double differing(const mixhost::Image& a, const mixhost::Image& b) {
    // Images of different size count as wholly different, which also keeps the loops below from
    // reading outside `b`. Two 0 x 0 images pass this test and give 0/0, a NaN that fails both
    // EXPECT_LT and EXPECT_GT.
    if (a.width != b.width || a.height != b.height)
        return 1.0;
    int count = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < 3; ++c)
                if (std::abs(a.pixel(x, y)[c] - b.pixel(x, y)[c]) > 3) {
                    ++count;
                    // Leaves the channel loop only, so a pixel that is off in two or three
                    // channels is still counted once.
                    break;
                }
    // For a 32 x 24 image of 768 pixels, a limit of 0.01 lets 7 pixels differ (0.0091) but not 8
    // (0.0104), and "more than 0.05" needs at least 39.
    return static_cast<double>(count) / (a.width * a.height);
}

// A path with two equal positions keeps the crossfader still, so each output frame shows one deck
// only and its colour gives the clip frame that was played.
TEST_F(RenderTest, DecksPlayClipsFromTheirStartAtTheOutputsRateAndLoopOrHold) {
    ASSERT_TRUE(testclip::make(path("one.mp4")));
    ASSERT_TRUE(testclip::make(path("two.gif")));
    // Deck 1 alone (the crossfader stays at 0), then deck 2 alone (at 1),
    // running past its clip's end: looping, or held on its last frame.
    const struct {
        std::string fps, start, deckOption, startOption, position;
        double startSeconds;
        int outputFps;
        bool hold;
    } cases[] = {
        {"20", "0.3", "--from", "--start1", "0,0", 0.3, 20, false},
        {"10", "1.1", "--to", "--start2", "1,1", 1.1, 10, false},
        {"10", "1.1", "--to", "--start2", "1,1", 1.1, 10, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.deckOption + (test.hold ? " --hold" : ""));
        // The rate and the hold suffix give out20, out10 and out10hold, so no case can read the
        // frames of an earlier one.
        const std::string out = path("out" + test.fps + (test.hold ? "hold" : ""));
        std::vector<std::string> args = {"render",   "--from",        path("one.mp4"),
                                         "--to",     path("two.gif"), test.startOption,
                                         test.start, "--fps",         test.fps,
                                         "--path",   test.position,   "--frames",
                                         "15",       "--rest",        "0",
                                         "--size",   "16x16",         "--out",
                                         out};
        if (test.hold)
            args.push_back("--hold");
        const CliRun run = mixhost(args);
        ASSERT_EQ(run.status, 0) << run.err;
        for (int k = 0; k < 15; ++k) {
            const mixhost::Image shown = load(frame(out, k));
            // Stops here because reading pixel (8, 8) of an empty image would run past its data.
            ASSERT_FALSE(shown.empty());
            // Output frame k is shown k / outputFps seconds after the start offset, and that time
            // is turned into a clip frame. The 1e-6 absorbs rounding: a product of 6.9999999
            // counts as frame 7, not 6.
            const int played = static_cast<int>(std::floor(
                (test.startSeconds + static_cast<double>(k) / test.outputFps) * kClip.fps + 1e-6));
            // For a clip of N frames, played = N + 2 becomes N - 1 when held and 2 when looping.
            const int expected =
                test.hold ? std::min(played, kClip.frames - 1) : played % kClip.frames;
            EXPECT_EQ(indexOf(shown.pixel(8, 8)), expected) << "output frame " << k;
        }
    }
}

TEST_F(RenderTest, PathsTurnAndAtRendersTheFrameThePathReaches) {
    // 0 -> 1 -> 0.5 with 3 frames a leg and one rest frame.
    const CliRun run = mixhost({"render", "--path", "0,1,0.5", "--frames", "3", "--rest", "1",
                                "--size", "32x24", "--seed", "5", "--out", path("path")});
    ASSERT_EQ(run.status, 0) << run.err;
    // The rest frame comes first, then 3 frames for the first leg and 2 more for the second, which
    // shares the frame at the turn: 1 + 3 + 2 = 6, so frames 0 to 5. Frame 1 starts the first leg
    // at 0 and frame 3 is the turn at 1.
    EXPECT_TRUE(exists(frame(path("path"), 5)));
    EXPECT_FALSE(exists(frame(path("path"), 6)));
    const mixhost::Image card1 = mixhost::makeTestCard(1, 32, 24);
    const mixhost::Image card2 = mixhost::makeTestCard(2, 32, 24);
    EXPECT_LT(differing(load(frame(path("path"), 1)), card1), 0.01);
    EXPECT_LT(differing(load(frame(path("path"), 3)), card2), 0.01);
    // These lie between the decks, so each must differ from both cards; a jump straight to either
    // deck would fail one of the two checks.
    for (int mixed : {2, 4, 5}) {
        EXPECT_GT(differing(load(frame(path("path"), mixed)), card1), 0.05) << mixed;
        EXPECT_GT(differing(load(frame(path("path"), mixed)), card2), 0.05) << mixed;
    }

    // --at 0.7 rests at 1, like a path that comes to 0.7 from 1 after the
    // same rest, and gives the same frame byte for byte.
    const CliRun at = mixhost({"render", "--at", "0.7", "--rest", "3", "--size", "32x24", "--seed",
                               "5", "--out", path("at")});
    ASSERT_EQ(at.status, 0) << at.err;
    const CliRun from1 = mixhost({"render", "--path", "1,0.7", "--frames", "2", "--rest", "2",
                                  "--size", "32x24", "--seed", "5", "--out", path("from1")});
    ASSERT_EQ(from1.status, 0) << from1.err;
    EXPECT_FALSE(exists(frame(path("at"), 1)));
    // The path run draws 2 rest frames and its leg's first frame at 1 before frame 3 reaches 0.7.
    // That makes three frames at 1, which is why the other run uses --rest 3. Both need the same
    // seed to match.
    EXPECT_EQ(readFile(frame(path("at"), 0)), readFile(frame(path("from1"), 3)));
    // Two runs stuck at the resting position would also give equal files, so the frame must differ
    // from deck 2's card as well.
    EXPECT_GT(differing(load(frame(path("at"), 0)), card2), 0.05);

    // A --back sheet shows deck 2 whole at the turn, and deck 1 at both ends.
    const CliRun back = mixhost({"render", "--back", "--frames", "20", "--size", "32x24", "--seed",
                                 "5", "--out", path("back")});
    ASSERT_EQ(back.status, 0) << back.err;
    const mixhost::Image sheet = load(path("back/contact_sheet.png"));
    const mixhost::ContactSheetLayout layout = mixhost::contactSheetLayout(8, 32, 24);
    // Both sides must match before the cells are read, since the layout's offsets are used on the
    // sheet without further bounds checks.
    ASSERT_EQ(sheet.width, layout.width);
    ASSERT_EQ(sheet.height, layout.height);
    int showingDeck2 = 0;
    for (int cell = 0; cell < 8; ++cell) {
        mixhost::Image thumb;
        thumb.width = 32;
        thumb.height = 24;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 32; ++x) {
                // Copies the cell pixel by pixel in row order, four bytes each, so the thumb ends
                // with 32 * 24 * 4 = 3072 bytes and can be compared with the cards like a whole
                // frame.
                const unsigned char* p =
                    sheet.pixel(layout.cellX(cell) + x, layout.cellY(cell) + y);
                thumb.rgba.insert(thumb.rgba.end(), p, p + 4);
            }
        if (cell == 0 || cell == 7) {
            EXPECT_LT(differing(thumb, card1), 0.01) << cell;
        }
        // Counted over all cells instead of checked at a fixed one: exactly one may show deck 2
        // whole, so a turn that is missed or shown twice fails.
        showingDeck2 += differing(thumb, card2) < 0.01 ? 1 : 0;
    }
    EXPECT_EQ(showingDeck2, 1);
}

// The first run gets no --seed, so the only way to repeat it is through what it prints.
TEST_F(RenderTest, PrintedSeedRepeatsTheRunByteForByte) {
    const CliRun first = mixhost({"render", "--back", "--frames", "4", "--rest", "1", "--size",
                                  "24x16", "--out", path("first")});
    ASSERT_EQ(first.status, 0) << first.err;
    // "seed N: repeat with --seed N"
    const size_t at = first.out.find("seed ");
    ASSERT_NE(at, std::string::npos) << first.out;
    // Skips the 5 characters of "seed " and finds where the number ends. With "seed 42: ..." at
    // position 0, digits is 7 and substr(5, 2) gives "42".
    const size_t digits = first.out.find_first_not_of("0123456789", at + 5);
    const std::string seed = first.out.substr(at + 5, digits - at - 5);
    ASSERT_FALSE(seed.empty()) << first.out;
    EXPECT_NE(first.out.find("seed " + seed + ": repeat with --seed " + seed + "\n"),
              std::string::npos)
        << first.out;
    const CliRun again = mixhost({"render", "--back", "--frames", "4", "--rest", "1", "--size",
                                  "24x16", "--seed", seed, "--out", path("again")});
    ASSERT_EQ(again.status, 0) << again.err;
    // One rest frame, 4 frames out and 3 more back, as the turn is shared, make 8.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(readFile(frame(path("first"), i)), readFile(frame(path("again"), i))) << i;
    EXPECT_EQ(readFile(path("first/contact_sheet.png")), readFile(path("again/contact_sheet.png")));
}

TEST_F(RenderTest, VideoIsEncodedInProcessAndPngsOnlyWhenAsked) {
    const struct {
        std::string name;
        std::vector<std::string> extra;
        int width;
        bool pngs;
    } cases[] = {
        {"move.mp4", {}, 32, false},
        {"move.gif", {"--gif-width", "16", "--png"}, 16, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The output folder differs from the video's own path, and between the cases, so the check
        // for PNGs sees only this run's files.
        const std::string out = path("out-" + test.name);
        std::vector<std::string> args = {"render", "--size",  "32x16",        "--frames", "10",
                                         "--rest", "2",       "--fps",        "10",       "--out",
                                         out,      "--video", path(test.name)};
        args.insert(args.end(), test.extra.begin(), test.extra.end());
        const CliRun run = mixhost(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("Video: " + path(test.name)), std::string::npos) << run.out;
        EXPECT_EQ(exists(frame(out, 0)), test.pngs);
        EXPECT_TRUE(exists(out + "/contact_sheet.png"));
        mixhost::DeckSource video;
        std::string error;
        // Opened with 0 for both sides, the picture comes at the video's own size, which the width
        // check below depends on.
        ASSERT_TRUE(video.open(path(test.name), 0, 0, mixhost::Fit::Stretch, error)) << error;
        EXPECT_EQ(video.picture().width, test.width);
        // 2 rest frames and 10 moving ones at 10 frames per second last 1.2 s.
        EXPECT_NEAR(video.duration(), 1.2, 1e-3);
        // The first frame is deck 1's warm card, the last deck 2's cool one.
        auto warmth = [](const mixhost::Image& image) {
            // Averages red minus blue over the pixels: above zero is warm, below is cool. An image
            // without pixels gives NaN, which fails both comparisons.
            double sum = 0;
            for (size_t i = 0; i + 2 < image.rgba.size(); i += 4)
                sum += image.rgba[i] - image.rgba[i + 2];
            return sum / static_cast<double>(image.rgba.size() / 4);
        };
        EXPECT_GT(warmth(video.picture()), 20.0);
        // The last of the 12 frames covers 1.1 s to 1.2 s, so 1.15 is its middle and rounding
        // cannot reach the frame before or the end.
        ASSERT_TRUE(video.seek(1.15, error)) << error;
        EXPECT_LT(warmth(video.picture()), -20.0);
    }
}

// The video's frames are converted on worker threads and encoded on another:
// each output frame must still be encoded once, in order, from its own
// pixels, also at odd sides, which the encoder pads to even ones.
TEST_F(RenderTest, VideoFramesAreEncodedInOrderFromTheirOwnPixels) {
    ASSERT_TRUE(testclip::make(path("one.mp4")));
    // With the clip's own rate, no rest and one output frame per clip frame, video frame k must
    // show clip frame k. A frame dropped, doubled or swapped shows up as a wrong index.
    const CliRun run =
        mixhost({"render", "--from", path("one.mp4"), "--path", "0,0", "--frames",
                 std::to_string(kClip.frames), "--rest", "0", "--fps", std::to_string(kClip.fps),
                 "--size", "33x17", "--out", path("out"), "--video", path("order.mp4")});
    ASSERT_EQ(run.status, 0) << run.err;
    mixhost::DeckSource video;
    std::string error;
    ASSERT_TRUE(video.open(path("order.mp4"), 0, 0, mixhost::Fit::Stretch, error)) << error;
    EXPECT_EQ(video.picture().width, 34);
    EXPECT_EQ(video.picture().height, 18);
    for (int k = 0; k < kClip.frames; ++k) {
        // Aims at the middle of frame k, so small timing errors on either side still land in it.
        ASSERT_TRUE(video.seek((k + 0.5) / kClip.fps, error)) << error;
        const mixhost::Image& shown = video.picture();
        EXPECT_EQ(testclip::indexOf(kClip, shown.pixel(shown.width / 2, shown.height / 2), 1), k)
            << "video frame " << k;
    }
}

TEST_F(RenderTest, AlphaFramesKeepTheLevels) {
    // Deck 1 at level 0.5 at rest: the RGB frame shows it composited over
    // black, the RGBA frame shows its own colour with alpha 0.5 (not 0.25).
    mixhost::Image frames[2];
    for (const bool alpha : {false, true}) {
        const std::string out = path(alpha ? "rgba" : "rgb");
        std::vector<std::string> args = {"render", "--size",   "16x16", "--frames", "2", "--rest",
                                         "1",      "--level1", "0.5",   "--out",    out};
        if (alpha)
            args.push_back("--alpha");
        const CliRun run = mixhost(args);
        ASSERT_EQ(run.status, 0) << run.err;
        // The bool is the index: frames[0] is the RGB picture and frames[1] the RGBA one.
        frames[alpha] = load(frame(out, 0));
    }
    const unsigned char* opaque = frames[0].pixel(8, 8);
    const unsigned char* straight = frames[1].pixel(8, 8);
    EXPECT_EQ(opaque[3], 255);
    // Half of 255 is 127.5, so either rounding passes.
    EXPECT_NEAR(straight[3], 128, 1);
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        // Over black, a level of 0.5 halves the colour, so doubling gets it back: 200 is stored as
        // 100 and compared as 200. The cap covers 255, which may be stored as 128 and double to
        // 256, and the tolerance of 3 covers the rounding that doubling enlarges.
        EXPECT_NEAR(straight[c], std::min(255, 2 * opaque[c]), 3);
    }
}

TEST_F(RenderTest, FailedWritesEndWithStatusOneAndLeaveNoPartFiles) {
    // 8 blocks of 512 bytes: too little for a 256 x 256 frame. mixhost
    // ignores SIGXFSZ itself, so writes fail with EFBIG instead of ending
    // the process.
    const std::string limit = "ulimit -f 8; ";
    // The empty name stands for the run without a video, where the PNG frames themselves hit the
    // limit of 4096 bytes.
    for (const std::string& video : {std::string(), path("move.mp4")}) {
        SCOPED_TRACE(video);
        const std::string out = path(video.empty() ? "pngs" : "video");
        std::vector<std::string> args = {"render", "--size", "256x256", "--frames", "3",
                                         "--rest", "0",      "--out",   out};
        if (!video.empty())
            args.insert(args.end(), {"--video", video});
        const CliRun run = mixhost(args, limit);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
        // The closing message must not appear after a failure, or a user would take the render for
        // complete.
        EXPECT_EQ(run.out.find("Rendered"), std::string::npos) << run.out;
        EXPECT_FALSE(exists(frame(out, 0)));
        if (!video.empty()) {
            EXPECT_FALSE(exists(video));
        }
        // ls needs -a because a name that starts with a dot would otherwise be left out of the
        // list.
        EXPECT_EQ(shell("ls -a " + mixhost::shellQuote(out) + " | grep partial").out, "");
    }
}

TEST_F(RenderTest, OldFramesAreClearedWhateverTheirNumber) {
    const std::string out = dir_.makeFolder("old");
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete before mixhost starts.
    for (const char* name : {"frame_0007.png", "frame_10000.png", "frame_123456.png",
                             "frame_notes.png", "frame_0001.png.txt"})
        std::ofstream(out + "/" + name) << "old";
    const CliRun run =
        mixhost({"render", "--size", "8x8", "--frames", "2", "--rest", "0", "--out", out});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(exists(frame(out, 1)));
    // The new run writes only frames 0 and 1, so none of these would go by being overwritten; they
    // have to be removed. Digits of any count mark a frame.
    for (const char* gone : {"frame_0007.png", "frame_10000.png", "frame_123456.png"})
        EXPECT_FALSE(exists(out + "/" + gone)) << gone;
    // One has no number and the other goes on after .png, so neither is a frame name and both must
    // survive.
    for (const char* kept : {"frame_notes.png", "frame_0001.png.txt"})
        EXPECT_TRUE(exists(out + "/" + kept)) << kept;
}

TEST_F(RenderTest, BadInputIsNamedBeforeAnyFrameWithStatusTwo) {
    std::ofstream(path("garbage.webm")) << "not a clip";
    const std::string out = path("out");
    // NaN has a case of its own because it compares false with everything, so a range check such
    // as x < 0 || x > 1 would let it through.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--fit", "squash"}, "expected cover, contain or stretch"},
        {{"--path", "0.5"}, "at least two positions"},
        {{"--path", "0,nan,1"}, "bad position 'nan'"},
        {{"--path", "0,inf"}, "bad position 'inf'"},
        {{"--path", "0,1.5"}, "bad position '1.5'"},
        {{"--at", "0.5", "--path", "0,1"}, "excludes"},
        {{"--from", path("garbage.webm")}, "cannot read picture or clip"},
        {{"--to", path("missing.mkv")}, "cannot read picture or clip"},
        {{"--video", path("no/such/folder/move.mp4")}, "cannot create the file"},
    };
    for (const auto& test : cases) {
        std::vector<std::string> args = {"render", "--size", "16x16", "--out", out};
        args.insert(args.end(), test.args.begin(), test.args.end());
        const CliRun run = mixhost(args);
        // Status 2 means the input was refused, as opposed to 1 for a run that failed while
        // writing.
        EXPECT_EQ(run.status, 2) << test.args[0] << "\n" << run.err;
        EXPECT_NE(run.err.find(test.message), std::string::npos)
            << "expected '" << test.message << "' in:\n"
            << run.err;
        // The cases share one output folder, so a frame left by any of them would also fail those
        // that follow.
        EXPECT_FALSE(exists(frame(out, 0))) << test.args[0];
    }
}

TEST_F(RenderTest, InstalledMixhostFindsItsBundle) {
    const std::string prefix = path("prefix");
    // Only the install's normal output is dropped; its errors still reach the test log.
    // std::system gives 0 when the command succeeded.
    ASSERT_EQ(std::system(("cmake --install " + mixhost::shellQuote(BUILD_DIR) + " --prefix " +
                           mixhost::shellQuote(prefix) + " >/dev/null")
                              .c_str()),
              0);
    const std::string installed = prefix + "/bin/mixhost";
    ASSERT_TRUE(exists(installed));
    // From another working folder, with no bundle named.
    const CliRun run = shell("cd " + mixhost::shellQuote(dir_.path()) + " && " +
                             mixhost::shellQuote(installed) + " info");
    EXPECT_EQ(run.status, 0) << run.err;
    // The name belongs to the bundle, so seeing it shows that the bundle was found and read, which
    // the status alone would not.
    EXPECT_NE(run.out.find("Name:       Velmoran"), std::string::npos) << run.out;
}

} // namespace
