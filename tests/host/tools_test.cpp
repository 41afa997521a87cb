// mixhost compare and analyze on the built plug-in, made to read a test
// noise picture of known bands: a golden render compared with a fresh one,
// two renders that differ, and the finishing point of each column.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "encode/PictureFiles.h"
#include "core/Image.h"
#include "MixhostRun.h"

namespace {

using namespace mixhosttest;
namespace fs = std::filesystem;

// The noise's red values, as equal bands across x, the same in every row.
const std::vector<unsigned char> kBands = {0, 40, 80, 120, 160, 200, 240, 255};

// The golden render: `render BANDS_BUNDLE` with these words, its frames kept
// in tests/host/golden. VELMORAN_UPDATE_GOLDEN=1 writes them anew.
const std::vector<std::string> kGoldenRender = {"--size", "48x32", "--frames", "5",
                                                "--rest", "1",     "--seed",   "7"};

class ToolsTest : public MixhostTest {
protected:
    // A copy of the built bundle whose noise picture holds kBands.
    std::string bandsBundle() {
        const std::string bundle = path("Bands.bundle");
        fs::copy(VELMORAN_BUNDLE_DIR, bundle, fs::copy_options::recursive);
        mixhost::Image noise;
        noise.width = 512;
        noise.height = 24;
        for (int y = 0; y < noise.height; ++y)
            for (int x = 0; x < noise.width; ++x) {
                const unsigned char red = kBands[static_cast<size_t>(x * 8 / noise.width)];
                noise.rgba.insert(noise.rgba.end(), {red, 0, 0, 255});
            }
        std::string error;
        EXPECT_TRUE(mixhost::writePng(bundle + "/Contents/Resources/" VELMORAN_NOISE_RESOURCE,
                                      noise, error))
            << error;
        return bundle;
    }

    CliRun render(const std::string& bundle, const std::string& out,
                  std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"render", bundle, "--out", out};
        args.insert(args.end(), kGoldenRender.begin(), kGoldenRender.end());
        args.insert(args.end(), extra.begin(), extra.end());
        return mixhost(args);
    }
};

TEST_F(ToolsTest, CompareFindsTheGoldenRenderEqualAndAChangedOneBeyondTolerance) {
    const std::string bundle = bandsBundle();
    const std::string golden = GOLDEN_DIR;
    if (std::getenv("VELMORAN_UPDATE_GOLDEN") != nullptr) {
        ASSERT_EQ(render(bundle, golden).status, 0);
    }
    ASSERT_EQ(render(bundle, path("fresh")).status, 0);
    const CliRun same =
        mixhost({"compare", golden, path("fresh"), "--out", path("same.png"), "--tolerance", "40"});
    EXPECT_EQ(same.status, 0) << same.out << same.err;
    EXPECT_NE(same.out.find("frame_0005.png"), std::string::npos) << same.out;
    EXPECT_FALSE(exists(path("fresh/frame_0006.png")));
    mixhost::Image sheet;
    std::string error;
    EXPECT_TRUE(mixhost::loadImage(path("same.png"), sheet, error)) << error;

    // Deck 1 at half level: the rest frame and the move differ, the end does not.
    ASSERT_EQ(render(bundle, path("dimmed"), {"--level1", "0.5"}).status, 0);
    const CliRun different =
        mixhost({"compare", golden, path("dimmed"), "--out", path("diff.png")});
    EXPECT_EQ(different.status, 1) << different.out << different.err;
    EXPECT_NE(different.out.find("Worst: frame 0,"), std::string::npos) << different.out;
    EXPECT_NE(different.out.find("beyond the tolerance"), std::string::npos) << different.out;
    EXPECT_TRUE(exists(path("diff.png")));

    // A frame missing on one side is a difference too; a missing folder is bad input.
    fs::copy(path("fresh"), path("short"));
    fs::remove(path("short/frame_0005.png"));
    const CliRun missing =
        mixhost({"compare", path("fresh"), path("short"), "--out", path("y.png")});
    EXPECT_EQ(missing.status, 1) << missing.out;
    EXPECT_NE(missing.out.find("A has 6 frames and B 5"), std::string::npos) << missing.out;
    EXPECT_EQ(mixhost({"compare", path("fresh"), path("nothing")}).status, 2);

    // Two bundles are rendered with the same settings first.
    const std::vector<std::string> settings = {"--size", "48x32", "--frames",
                                               "4",      "--out", path("bundles.png")};
    std::vector<std::string> itself = {"compare", bundle, bundle};
    itself.insert(itself.end(), settings.begin(), settings.end());
    const CliRun twice = mixhost(itself);
    EXPECT_EQ(twice.status, 0) << twice.out << twice.err;
    // What it rendered is said once a side, without the scratch folder that
    // is gone when the command ends.
    EXPECT_NE(twice.out.find("B: rendered " + bundle + " at 48x32 with seed 7"), std::string::npos)
        << twice.out;
    EXPECT_EQ(twice.out.find("mixhost_compare_"), std::string::npos) << twice.out;
    // A sheet that cannot be written is refused before anything is rendered.
    const CliRun unwritable = mixhost({"compare", bundle, bundle, "--out", "/proc/no/sheet.png"});
    EXPECT_EQ(unwritable.status, 2);
    EXPECT_EQ(unwritable.out, "");
    EXPECT_NE(unwritable.err.find("'/proc/no'"), std::string::npos) << unwritable.err;
    std::vector<std::string> otherNoise = {"compare", VELMORAN_BUNDLE_DIR, bundle};
    otherNoise.insert(otherNoise.end(), settings.begin(), settings.end());
    const CliRun bundles = mixhost(otherNoise);
    EXPECT_EQ(bundles.status, 1) << bundles.out << bundles.err;
    EXPECT_NE(bundles.out.find("beyond the tolerance"), std::string::npos) << bundles.out;
}

