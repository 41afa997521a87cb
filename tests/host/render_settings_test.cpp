// The settings a render's video is made with, read back with ffprobe: the
// output rate (from the decks, or --fps as a whole number, a decimal or a
// fraction).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "MixhostRun.h"

namespace {

using mixhosttest::CliRun;

// What ffprobe says of `file`'s video stream: the values of `entries`
// ("r_frame_rate,nb_frames"), comma-separated.
std::string probeVideo(const std::string& file, const std::string& entries) {
    std::string text;
    FILE* pipe = popen(("ffprobe -v error -select_streams v -show_entries stream=" + entries +
                        " -of csv=p=0 " + mixhosttest::shellQuote(file))
                           .c_str(),
                       "r");
    if (pipe == nullptr)
        return text;
    for (int c; (c = std::fgetc(pipe)) != EOF;)
        if (c != '\n')
            text += static_cast<char>(c);
    pclose(pipe);
    return text;
}

class RenderSettingsTest : public mixhosttest::MixhostTest {
protected:
    // A 1 s clip of testsrc2 at `rate`.
    bool clip(const std::string& name, const std::string& rate) {
        return std::system(("cd " + mixhosttest::shellQuote(dir_) +
                            " && ffmpeg -v error -y -f lavfi -i testsrc2=s=64x48:d=1:r=" + rate +
                            " -c:v libx264 -pix_fmt yuv420p " + name + " >/dev/null 2>&1")
                               .c_str()) == 0;
    }
    CliRun render(std::vector<std::string> args, const std::string& video) {
        args.insert(args.begin(), "render");
        for (const char* option : {"--size", "64x48", "--rest", "0", "--seed", "1", "--video"})
            args.emplace_back(option);
        args.push_back(path(video));
        args.emplace_back("--out");
        args.push_back(path("frames"));
        return mixhost(args, "exec");
    }
};

TEST_F(RenderSettingsTest, TheOutputRateFollowsTheFasterClipDeckUnlessFpsIsGiven) {
    ASSERT_TRUE(clip("fast.mp4", "60"));
    ASSERT_TRUE(clip("pal.mp4", "25"));
    ASSERT_TRUE(clip("ntsc.mp4", "30000/1001"));
    const struct {
        std::vector<std::string> args;
        const char* rate; // the stream's r_frame_rate
        const char* said; // in the output's first lines
    } cases[] = {
        // Two 60 fps decks: every frame of theirs, none dropped.
        {{"--from", path("fast.mp4"), "--to", path("fast.mp4")},
         "60/1",
         "60 fps, the rate of deck 1"},
        {{"--from", path("pal.mp4"), "--to", path("fast.mp4")},
         "60/1",
         "60 fps, the rate of deck 2"},
        // A test card keeps no rate of its own.
        {{"--to", path("pal.mp4")}, "25/1", "25 fps, the rate of deck 2"},
        {{"--from", path("ntsc.mp4")}, "30000/1001", "29.97 fps (30000/1001)"},
        {{}, "30/1", "30 fps (no deck plays a clip"},
        // --fps wins, written exactly.
        {{"--from", path("fast.mp4"), "--fps", "30000/1001"}, "30000/1001", "as --fps asks"},
        {{"--fps", "29.97"}, "30000/1001", "29.97 fps (30000/1001), as --fps asks"},
        {{"--fps", "23.976"}, "24000/1001", "23.976 fps (24000/1001)"},
        {{"--fps", "59.94"}, "60000/1001", "59.94 fps (60000/1001)"},
        {{"--fps", "12.5"}, "25/2", "12.5 fps (25/2)"},
        {{"--fps", "24"}, "24/1", "24 fps, as --fps asks"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.rate + std::string(" ") + test.said);
        std::vector<std::string> args = test.args;
        args.insert(args.end(), {"--duration", "0.5"});
        const CliRun run = render(args, "rate.mp4");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(test.said), std::string::npos) << run.out;
        EXPECT_EQ(probeVideo(path("rate.mp4"), "r_frame_rate"), test.rate);
    }
    // A half-second leg at 60 fps is 30 frames.
    const CliRun run = render({"--from", path("fast.mp4"), "--duration", "0.5"}, "count.mp4");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(probeVideo(path("count.mp4"), "nb_frames"), "30");

    for (const char* wrong : {"0", "241", "30/0", "abc", "1/2"}) {
        SCOPED_TRACE(wrong);
        const CliRun refused = render({"--fps", wrong}, "refused.mp4");
        EXPECT_EQ(refused.status, 2) << refused.err;
        EXPECT_NE(refused.err.find("is no frame rate"), std::string::npos) << refused.err;
    }
}

} // namespace
