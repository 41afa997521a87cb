// The mixhost program as its users run it: render on the built plug-in,
// validate against good and broken plug-ins, and the bad inputs.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stb/stb_image_write.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "encode/PictureFiles.h"
#include "picture/ContactSheet.h"
#include "core/Image.h"
#include "MixhostRun.h"
#include "picture/TestCards.h"

namespace {

using namespace mixhosttest;

// Runs the mixhost program with real arguments and judges it from outside, by exit status, printed
// text and the files it leaves. The render tests read frames back through frame and load, then
// compare them with test cards or flat pictures by the share of pixels that differ, so that small
// rounding does not fail them. The other tests search the text for fragments and parse the JSON
// reports. The statuses expected are 0 for success, 1 for a plug-in that fails a check and 2 for
// input that cannot be used.
mixhost::Image load(const std::string& path) {
    mixhost::Image image;
    std::string error;
    // EXPECT rather than ASSERT, because a function that returns a value cannot use the ASSERT_
    // macros. A picture that cannot be read therefore fails the test here, while the caller
    // carries on with whatever `image` holds.
    EXPECT_TRUE(mixhost::loadImage(path, image, error)) << error;
    return image;
}

// The share of pixels of `image` in the w x h region at (x, y) that differ
// from `expected` (its top-left at the region's) by more than 3/255 in R, G or B.
double differing(const mixhost::Image& image, int x, int y, const mixhost::Image& expected) {
    // An image too small to hold the region counts as wholly different, which also keeps the loops
    // below from reading outside it. A larger image is accepted, as the contact sheet needs.
    if (image.width < x + expected.width || image.height < y + expected.height)
        return 1.0;
    int count = 0;
    for (int j = 0; j < expected.height; ++j)
        for (int i = 0; i < expected.width; ++i)
            for (int c = 0; c < 3; ++c)
                if (std::abs(image.pixel(x + i, y + j)[c] - expected.pixel(i, j)[c]) > 3) {
                    ++count;
                    // One channel out of tolerance is enough. Leaving the channel loop here counts
                    // the pixel once, so the share cannot exceed 1.
                    break;
                }
    // The cast comes before the division, which would otherwise be between integers and give 0 for
    // a partial difference. With 48x32 pixels, 15 that differ give 15/1536, just under the 0.01
    // the tests allow.
    return static_cast<double>(count) / (expected.width * expected.height);
}

// Compares whole pictures, so the sizes must be equal. The region version alone would accept a
// larger image and look only at its top-left corner.
double differing(const mixhost::Image& image, const mixhost::Image& expected) {
    if (image.width != expected.width || image.height != expected.height)
        return 1.0;
    return differing(image, 0, 0, expected);
}

mixhost::Image solid(int width, int height, int r, int g, int b) {
    mixhost::Image image;
    image.width = width;
    image.height = height;
    for (int i = 0; i < width * height; ++i)
        image.rgba.insert(image.rgba.end(),
                          {static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                           static_cast<unsigned char>(b), 255});
    return image;
}

// Pads the index to four digits, so index 4 in "/tmp/x" gives "/tmp/x/frame_0004.png". The name
// must match what render writes, since the tests also use it to show that a frame is absent.
std::string frame(const std::string& dir, int index) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%04d.png", index);
    return dir + name;
}

