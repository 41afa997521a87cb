// The settings a render's video is made with, read back with ffprobe and
// ffmpeg: the output rate (from the decks, or --fps as a whole number, a
// decimal or a fraction), the encoder's codec, quality, preset, pixel
// format and sound bit rate, and the progress told to people and scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "picture/Canvas.h"
#include "picture/ImageMetrics.h"
#include "MixhostRun.h"
#include "encode/PictureFiles.h"
#include "move/Progress.h"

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

// x264's settings as it writes them into the stream ("cabac=1 ref=3 ...
// crf=18.0 ..."), without those that follow the machine's processors.
std::string x264Options(const std::string& file) {
    const std::string bytes = mixhosttest::readFile(file);
    const size_t at = bytes.find("options: ");
    if (at == std::string::npos)
        return "";
    const std::string options = bytes.substr(at + 9, bytes.find('\0', at) - at - 9);
    std::string kept;
    for (size_t start = 0; start < options.size();) {
        size_t end = options.find(' ', start);
        if (end == std::string::npos)
            end = options.size();
        const std::string word = options.substr(start, end - start);
        if (word.find("threads") == std::string::npos)
            kept += word + " ";
        start = end + 1;
    }
    return kept;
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

TEST_F(RenderSettingsTest, CrfAndPresetReachX264AsFfmpegGivesThemAndTheDefaultsAreX264s) {
    // A moving clip on deck 1, with sound; its frames also as PNG files for
    // ffmpeg to encode with the same settings.
    ASSERT_EQ(
        std::system(("cd " + mixhosttest::shellQuote(dir_) +
                     " && ffmpeg -v error -y -f lavfi -i testsrc2=s=160x120:d=1:r=30 -f lavfi "
                     "-i sine=f=440:d=1 -c:v libx264 -c:a aac -shortest tone.mp4")
                        .c_str()),
        0);
    const auto renderWith = [this](std::vector<std::string> extra, const std::string& video) {
        std::vector<std::string> args = {"render",
                                         "--from",
                                         path("tone.mp4"),
                                         "--size",
                                         "160x120",
                                         "--frames",
                                         "30",
                                         "--rest",
                                         "0",
                                         "--path",
                                         "0,0",
                                         "--seed",
                                         "1",
                                         "--png",
                                         "--out",
                                         path("frames"),
                                         "--video",
                                         path(video)};
        args.insert(args.end(), extra.begin(), extra.end());
        return mixhost(args, "exec");
    };
    const std::vector<std::string> explicitDefaults = {
        "--codec",   "h264",    "--crf",           "23",  "--preset", "medium",
        "--pix-fmt", "yuv420p", "--audio-bitrate", "160k"};
    ASSERT_EQ(renderWith({}, "default.mp4").status, 0);
    ASSERT_EQ(renderWith(explicitDefaults, "stated.mp4").status, 0);
    // Stating x264's and the sound's defaults changes no byte.
    EXPECT_EQ(mixhosttest::readFile(path("default.mp4")),
              mixhosttest::readFile(path("stated.mp4")));
    EXPECT_NE(x264Options(path("default.mp4")).find(" crf=23.0 "), std::string::npos);

    size_t previous = 0;
    for (const char* crf : {"35", "23", "18"}) {
        SCOPED_TRACE(crf);
        const std::string video = std::string("crf") + crf + ".mp4";
        const CliRun run = renderWith({"--crf", crf, "--preset", "veryfast"}, video);
        ASSERT_EQ(run.status, 0) << run.err;
        // What ffmpeg writes for the same frames with the same settings.
        ASSERT_EQ(std::system(("cd " + mixhosttest::shellQuote(path("frames")) +
                               " && ffmpeg -v error -y -framerate 30 -i frame_%04d.png -c:v "
                               "libx264 -pix_fmt yuv420p -preset veryfast -crf " +
                               crf + " reference.mp4")
                                  .c_str()),
                  0);
        const std::string ours = x264Options(path(video));
        EXPECT_NE(ours.find(std::string(" crf=") + crf + ".0 "), std::string::npos) << ours;
        EXPECT_EQ(ours, x264Options(path("frames/reference.mp4")));
        // A lower CRF keeps more: the file grows as x264's does.
        const size_t size = mixhosttest::readFile(path(video)).size();
        EXPECT_GT(size, previous);
        previous = size;
    }
}

TEST_F(RenderSettingsTest, CodecsAndPixelFormatsAreWrittenAsAskedWithTheFramesColours) {
    struct Case {
        const char* video;
        std::vector<std::string> args;
        const char* stream; // codec_name,pix_fmt as ffprobe says
    };
    // Near-lossless settings, so that the colours are compared and not
    // the codecs.
    const Case cases[] = {
        {"hevc.mkv", {"--codec", "hevc", "--preset", "ultrafast", "--crf", "8"}, "hevc,yuv420p"},
        {"h264_444.mp4", {"--pix-fmt", "yuv444p", "--crf", "8"}, "h264,yuv444p"},
        {"h264_10.mov", {"--pix-fmt", "yuv420p10le", "--crf", "8"}, "h264,yuv420p10le"},
        {"vp9_444.webm", {"--pix-fmt", "yuv444p", "--crf", "8"}, "vp9,yuv444p"},
        {"prores.mov", {"--codec", "prores", "--preset", "hq"}, "prores,yuv422p10le"},
        {"av1.webm", {"--codec", "av1", "--crf", "10"}, "av1,yuv420p"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.video);
        std::vector<std::string> args = {"render", "--size",       "96x64",   "--frames",
                                         "4",      "--rest",       "0",       "--at",
                                         "0.5",    "--seed",       "1",       "--png",
                                         "--out",  path("frames"), "--video", path(test.video)};
        args.insert(args.end(), test.args.begin(), test.args.end());
        const CliRun run = mixhost(args, "exec");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find("Svt["), std::string::npos) << run.err;
        EXPECT_EQ(probeVideo(path(test.video), "codec_name,pix_fmt"), test.stream);
        // The video's frame, as ffmpeg decodes it, is the frame drawn.
        ASSERT_EQ(
            std::system(("ffmpeg -v error -y -i " + mixhosttest::shellQuote(path(test.video)) +
                         " -frames:v 1 " + mixhosttest::shellQuote(path("decoded.png")))
                            .c_str()),
            0);
        mixhost::Image decoded, drawn;
        std::string error;
        ASSERT_TRUE(mixhost::loadImage(path("decoded.png"), decoded, error)) << error;
        ASSERT_TRUE(mixhost::loadImage(path("frames/frame_0000.png"), drawn, error)) << error;
        // Averaged over 8x8 blocks, so that what a codec's subsampling and
        // quantising do to sharp edges drops out and a wrong matrix, range
        // or bit depth (a shift of every colour) shows.
        EXPECT_GT(mixhost::psnr(mixhost::resize(decoded, 12, 8), mixhost::resize(drawn, 12, 8)),
                  36.0);
    }

    // What a codec, a container or an encoder does not take is refused
    // before anything is drawn.
    const struct {
        std::vector<std::string> args;
        const char* said;
    } refused[] = {
        {{"--video", path("a.mp4"), "--codec", "prores"}, "'.mp4' files do not hold prores"},
        {{"--video", path("a.webm"), "--codec", "hevc"}, "'.webm' files do not hold hevc"},
        {{"--video", path("a.mp4"), "--codec", "mpeg1"}, "unknown codec 'mpeg1'"},
        {{"--video", path("a.mov"), "--codec", "prores", "--pix-fmt", "yuv420p"},
         "takes no pixel format 'yuv420p'"},
        {{"--video", path("a.mov"), "--codec", "prores", "--crf", "20"}, "takes no --crf"},
        {{"--video", path("a.mp4"), "--preset", "warp"}, "no preset 'warp' for libx264"},
        {{"--video", path("a.mp4"), "--crf", "60"}, "--crf for libx264 is 0 to 51"},
        {{"--video", path("a.gif"), "--crf", "20"}, "a GIF takes no codec"},
        {{"--video", path("a.mp4"), "--audio-bitrate", "lots"}, "is no bit rate"},
        {{"--codec", "hevc"}, "--codec requires --video"},
    };
    for (const auto& test : refused) {
        SCOPED_TRACE(test.said);
        std::vector<std::string> args = {"render", "--size", "32x32",        "--frames",
                                         "2",      "--out",  path("refused")};
        args.insert(args.end(), test.args.begin(), test.args.end());
        const CliRun run = mixhost(args, "exec");
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find(test.said), std::string::npos) << run.err;
        EXPECT_FALSE(mixhosttest::exists(path("refused/frame_0000.png")));
    }
}

