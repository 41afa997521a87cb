// The decks' sound in a rendered video: two clips with sine tones of
// different pitch, crossfaded along the move, read back from the written
// file with the ffmpeg program and measured tone by tone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "MixhostRun.h"
#include "TempDir.h"

namespace {

constexpr int kRate = 48000;

// The amplitude of the `hertz` tone in `samples` (Goertzel's filter).
double toneLevel(const float* samples, size_t count, double hertz) {
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * hertz / kRate);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double s0 = samples[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return 2.0 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - coefficient * s1 * s2)) /
           static_cast<double>(count);
}

// The file's sound as ffmpeg decodes it, mono at kRate.
std::vector<float> soundOf(const std::string& file) {
    std::vector<float> samples;
    FILE* pipe = popen(("ffmpeg -v error -i '" + file + "' -map 0:a -ac 1 -ar " +
                        std::to_string(kRate) + " -f f32le - 2>/dev/null")
                           .c_str(),
                       "r");
    if (pipe == nullptr)
        return samples;
    float buffer[4096];
    for (size_t got; (got = std::fread(buffer, sizeof(float), 4096, pipe)) > 0;)
        samples.insert(samples.end(), buffer, buffer + got);
    pclose(pipe);
    return samples;
}

// What ffprobe says of the file's streams: "codec_type codec_name
// duration" a line.
std::string streamsOf(const std::string& file) {
    std::string text;
    FILE* pipe = popen(("ffprobe -v error -show_entries stream=codec_type,codec_name,duration "
                        "-of csv=p=0 '" +
                        file + "'")
                           .c_str(),
                       "r");
    if (pipe == nullptr)
        return text;
    for (int c; (c = std::fgetc(pipe)) != EOF;)
        text += static_cast<char>(c);
    pclose(pipe);
    return text;
}

// The longest run of samples in [from, to) below a hundredth of full
// scale, in samples; `at` is where it starts.
size_t longestQuiet(const std::vector<float>& samples, size_t from, size_t to, size_t& at) {
    size_t longest = 0, run = 0;
    for (size_t i = from; i < std::min(to, samples.size()); ++i) {
        run = std::fabs(samples[i]) < 0.01f ? run + 1 : 0;
        if (run > longest) {
            longest = run;
            at = i + 1 - run;
        }
    }
    return longest;
}

class AudioTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return dir_.path() + "/" + name; }
    bool make(const std::string& command) {
        return std::system(
                   ("cd '" + dir_.path() + "' && " + command + " >/dev/null 2>&1").c_str()) == 0;
    }
    // A clip of `seconds` with a tone of `hertz` (none when 0).
    bool clip(const std::string& name, double seconds, int hertz, const char* audioCodec) {
        const std::string length = std::to_string(seconds);
        std::string command = "ffmpeg -y -f lavfi -i testsrc2=s=32x32:r=10:d=" + length;
        if (hertz > 0)
            command += " -f lavfi -i sine=f=" + std::to_string(hertz) + ":d=" + length + " -c:a " +
                       audioCodec;
        return make(command + " -c:v libx264 -pix_fmt yuv420p -shortest " + name);
    }
    mixhosttest::CliRun render(std::vector<std::string> args) {
        args.insert(args.begin(), "render");
        for (const char* option : {"--size", "32x32", "--fps", "10", "--rest", "0", "--seed", "1"})
            args.emplace_back(option);
        args.emplace_back("--out");
        args.emplace_back(path("frames"));
        return mixhosttest::runCommand(mixhosttest::mixhostCommand(args, "exec"), dir_.path());
    }
    gltest::TempDir dir_;
};

TEST_F(AudioTest, TheDecksSoundsCrossfadeAlongTheMoveWithEqualPower) {
    // Deck 1 plays 440 Hz, deck 2 1000 Hz; the move lasts 2 s (20 frames).
    ASSERT_TRUE(clip("low.mp4", 3.0, 440, "aac"));
    ASSERT_TRUE(clip("high.mkv", 3.0, 1000, "libopus"));
    const struct {
        const char* video;
        const char* codec;
    } cases[] = {{"move.mp4", "aac"}, {"move.webm", "opus"}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.video);
        const mixhosttest::CliRun run = render({"--from", path("low.mp4"), "--to", path("high.mkv"),
                                                "--frames", "20", "--video", path(test.video)});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("(with the decks' sound)"), std::string::npos) << run.out;
        const std::string streams = streamsOf(path(test.video));
        EXPECT_NE(streams.find(std::string(test.codec) + ",audio"), std::string::npos) << streams;

        // As long as the video, to within one encoder frame.
        const std::vector<float> sound = soundOf(path(test.video));
        EXPECT_NEAR(static_cast<double>(sound.size()) / kRate, 2.0, 0.03);
        ASSERT_GT(sound.size(), static_cast<size_t>(kRate));

        // Ten windows of 0.1 s along the move: the low tone falls from full
        // to silent, the high one rises from silent to full, and the power
        // of the two stays level (equal-power: cos and sin).
        const double full = 0.125; // the sine source's amplitude
        std::vector<double> low, high;
        for (int w = 0; w < 10; ++w) {
            // From 0.05 s on: the encoder's start-up frame is left out.
            const size_t at = static_cast<size_t>((0.05 + w * 0.19) * kRate);
            low.push_back(toneLevel(&sound[at], kRate / 10, 440));
            high.push_back(toneLevel(&sound[at], kRate / 10, 1000));
        }
        EXPECT_NEAR(low.front(), full, 0.03);
        EXPECT_LT(high.front(), 0.03);
        EXPECT_LT(low.back(), 0.03);
        EXPECT_NEAR(high.back(), full, 0.03);
        for (int w = 1; w < 10; ++w) {
            EXPECT_LE(low[w], low[w - 1] + 0.01) << "window " << w;
            EXPECT_GE(high[w], high[w - 1] - 0.01) << "window " << w;
            EXPECT_NEAR(std::hypot(low[w], high[w]), full, 0.025) << "window " << w;
        }
    }
}