TEST_F(MixhostTest, RenderShowsDeckOneThenTheWipeThenDeckTwo) {
    const CliRun run = mixhost({"render", "--size", "48x32", "--frames", "5", "--rest", "2",
                                "--seed", "7", "--out", dir_});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Contact sheet: " + dir_ + "/contact_sheet.png"), std::string::npos)
        << run.out;

    // Two frames at rest, then the move at 0, 0.25, 0.5, 0.75, 1.
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(exists(frame(dir_, i))) << i;
    // Two rest frames and five of the move make indices 0 to 6, so a file at 7 would mean one
    // frame too many.
    EXPECT_FALSE(exists(frame(dir_, 7)));
    const mixhost::Image card1 = mixhost::makeTestCard(1, 48, 32);
    const mixhost::Image card2 = mixhost::makeTestCard(2, 48, 32);
    // Frame 0 is at rest and frame 2 is the move at position 0, so both must show deck 1. Frame 6
    // is position 1 and must show deck 2.
    EXPECT_LT(differing(load(frame(dir_, 0)), card1), 0.01);
    EXPECT_LT(differing(load(frame(dir_, 2)), card1), 0.01);
    EXPECT_LT(differing(load(frame(dir_, 6)), card2), 0.01);
    // Half way both decks show.
    const mixhost::Image middle = load(frame(dir_, 4));
    // A tenth of the pixels must differ from either card, so a plain cut at the half-way point
    // would fail one of these two lines.
    EXPECT_GT(differing(middle, card1), 0.1);
    EXPECT_GT(differing(middle, card2), 0.1);

    // The sheet holds the five frames of the move, deck 1 first, deck 2 last.
    const mixhost::Image sheet = load(dir_ + "/contact_sheet.png");
    // The cell positions come from the program's own layout function, so the test does not repeat
    // its margins. The sizes are asserted before the cells at index 0 and 4 are compared.
    const mixhost::ContactSheetLayout layout = mixhost::contactSheetLayout(5, 48, 32);
    ASSERT_EQ(sheet.width, layout.width);
    ASSERT_EQ(sheet.height, layout.height);
    EXPECT_LT(differing(sheet, layout.cellX(0), layout.cellY(0), card1), 0.01);
    EXPECT_LT(differing(sheet, layout.cellX(4), layout.cellY(4), card2), 0.01);
}

TEST_F(MixhostTest, RenderSeedRepeatsThePreviewAndReverseChangesTheMoveBack) {
    const std::vector<std::string> common = {"render", "--size", "40x24",  "--frames", "5",
                                             "--rest", "2",      "--back", "--seed",   "5"};
    // The first two runs have the same arguments apart from their folder, and the third adds
    // --reverse. Separate folders keep the frames of all three for comparison.
    const std::string runs[3] = {path("a"), path("b"), path("reverse")};
    for (int r = 0; r < 3; ++r) {
        std::vector<std::string> args = common;
        args.insert(args.end(), {"--out", runs[r]});
        if (r == 2)
            args.push_back("--reverse");
        ASSERT_EQ(mixhost(args).status, 0) << r;
    }
    // Rest 2, move 5 (frames 2-6), move back 4 (frames 7-10).
    ASSERT_TRUE(exists(frame(runs[0], 10)));
    EXPECT_FALSE(exists(frame(runs[0], 11)));
    // Compares the bytes of the files, with no tolerance: the same seed has to repeat the frames
    // exactly.
    for (int i = 0; i <= 10; ++i)
        EXPECT_EQ(readFile(frame(runs[0], i)), readFile(frame(runs[1], i))) << "frame " << i;
    // The way out looks the same either way; the way back does not.
    EXPECT_EQ(readFile(frame(runs[0], 4)), readFile(frame(runs[2], 4)));
    // Frame 8 is the second of the four frames on the way back, where the wipe is still under way.
    // The last frame would not do, since both runs end on deck 1 there, as the lines below check.
    EXPECT_GT(differing(load(frame(runs[0], 8)), load(frame(runs[2], 8))), 0.1);
    const mixhost::Image card1 = mixhost::makeTestCard(1, 40, 24);
    EXPECT_LT(differing(load(frame(runs[0], 10)), card1), 0.01);
    EXPECT_LT(differing(load(frame(runs[2], 10)), card1), 0.01);
}

TEST_F(MixhostTest, RenderLevelsAndRectanglesCompositeOverBlack) {
    const CliRun run = mixhost({"render", "--size", "48x32", "--frames", "2", "--rest", "1",
                                "--level1", "0.5", "--rect1", "0,0,24,16", "--out", dir_});
    ASSERT_EQ(run.status, 0) << run.err;
    // Frame 0 is the single rest frame, so deck 2 has no part in the picture.
    const mixhost::Image first = load(frame(dir_, 0));
    // Deck 1 covers the top-left quarter at half level, its card made at the
    // size of its rectangle; the rest is black.
    const mixhost::Image card1 = mixhost::makeTestCard(1, 24, 16);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x)
            for (int c = 0; c < 3; ++c) {
                // The condition also guards the read from card1, which is only 24x16. Halving may
                // round either way, hence the tolerance: a card value of 200 gives 100 and accepts
                // 97 to 103. Outside the rectangle nothing is drawn, so the value must be exactly
                // 0. ASSERT stops at the first bad pixel instead of reporting thousands.
                if (x < 24 && y < 16)
                    ASSERT_NEAR(first.pixel(x, y)[c], card1.pixel(x, y)[c] * 0.5, 3.0)
                        << x << "," << y;
                else
                    ASSERT_EQ(first.pixel(x, y)[c], 0) << x << "," << y;
            }
}