TEST_F(RenderSettingsTest, TheSoundTrackTakesTheBitRateAsked) {
    ASSERT_EQ(std::system(("cd " + mixhosttest::shellQuote(dir_) +
                           " && ffmpeg -v error -y -f lavfi -i testsrc2=s=32x32:d=2:r=10 -f lavfi "
                           "-i anoisesrc=d=2:a=0.3 -c:v libx264 -c:a pcm_s16le -shortest noise.mkv")
                              .c_str()),
              0);
    std::vector<double> rates;
    for (const char* rate : {"64k", "256k"}) {
        const CliRun run =
            mixhost({"render", "--from", path("noise.mkv"), "--size", "32x32", "--fps", "10",
                     "--frames", "20", "--rest", "0", "--path", "0,0", "--out", path("frames"),
                     "--video", path("sound.mp4"), "--audio-bitrate", rate},
                    "exec");
        ASSERT_EQ(run.status, 0) << run.err;
        std::string text;
        FILE* pipe = popen(("ffprobe -v error -select_streams a -show_entries stream=bit_rate -of "
                            "csv=p=0 " +
                            mixhosttest::shellQuote(path("sound.mp4")))
                               .c_str(),
                           "r");
        ASSERT_NE(pipe, nullptr);
        for (int c; (c = std::fgetc(pipe)) != EOF;)
            text += static_cast<char>(c);
        pclose(pipe);
        rates.push_back(std::atof(text.c_str()));
    }
    // Noise takes every bit it is given, within the encoder's slack.
    EXPECT_NEAR(rates[0], 64000.0, 64000.0 * 0.25);
    EXPECT_NEAR(rates[1], 256000.0, 256000.0 * 0.25);
}