TEST_F(AudioTest, SoundLoopsWithItsClipAndIsLeftOutWhereAsked) {
    // A 0.5 s clip at rest on deck 1 for 1.5 s: its tone sounds on through
    // every loop; deck 2 (a test card) adds silence.
    ASSERT_TRUE(clip("short.mp4", 0.5, 440, "aac"));
    mixhosttest::CliRun run = render({"--from", path("short.mp4"), "--path", "0,0", "--frames",
                                      "15", "--video", path("loop.mp4")});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<float> sound = soundOf(path("loop.mp4"));
    ASSERT_GE(sound.size(), static_cast<size_t>(1.45 * kRate));
    for (const double seconds : {0.2, 0.7, 1.2})
        EXPECT_GT(toneLevel(&sound[static_cast<size_t>(seconds * kRate)], kRate / 10, 440), 0.08)
            << "at " << seconds << " s";

    // --no-audio, a GIF and decks without sound: no sound track at all.
    ASSERT_TRUE(clip("mute.mp4", 0.5, 0, ""));
    const struct {
        std::vector<std::string> args;
        const char* video;
    } silent[] = {
        {{"--from", path("short.mp4"), "--no-audio"}, "none.mp4"},
        {{"--from", path("short.mp4")}, "none.gif"},
        {{"--from", path("mute.mp4")}, "mute_move.webm"},
    };
    for (const auto& test : silent) {
        SCOPED_TRACE(test.video);
        std::vector<std::string> args = test.args;
        args.insert(args.end(), {"--frames", "4", "--video", path(test.video)});
        run = render(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string streams = streamsOf(path(test.video));
        EXPECT_EQ(streams.find("audio"), std::string::npos) << streams;
        EXPECT_NE(streams.find("video"), std::string::npos) << streams;
    }
}

TEST_F(AudioTest, AMovesTimeIsGivenInSecondsOrBeatsAndTheSoundLastsAsLong) {
    ASSERT_TRUE(clip("tone.mp4", 3.0, 440, "aac"));
    // At 10 frames a second, a rest of none: --duration 0.8 is 8 frames a
    // leg, 2 beats at 120 bpm 10 frames, and two legs share their turn.
    const struct {
        std::vector<std::string> time;
        const char* path;
        double seconds;
    } cases[] = {
        {{"--duration", "0.8"}, "0,1", 0.8},
        {{"--bpm", "120", "--beats", "2"}, "0,1", 1.0},
        {{"--bpm", "150", "--beats", "4"}, "0,1,0", 1.6 * 2 - 0.1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.time[0] + " " + test.time[1]);
        std::vector<std::string> args = {"--from",  path("tone.mp4"), "--path",
                                         test.path, "--video",        path("timed.mp4")};
        args.insert(args.end(), test.time.begin(), test.time.end());
        const mixhosttest::CliRun run = render(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string streams = streamsOf(path("timed.mp4"));
        // "h264,video,0.800000": the video's length, then the sound's.
        double video = 0.0, sound = 0.0;
        for (size_t at = 0; at < streams.size();) {
            const size_t end = streams.find('\n', at);
            const std::string line = streams.substr(at, end - at);
            const double length = std::atof(line.substr(line.rfind(',') + 1).c_str());
            (line.find(",video,") != std::string::npos ? video : sound) = length;
            at = end == std::string::npos ? streams.size() : end + 1;
        }
        EXPECT_NEAR(video, test.seconds, 1e-3) << streams;
        EXPECT_NEAR(sound, test.seconds, 0.03) << streams;
    }
    // --frames and a time are one choice; --beats needs --bpm.
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"--frames", "8", "--duration", "1"},
          std::vector<std::string>{"--beats", "4"}}) {
        const mixhosttest::CliRun run = render(wrong);
        EXPECT_EQ(run.status, 2) << run.err;
    }
}

} // namespace