TEST_F(MixhostTest, RenderTakesDeckPicturesFromPngAndJpeg) {
    // Deck 1 a green PNG, deck 2 a magenta JPEG, of other sizes than the output.
    std::string error;
    ASSERT_TRUE(mixhost::writePng(path("green.png"), solid(8, 8, 0, 200, 0), error));
    const mixhost::Image magenta = solid(10, 6, 220, 0, 220);
    // The width, height and 4 channels must match how solid laid out the pixels, because the
    // writer reads 10 x 6 x 4 bytes from the pointer. JPEG is lossy, and the tolerance in
    // differing takes up small shifts in colour.
    ASSERT_NE(stbi_write_jpg(path("magenta.jpg").c_str(), 10, 6, 4, magenta.rgba.data(), 95), 0);
    const CliRun run = mixhost({"render", "--from", path("green.png"), "--to", path("magenta.jpg"),
                                "--size", "16x16", "--frames", "2", "--rest", "0", "--out", dir_});
    ASSERT_EQ(run.status, 0) << run.err;
    // Without rest frames, frame 0 is the start of the move and frame 1 its end, so each shows one
    // deck alone. Flat colours make the scaling to 16x16 irrelevant to the result.
    EXPECT_LT(differing(load(frame(dir_, 0)), solid(16, 16, 0, 200, 0)), 0.01);
    EXPECT_LT(differing(load(frame(dir_, 1)), solid(16, 16, 220, 0, 220)), 0.01);
}

TEST_F(MixhostTest, BadInputIsNamedWithStatusTwo) {
    // A bundle without a module, and one whose module is not a library.
    temp_.makeFolder("Empty.bundle/Contents/x86_64-linux");
    temp_.makeFolder("Garbage.bundle/Contents/x86_64-linux");
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before any command runs.
    std::ofstream(path("Garbage.bundle/Contents/x86_64-linux/Garbage.so")) << "not a module";
    std::ofstream(path("garbage.png")) << "not a picture";
    // Serves two cases: as a file given where info wants a bundle folder, and as a parent under
    // which render cannot make its output folder.
    std::ofstream(path("file.txt")) << "a file";
    const std::string out = path("out");

    struct Case {
        std::vector<std::string> args;
        std::string message;
        std::string env = "";
    };
    const std::vector<Case> cases = {
        {{"render", path("Missing.bundle"), "--out", out}, "no bundle folder"},
        {{"info", path("Empty.bundle")}, "holds no plug-in module"},
        {{"info", path("file.txt")}, "give the bundle's folder (X.bundle), not a file inside it"},
        {{"validate", path("Garbage.bundle")}, "cannot be loaded"},
        {{"render", kBroken + "/NoFactory.bundle", "--out", out}, "exports no DllGetClassObject"},
        {{"info", kBroken + "/Refuser.bundle"}, "refused"},
        {{"validate", kBroken + "/Refuser.bundle"}, "refused"},
        {{"render", "--from", path("missing.png"), "--out", out}, "No such file or directory"},
        {{"render", "--to", path("garbage.png"), "--out", out}, "cannot read picture"},
        {{"render", "--size", "0x32", "--out", out}, "is empty"},
        {{"render", "--size", "99999x32", "--out", out}, "beyond this OpenGL context's limit"},
        {{"render", "--out", path("file.txt/frames")}, "not a folder"},
        {{"render", "--out", out, "--video", path("a.avi")}, "use .mp4, .mov, .mkv, .webm or .gif"},
        {{"render", "--bogus"}, "unknown option '--bogus'"},
        {{"render", "--frames", "1"}, "--frames: bad value '1'"},
        {{"render", "--rect1", "1,2,3"}, "--rect1: bad value"},
        {{"render", "--level2", "1.5"}, "--level2: bad value"},
        {{"render", "--seed"}, "needs a value"},
        {{"render", "a.bundle", "b.bundle"}, "unexpected argument 'b.bundle'"},
        {{"validate", "--json", path("no/such/folder/report.json")}, "cannot write the report"},
        {{"validate", "--only", "nothing"}, "no check is named"},
        {{"frobnicate"},
         "unknown command 'frobnicate'\nThe commands: render, validate, info, play, compare, "
         "analyze."},
        {{"--bogus"}, "unknown option '--bogus'"},
    };
    for (const Case& test : cases) {
        std::string shown = "mixhost";
        for (const std::string& arg : test.args)
            shown += " " + arg;
        SCOPED_TRACE(shown);
        const CliRun run = mixhost(test.args, test.env);
        EXPECT_EQ(run.status, 2) << run.err;
        // Only the error stream is searched, so a message printed to standard output would not
        // satisfy the case.
        EXPECT_NE(run.err.find(test.message), std::string::npos)
            << "expected '" << test.message << "' in:\n"
            << run.err;
    }
}