// The key=value blocks of a progress report, each up to its "progress" line.
std::vector<std::map<std::string, std::string>> progressBlocks(const std::string& text) {
    std::vector<std::map<std::string, std::string>> blocks(1);
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        blocks.back()[line.substr(0, equals)] = line.substr(equals + 1);
        if (line.compare(0, 9, "progress=") == 0)
            blocks.emplace_back();
    }
    blocks.pop_back();
    return blocks;
}

std::string readAll(std::FILE* file) {
    std::string text;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;)
        text += static_cast<char>(c);
    return text;
}

TEST(Progress, TheTimeLeftFollowsTheRecentFramesAndTheEndSaysTheElapsedTimeAndMeanRate) {
    // 100 frames at 25 a second: 20 quick ones (a pipeline filling up),
    // then one every 0.1 s.
    std::FILE* status = std::tmpfile();
    std::FILE* report = std::tmpfile();
    ASSERT_NE(status, nullptr);
    ASSERT_NE(report, nullptr);
    mixhost::Progress progress(100, mixhost::FrameRate(25), status, false, report);
    double seconds = 0.0;
    for (int done = 1; done <= 100; ++done) {
        seconds += done <= 20 ? 0.01 : 0.1;
        progress.frame(done, seconds);
        if (done == 40) {
            // 60 frames to go at 0.1 s: 6 s, where the mean since the start
            // would say 3.3 s.
            EXPECT_NEAR(progress.secondsLeft(done), 6.0, 0.1);
        }
    }
    EXPECT_NEAR(progress.secondsLeft(99), 0.1, 0.01);
    progress.finish(100, seconds);

    const std::string lines = readAll(status);
    EXPECT_NE(lines.find("frame 100/100  elapsed 8.2s  mean 12.2 fps\n"), std::string::npos)
        << lines;
    // About a line a second, not one a frame.
    EXPECT_LT(std::count(lines.begin(), lines.end(), '\n'), 15) << lines;

    const auto blocks = progressBlocks(readAll(report));
    ASSERT_GE(blocks.size(), 3u);
    for (size_t i = 0; i + 1 < blocks.size(); ++i)
        EXPECT_EQ(blocks[i].at("progress"), "continue");
    const auto& last = blocks.back();
    EXPECT_EQ(last.at("progress"), "end");
    EXPECT_EQ(last.at("frame"), "100");
    EXPECT_EQ(last.at("out_time"), "00:00:04.000000");
    EXPECT_EQ(last.at("out_time_us"), "4000000");
    EXPECT_EQ(last.at("speed"), "0.488x");
    EXPECT_EQ(last.at("fps"), "12.20");
    std::fclose(status);
    std::fclose(report);
}

TEST_F(RenderSettingsTest, ProgressGoesToAFileOrStandardOutputEndingWithProgressEnd) {
    for (const std::string& where : {std::string("-"), path("progress.txt")}) {
        SCOPED_TRACE(where);
        const CliRun run = mixhost({"render", "--size", "32x32", "--frames", "20", "--rest", "0",
                                    "--seed", "1", "--out", path("frames"), "--progress", where},
                                   "exec");
        ASSERT_EQ(run.status, 0) << run.err;
        const auto blocks = progressBlocks(where == "-" ? run.out : mixhosttest::readFile(where));
        ASSERT_FALSE(blocks.empty()) << run.out;
        EXPECT_EQ(blocks.back().at("progress"), "end");
        EXPECT_EQ(blocks.back().at("frame"), "20");
        EXPECT_EQ(blocks.back().at("total_frames"), "20");
        EXPECT_NE(run.err.find("frame 20/20  elapsed "), std::string::npos) << run.err;
        if (where == "-") {
            // Standard output is the blocks alone, as with ffmpeg's
            // -progress pipe:1; the render's own lines go to standard error.
            std::istringstream lines(run.out);
            std::string line, last;
            while (std::getline(lines, line)) {
                EXPECT_NE(line.find('='), std::string::npos) << line;
                last = line;
            }
            EXPECT_EQ(last, "progress=end");
            EXPECT_NE(run.err.find("Contact sheet: "), std::string::npos) << run.err;
        }
    }
    const CliRun refused = mixhost({"render", "--size", "32x32", "--frames", "2", "--out",
                                    path("frames"), "--progress", path("no/such/folder/p.txt")},
                                   "exec");
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--progress"), std::string::npos) << refused.err;
}