TEST_F(ToolsTest, AnalyzeFindsEachColumnFinishingWhereTheNoiseSays) {
    const int width = 64;
    const int frames = 65;
    const CliRun run = mixhost({"analyze", bandsBundle(), "--size", std::to_string(width) + "x32",
                                "--frames", std::to_string(frames), "--out", path("map.png"),
                                "--json", path("analysis.json")});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const nlohmann::json analysis = nlohmann::json::parse(readFile(path("analysis.json")));
    const nlohmann::json& finishes = analysis["columnFinishes"];
    ASSERT_EQ(finishes.size(), static_cast<size_t>(width));
    const double frameStep = 1.0 / (frames - 1);
    // A column of noise n is covered at progress 1 / (1 + n); the columns in
    // the middle of each band read the band's value alone.
    for (size_t band = 0; band < kBands.size(); ++band) {
        const double expected = 1.0 / (1.0 + kBands[band] / 255.0);
        for (size_t x : {band * 8 + 3, band * 8 + 4}) {
            SCOPED_TRACE("column " + std::to_string(x) + ", noise " + std::to_string(kBands[band]));
            ASSERT_TRUE(finishes[x].is_number()) << finishes[x];
            EXPECT_NEAR(finishes[x].get<double>(), expected, frameStep);
        }
    }
    EXPECT_NEAR(analysis["fastest"]["progress"].get<double>(), 0.5, frameStep);
    EXPECT_NEAR(analysis["slowest"]["progress"].get<double>(), 1.0, frameStep);
    EXPECT_NE(run.out.find("Fastest column: x "), std::string::npos) << run.out;

    mixhost::Image map;
    std::string error;
    ASSERT_TRUE(mixhost::loadImage(path("map.png"), map, error)) << error;
    EXPECT_EQ(map.width, width);
    EXPECT_EQ(map.height, frames);
}

// analyze says what kind of move it saw: a crossfade the host blends is a
// blend (half of each deck in every pixel half way), a cut a cut, a dip to
// black a dip (neither deck in the middle), Velmoran's wipe a wipe.
TEST_F(ToolsTest, AnalyzeTellsABlendACutADipAndAWipe) {
    struct Case {
        std::string bundle;
        std::string kind;
        std::string said;
    };
    const std::vector<Case> cases = {
        {kBroken + "/HostCrossfade.bundle", "blend", "The move is a blend"},
        {kBroken + "/Cut.bundle", "cut", "the move cuts at progress 0.500"},
        {kBroken + "/Dip.bundle", "dip", "Neither deck visible from progress"},
        {VELMORAN_BUNDLE_DIR, "wipe", "The move is a wipe"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.kind);
        const CliRun run = mixhost({"analyze", test.bundle, "--size", "32x16", "--frames", "21",
                                    "--out", path("map.png"), "--json", path("analysis.json")});
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.out.find(test.said), std::string::npos) << run.out;
        const nlohmann::json analysis = nlohmann::json::parse(readFile(path("analysis.json")));
        EXPECT_EQ(analysis["kind"], test.kind);
        const nlohmann::json& middle = analysis["frameShares"][10];
        ASSERT_NEAR(middle["progress"].get<double>(), 0.5, 1e-9);
        if (test.kind == "blend") {
            EXPECT_NEAR(middle["deck1"].get<double>(), 0.5, 0.02) << middle;
            EXPECT_NEAR(middle["deck2"].get<double>(), 0.5, 0.02) << middle;
            EXPECT_GT(middle["blendedPixels"].get<double>(), 0.9) << middle;
        }
        if (test.kind == "dip") {
            EXPECT_LT(middle["deck1"].get<double>() + middle["deck2"].get<double>(), 0.05)
                << middle;
        }
        if (test.kind == "cut" || test.kind == "wipe") {
            EXPECT_EQ(analysis["mostBlendedPixels"].get<double>(), 0.0) << analysis.dump(2);
        }
    }
}

} // namespace