TEST_F(MixhostTest, ValidateWritesAJsonReportAndRunsInProcessToo) {
    const CliRun run =
        mixhost({"validate", "--only", "lifecycle", "--no-fork", "--json", path("report.json")});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // A report without this line also fails, since searching an empty string for PASS finds
    // nothing.
    EXPECT_NE(reportLine(run.out, "lifecycle.init-twice").find("PASS"), std::string::npos);
    // An empty line means the check is not in the report, which shows that --only left out the
    // checks it does not name.
    EXPECT_EQ(reportLine(run.out, "identity"), "");
    const nlohmann::json json = nlohmann::json::parse(readFile(path("report.json")));
    EXPECT_EQ(json["name"], "Velmoran");
    EXPECT_EQ(json["passed"], true);
    // The loop alone would pass if the check were absent from the report, so the flag makes its
    // presence a condition too. Looking it up by name leaves the order of the checks free.
    bool found = false;
    for (const nlohmann::json& check : json["checks"])
        if (check["name"] == "lifecycle.draw-after-close") {
            found = true;
            EXPECT_EQ(check["result"], "PASS");
        }
    EXPECT_TRUE(found) << json.dump(2);
}

TEST_F(MixhostTest, ValidateNamesTheCheckEachBrokenPluginFails) {
    struct Case {
        std::string bundle;
        std::string check;
        std::string reason;
        std::string passing; // a check this defect must not fail
    };
    // Leaky is listed twice because its leak must show in two separate checks, each with a reason
    // of its own.
    const std::vector<Case> cases = {
        {"Leaky", "lifecycle.init-twice", "texture", "gl.state-after-frame"},
        {"Leaky", "gl.objects-after-release", "after Release: 1 texture", "identity"},
        {"ProgramLeft", "gl.state-after-frame", "left current after OnDraw(0.25)",
         "frames.endpoints"},
        {"Crasher", "frames.hostile-positions", "crashed: SIGSEGV", "timing"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.bundle + " fails " + test.check);
        const CliRun run = mixhost({"validate", kBroken + "/" + test.bundle + ".bundle", "--frames",
                                    "200", "--json", path("report.json")},
                                   // A sanitizer build would end the crash with an exit of its own.
                                   "ASAN_OPTIONS=handle_segv=0");
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        const std::string line = reportLine(run.out, test.check);
        // The spaces around the word tie the match to the result column, so "failed" elsewhere in
        // a line does not count.
        EXPECT_NE(line.find(" FAIL "), std::string::npos) << run.out;
        EXPECT_NE(line.find(test.reason), std::string::npos) << line;
        const std::string passing = reportLine(run.out, test.passing);
        // Must come with the next line: an absent check gives an empty string, which holds no "
        // FAIL " and would otherwise count as passing.
        EXPECT_FALSE(passing.empty()) << run.out;
        EXPECT_EQ(passing.find(" FAIL "), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("failed"), std::string::npos);
        EXPECT_EQ(nlohmann::json::parse(readFile(path("report.json")))["passed"], false);
    }
}