namespace {

TEST_F(AudioTest, CompressedSoundHasNoGapAtItsStartOrItsLoops) {
    // A 0.4 s tone in each codec, looped five times at rest on deck 1. The
    // encoders' priming (AAC, MP3 in MP4, Opus, Vorbis) and padding must
    // neither sound as silence nor misplace the seam; a sine at 44.1 kHz
    // also goes through the resampler. Only its last encoder frame (the
    // video's own padding) may be quiet.
    const struct {
        const char* file;
        const char* codec;
        const char* video;
    } cases[] = {
        {"tone_aac.mp4", "aac", "libx264"},          {"tone_mp3.mp4", "libmp3lame", "libx264"},
        {"tone_opus.webm", "libopus", "libvpx-vp9"}, {"tone_opus.mkv", "libopus", "libx264"},
        {"tone_vorbis.mkv", "libvorbis", "libx264"}, {"tone_pcm.mkv", "pcm_s16le", "libx264"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.file);
        ASSERT_TRUE(make(std::string("ffmpeg -y -f lavfi -i testsrc2=s=32x32:r=10:d=0.4 -f lavfi "
                                     "-i sine=f=440:d=0.4:r=44100 -c:a ") +
                         test.codec + " -c:v " + test.video + " -pix_fmt yuv420p -shortest " +
                         test.file));
        const mixhosttest::CliRun run = render({"--from", path(test.file), "--path", "0,0",
                                                "--frames", "20", "--video", path("loops.mp4")});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<float> sound = soundOf(path("loops.mp4"));
        ASSERT_GE(sound.size(), static_cast<size_t>(1.95 * kRate));
        size_t at = 0;
        const size_t quiet = longestQuiet(sound, 0, static_cast<size_t>(1.95 * kRate), at);
        EXPECT_LE(quiet, static_cast<size_t>(kRate / 500))
            << quiet << " quiet samples at " << static_cast<double>(at) / kRate << " s";
    }
}

} // namespace

namespace {

TEST_F(AudioTest, TheAudioCurveShapesTheCrossfadeAsFfmpegsFadeOfTheSameName) {
    // Deck 1 at 440 Hz, deck 2 at 1000 Hz, the crossfader from 0 to 1 over
    // 20 frames at 10 a second: in frame k it glides to k / 19. ffmpeg's
    // afade over 0.1 s to 2 s, out on the first tone and in on the second,
    // reaches the same gains at the same moments.
    ASSERT_TRUE(clip("low.mp4", 3.0, 440, "aac"));
    ASSERT_TRUE(clip("high.mkv", 3.0, 1000, "libopus"));
    const struct {
        const char* ours;
        const char* ffmpeg;
    } curves[] = {
        {"linear", "tri"}, {"smooth", "hsin"}, {"square", "qua"}, {"equal-power", "qsin"}};
    for (const auto& curve : curves) {
        SCOPED_TRACE(curve.ours);
        const mixhosttest::CliRun run =
            render({"--from", path("low.mp4"), "--to", path("high.mkv"), "--frames", "20",
                    "--audio-curve", curve.ours, "--video", path("curve.mp4")});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<float> sound = soundOf(path("curve.mp4"));
        const std::string fade = std::string(":st=0.1:d=1.9:curve=") + curve.ffmpeg;
        ASSERT_TRUE(make("ffmpeg -y -i low.mp4 -af afade=t=out" + fade + " -t 2 out.wav"));
        ASSERT_TRUE(make("ffmpeg -y -i high.mkv -af afade=t=in" + fade + " -t 2 in.wav"));
        const std::vector<float> out = soundOf(path("out.wav"));
        const std::vector<float> in = soundOf(path("in.wav"));
        ASSERT_GE(sound.size(), static_cast<size_t>(1.95 * kRate));
        ASSERT_GE(std::min(out.size(), in.size()), static_cast<size_t>(1.95 * kRate));
        for (int w = 0; w < 9; ++w) {
            const size_t at = static_cast<size_t>((0.1 + w * 0.2) * kRate);
            const size_t length = kRate / 20;
            EXPECT_NEAR(toneLevel(&sound[at], length, 440), toneLevel(&out[at], length, 440), 0.008)
                << "at " << static_cast<double>(at) / kRate << " s";
            EXPECT_NEAR(toneLevel(&sound[at], length, 1000), toneLevel(&in[at], length, 1000),
                        0.008)
                << "at " << static_cast<double>(at) / kRate << " s";
        }
    }
    const mixhosttest::CliRun wrong = render({"--audio-curve", "wobble"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("no audio curve 'wobble'"), std::string::npos) << wrong.err;
}

} // namespace