TEST_F(RenderSettingsTest, EveryCommandThatMovesTheCrossfaderTakesTheEasing) {
    // render: the ends of the leg are the same, the middle is where the
    // curve puts it.
    for (const char* ease : {"linear", "in-out"}) {
        const CliRun run =
            mixhost({"render", "--size", "32x24", "--frames", "5", "--rest", "0", "--seed", "3",
                     "--ease", ease, "--out", path(std::string("eased_") + ease)},
                    "exec");
        ASSERT_EQ(run.status, 0) << run.err;
    }
    for (const int frame : {0, 1, 4}) {
        const std::string name = "/frame_000" + std::to_string(frame) + ".png";
        const bool same = mixhosttest::readFile(path("eased_linear") + name) ==
                          mixhosttest::readFile(path("eased_in-out") + name);
        EXPECT_EQ(same, frame != 1) << name;
    }
    // analyze: the speed map's figures move with the curve.
    std::string figures[2];
    for (int i = 0; i < 2; ++i) {
        const std::string json = path("speed" + std::to_string(i) + ".json");
        std::vector<std::string> args = {"analyze", "--size",        "64x36",  "--frames", "17",
                                         "--out",   path("map.png"), "--json", json};
        if (i == 1)
            args.insert(args.end(), {"--ease", "smoothstep"});
        const CliRun run = mixhost(args, "exec");
        ASSERT_EQ(run.status, 0) << run.err;
        figures[i] = mixhosttest::readFile(json);
    }
    EXPECT_NE(figures[0], figures[1]);
    // compare and play read it as render does.
    for (const char* command : {"render", "compare", "analyze", "play"}) {
        const CliRun run = mixhost({command, "--ease", "wobbly"}, "exec");
        EXPECT_EQ(run.status, 2) << command;
        EXPECT_NE(run.err.find("bad easing 'wobbly'"), std::string::npos) << command << run.err;
    }
}

TEST_F(RenderSettingsTest, CompareSetsAParameterOnTheSideThatHasIt) {
    // Velmoran registers "Reverse"; the plain fade only "Unused".
    const std::string velmoran = VELMORAN_BUNDLE_DIR;
    const std::string fade = std::string(BROKEN_BUNDLES_DIR) + "/ContextAware.bundle";
    const auto compare = [this](const std::string& a, const std::string& b,
                                std::vector<std::string> extra) {
        std::vector<std::string> args = {"compare",  a,   b,       "--path",           "0,1,0",
                                         "--frames", "4", "--out", path("compare.png")};
        args.insert(args.end(), extra.begin(), extra.end());
        return mixhost(args, "exec");
    };
    // Each side gets its own; --param asks both and is refused for the side
    // without it, which is named.
    CliRun run = compare(velmoran, fade, {"--param-a", "Reverse=1", "--param-b", "Unused=1"});
    EXPECT_NE(run.status, 2) << run.err;
    EXPECT_NE(run.out.find("B: rendered"), std::string::npos) << run.out;
    run = compare(velmoran, fade, {"--param", "Reverse=1"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("B: --param Reverse=1: the plug-in registered no \"Reverse\""),
              std::string::npos)
        << run.err;
    run = compare(velmoran, fade, {"--param-b", "Reverse=1"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("B: --param-b Reverse=1: the plug-in registered no"), std::string::npos)
        << run.err;

    // The setting reaches its side only: Reverse on one side of the same
    // plug-in changes the way back, on both sides nothing.
    run = compare(velmoran, velmoran, {"--param-a", "Reverse=1"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    run = compare(velmoran, velmoran, {"--param-a", "Reverse=1", "--param-b", "Reverse=1"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // A side's own setting wins over the shared one.
    run = compare(velmoran, velmoran, {"--param", "Reverse=1", "--param-b", "Reverse=0"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
}

} // namespace