TEST_F(MixhostTest, InfoShowsIdentityAndParameters) {
    // No bundle is named, so this also covers the default, which must be the built Velmoran
    // bundle.
    const CliRun run = mixhost({"info"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Name:       Velmoran\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Author:     KEMT\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("id 0  \"Reverse\" (REV)  switch, default 0"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Identifier: com.kemt.velmoran\n"), std::string::npos) << run.out;
    // VELMORAN_VERSION has to be a string literal, as it is joined to its neighbours at compile
    // time. The line break after it keeps a longer version from matching.
    EXPECT_NE(run.out.find("Version:    " VELMORAN_VERSION "\n"), std::string::npos) << run.out;

    const CliRun json = mixhost({"info", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json info = nlohmann::json::parse(json.out);
    EXPECT_EQ(info["name"], "Velmoran");
    EXPECT_EQ(info["identifier"], "com.kemt.velmoran");
    EXPECT_EQ(info["version"], VELMORAN_VERSION);
    // Asserted before the element is read, because indexing a constant JSON array past its end is
    // undefined.
    ASSERT_EQ(info["parameters"].size(), 1u);
    EXPECT_EQ(info["parameters"][0]["name"], "Reverse");
    EXPECT_EQ(info["parameters"][0]["kind"], "switch");
}

TEST_F(MixhostTest, InfoWithoutAReadablePropertyListStillShowsThePlugin) {
    namespace fs = std::filesystem;
    struct Case {
        const char* plist; // the Info.plist's text; null: none
        std::string reason;
    };
    const Case cases[] = {
        {nullptr, "Info.plist': No such file or directory"},
        {"not a property list", "Info.plist' is not a property list"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.plist != nullptr ? test.plist : "no Info.plist");
        const std::string bundle = path("Copy.bundle");
        // The cases reuse one path, and a recursive copy without an overwrite option fails on
        // files that already exist, so the earlier copy goes first.
        fs::remove_all(bundle);
        fs::copy(VELMORAN_BUNDLE_DIR, bundle, fs::copy_options::recursive);
        fs::remove(bundle + "/Contents/Info.plist");
        if (test.plist != nullptr)
            std::ofstream(bundle + "/Contents/Info.plist") << test.plist;

        const CliRun run = mixhost({"info", bundle});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("Name:       Velmoran\n"), std::string::npos) << run.out;
        const size_t identifier = run.out.find("Identifier: ");
        ASSERT_NE(identifier, std::string::npos) << run.out;
        // Cuts out the rest of the Identifier line, so the reason has to stand there, in place of
        // the identifier, and not just somewhere in the output.
        EXPECT_NE(run.out.substr(identifier, run.out.find('\n', identifier) - identifier)
                      .find(test.reason),
                  std::string::npos)
            << run.out;
        const CliRun json = mixhost({"info", bundle, "--json"});
        ASSERT_EQ(json.status, 0) << json.err;
        const nlohmann::json info = nlohmann::json::parse(json.out);
        EXPECT_NE(info["infoPlistError"].get<std::string>().find(test.reason), std::string::npos)
            << json.out;
        // The key stays present with an empty value; the reason is given under infoPlistError
        // instead.
        EXPECT_EQ(info["identifier"], "");
    }
}

TEST_F(MixhostTest, HelpListsEveryCommandAndOption) {
    const CliRun run = mixhost({"--help"});
    ASSERT_EQ(run.status, 0);
    for (const char* word :
         {"mixhost render", "mixhost validate", "mixhost info", "mixhost compare A B",
          "mixhost analyze", "--seed N", "--video FILE", "--json FILE", "--junit FILE", "--level N",
          "--strict", "--repeat N", "--tolerance DB", "--rect1 x,y,w,h"})
        EXPECT_NE(run.out.find(word), std::string::npos) << word;
    EXPECT_EQ(mixhost({"render", "--help"}).status, 0);
    const CliRun version = mixhost({"--version"});
    EXPECT_EQ(version.status, 0);
    // Compares the first 8 characters, the program's name and the space after it, and leaves the
    // version itself open.
    EXPECT_EQ(version.out.compare(0, 8, "mixhost "), 0) << version.out;
}

TEST_F(MixhostTest, OptionsTakeTheirValueAfterAnEqualsSignAndSizesACapitalX) {
    const CliRun run =
        mixhost({"render", "--size=12X8", "--frames=2", "--rest=0", "--out=" + dir_});
    ASSERT_EQ(run.status, 0) << run.err;
    const mixhost::Image first = load(frame(dir_, 0));
    EXPECT_EQ(first.width, 12);
    EXPECT_EQ(first.height, 8);
    // Frames 0 and 1 but no frame 2 show that both --frames=2 and --rest=0 were taken, as a rest
    // frame would have added a third file.
    EXPECT_TRUE(exists(frame(dir_, 1)));
    EXPECT_FALSE(exists(frame(dir_, 2)));
}

} // namespace
