// Runs the noise picture generator and checks the picture it writes.
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TempDir.h"

namespace {

int runTool(const std::string& args) {
    const std::string command = std::string("\"") + MAKE_NOISE_PATH + "\" " + args + " 2>/dev/null";
    return std::system(command.c_str());
}

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Picture {
    int width = 0, height = 0, channels = 0;
    std::vector<unsigned char> red;
    int at(int x, int y) const { return red[static_cast<std::size_t>(y) * width + x]; }
};

Picture decode(const std::string& path) {
    Picture picture;
    unsigned char* data =
        stbi_load(path.c_str(), &picture.width, &picture.height, &picture.channels, 0);
    if (data == nullptr) {
        return picture;
    }
    for (int i = 0; i < picture.width * picture.height; ++i) {
        picture.red.push_back(data[i * picture.channels]);
    }
    stbi_image_free(data);
    return picture;
}

// Mean and largest absolute red difference between pixel (x, y) and (x + dx, y + dy),
// wrapping at the edges, over all pixels, or only over those whose step crosses an edge.
struct Jumps {
    double mean = 0.0;
    int largest = 0;
};
Jumps jumps(const Picture& p, int dx, int dy, bool acrossEdgeOnly) {
    Jumps result;
    long total = 0, count = 0;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const int nx = x + dx, ny = y + dy;
            const bool crosses = nx >= p.width || ny >= p.height;
            if (crosses != acrossEdgeOnly) {
                continue;
            }
            const int jump = std::abs(p.at(x, y) - p.at(nx % p.width, ny % p.height));
            total += jump;
            ++count;
            result.largest = std::max(result.largest, jump);
        }
    }
    result.mean = static_cast<double>(total) / static_cast<double>(count);
    return result;
}

class MakeNoiseTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(folder.path().empty()) << "no temporary folder"; }

    // A scratch file of this test, gone with its folder at the end.
    std::string scratchPath(const std::string& tag) const {
        return folder.path() + "/" + tag + ".png";
    }
    std::string generate(const std::string& tag, const std::string& options = "") {
        const std::string path = scratchPath(tag);
        EXPECT_EQ(runTool("\"" + path + "\" " + options), 0) << options;
        return path;
    }
    gltest::TempDir folder;
};

TEST_F(MakeNoiseTest, DefaultPictureIsDeterministic512SquareRgb) {
    const std::string first = generate("a"), second = generate("b");
    const Picture picture = decode(first);
    EXPECT_EQ(picture.width, 512);
    EXPECT_EQ(picture.height, 512);
    EXPECT_EQ(picture.channels, 3);
    const std::string bytes = readBytes(first);
    EXPECT_FALSE(bytes.empty());
    EXPECT_EQ(bytes, readBytes(second));
}

TEST_F(MakeNoiseTest, SizeAndSeedOptionsChangeThePicture) {
    const Picture small = decode(generate("small", "--size 64"));
    EXPECT_EQ(small.width, 64);
    EXPECT_EQ(small.height, 64);
    EXPECT_EQ(small.channels, 3);
    const std::string other = generate("other", "--size 64 --seed 7");
    EXPECT_NE(readBytes(scratchPath("small")), readBytes(other));
    EXPECT_EQ(readBytes(other), readBytes(generate("again", "--seed 7 --size 64")));
}

TEST_F(MakeNoiseTest, RowsAreSmoothAndWrapWithoutSeamInXAndY) {
    const Picture p = decode(generate("tile"));
    ASSERT_EQ(p.width, 512);
    for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}}) {
        SCOPED_TRACE("step " + std::to_string(dx) + "," + std::to_string(dy));
        const Jumps inside = jumps(p, dx, dy, false), edge = jumps(p, dx, dy, true);
        // Neighbours are close: the values form smooth fronts, not independent grain.
        EXPECT_LT(inside.mean, 12.0);
        // Stepping across the picture's edge is no bigger a jump than stepping inside it.
        EXPECT_LE(edge.mean, 1.5 * inside.mean + 0.5);
        EXPECT_LE(edge.largest, inside.largest);
    }
}

TEST_F(MakeNoiseTest, EveryRowStartsAtZeroAndRowsDifferInReach) {
    // Each move reads one row. Its slowest column (red 0) is covered only at
    // progress 1, so every move lasts the whole travel; its fastest column
    // is covered at 1 / (1 + max / 255), which differs from row to row, and
    // the widest row reaches 255.
    const Picture p = decode(generate("range"));
    ASSERT_EQ(p.width, 512);
    int lowestTop = 255, highestTop = 0;
    for (int y = 0; y < p.height; ++y) {
        const auto row = p.red.begin() + static_cast<long>(y) * p.width;
        const auto [lo, hi] = std::minmax_element(row, row + p.width);
        ASSERT_EQ(*lo, 0) << "row " << y;
        lowestTop = std::min(lowestTop, static_cast<int>(*hi));
        highestTop = std::max(highestTop, static_cast<int>(*hi));
    }
    EXPECT_EQ(highestTop, 255);
    EXPECT_LT(lowestTop, 200);

    // Stretched row by row, every row spans the full range instead.
    const Picture rows = decode(generate("rows", "--size 64 --stretch row"));
    for (int y = 0; y < rows.height; ++y) {
        const auto row = rows.red.begin() + static_cast<long>(y) * rows.width;
        const auto [lo, hi] = std::minmax_element(row, row + rows.width);
        ASSERT_EQ(*lo, 0) << "row " << y;
        ASSERT_EQ(*hi, 255) << "row " << y;
    }
}

TEST_F(MakeNoiseTest, BadArgumentsAndUnwritableOutputFail) {
    const std::string out = "\"" + scratchPath("bad") + "\"";
    for (const std::string& args : {std::string(""),
                                    out + " --size",
                                    out + " --size 0",
                                    out + " --size 1",
                                    out + " --size 4097",
                                    out + " --size 12x",
                                    out + " --size -5",
                                    out + " --seed",
                                    out + " --seed -1",
                                    out + " --seed abc",
                                    out + " --colour red",
                                    out + " " + out,
                                    out + " --stretch sideways",
                                    out + " --gain 0",
                                    out + " --gain 2",
                                    out + " --rows 0",
                                    out + " --cells",
                                    out + " --octaves 13",
                                    out + " --cells 64 --rows 64 --octaves 6",
                                    std::string("--size 64"),
                                    std::string("/nonexistent-dir/noise.png --size 8")}) {
        SCOPED_TRACE(args);
        EXPECT_NE(runTool(args), 0);
    }
}

} // namespace
