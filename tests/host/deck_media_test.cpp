// Decks as a player shows them: small files made here with the ffmpeg
// program (display rotation tags, EXIF orientations, anamorphic pixels, SD
// widths that are not a multiple of 8, colour tags, transparency) opened as
// decks and compared with the frame ffmpeg itself shows of the same file,
// fitted to the same rectangle.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "decode/DeckSource.h"
#include "picture/ImageMetrics.h"
#include "MixhostRun.h"
#include "TempDir.h"
#include "TestClip.h"
#include "encode/VideoEncoder.h"

namespace {

// Runs a shell command in `folder`; true when it exits 0.
bool run(const std::string& folder, const std::string& command) {
    const std::string line = "cd '" + folder + "' && " + command + " >/dev/null 2>&1";
    return std::system(line.c_str()) == 0;
}

// ffmpeg's scaler with the settings the decks use (bicubic), so that the
// comparison tells how a picture is turned, shaped and coloured rather than
// how two scaling kernels differ on a tiny sharp test pattern.
const std::string kScaleFlags = "flags=bicubic";
// A filter that only converts.
const std::string kAsIs = "scale=" + kScaleFlags;

// The frame ffmpeg shows of `file` at `seconds` through `filter` (which ends
// in a scale with kScaleFlags), as RGBA of width x height.
mixhost::Image ffmpegFrame(const std::string& file, const std::string& filter, int width,
                           int height, double seconds = 0.0) {
    mixhost::Image image;
    const std::string command = "ffmpeg -v error -ss " + std::to_string(seconds) + " -i '" + file +
                                "' -vf '" + filter + ",format=rgba" +
                                "' -frames:v 1 -f rawvideo -pix_fmt rgba - 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return image;
    std::vector<unsigned char> bytes(static_cast<size_t>(width) * height * 4);
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), pipe);
    pclose(pipe);
    if (got == bytes.size()) {
        image.width = width;
        image.height = height;
        image.rgba = std::move(bytes);
    }
    return image;
}

// "scale=W:H,pad=PW:PH:X:Y": the picture scaled to w x h, centred on black
// in a deck of deckW x deckH, as a contained deck shows it.
std::string scaleAndPad(int w, int h, int deckW, int deckH) {
    return "scale=" + std::to_string(w) + ":" + std::to_string(h) + ":" + kScaleFlags +
           ",format=rgba,pad=" + std::to_string(deckW) + ":" + std::to_string(deckH) + ":" +
           std::to_string((deckW - w) / 2) + ":" + std::to_string((deckH - h) / 2) + ":black";
}

// A JPEG of `source` with an EXIF block holding only Orientation `value`,
// put right after the start-of-image marker.
bool writeWithOrientation(const std::string& source, const std::string& target, int value) {
    FILE* in = std::fopen(source.c_str(), "rb");
    if (in == nullptr)
        return false;
    std::vector<unsigned char> jpeg;
    for (int c; (c = std::fgetc(in)) != EOF;)
        jpeg.push_back(static_cast<unsigned char>(c));
    std::fclose(in);
    // "Exif\0\0", then a little-endian TIFF header and one IFD of one entry:
    // tag 0x0112 (Orientation), type SHORT, count 1, the value.
    const unsigned char exif[] = {'E', 'x',  'i',  'f', 0,
                                  0,   'I',  'I',  42,  0,
                                  8,   0,    0,    0,   1,
                                  0,   0x12, 0x01, 3,   0,
                                  1,   0,    0,    0,   static_cast<unsigned char>(value),
                                  0,   0,    0,    0,   0,
                                  0,   0};
    const size_t length = sizeof exif + 2;
    std::vector<unsigned char> segment = {0xFF, 0xE1, static_cast<unsigned char>(length >> 8),
                                          static_cast<unsigned char>(length & 0xFF)};
    segment.insert(segment.end(), exif, exif + sizeof exif);
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    FILE* out = std::fopen(target.c_str(), "wb");
    if (out == nullptr)
        return false;
    const bool ok = std::fwrite(jpeg.data(), 1, jpeg.size(), out) == jpeg.size();
    return std::fclose(out) == 0 && ok;
}

class DeckMediaTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return dir_.path() + "/" + name; }
    bool make(const std::string& command) { return run(dir_.path(), command); }

    // Opens `file` as a deck of width x height and compares it with
    // ffmpeg's frame through `filter`; the PSNR in dB.
    double compare(const std::string& file, int width, int height, mixhost::Fit fit,
                   const std::string& filter) {
        mixhost::DeckSource source;
        std::string error;
        EXPECT_TRUE(source.open(path(file), width, height, fit, error)) << error;
        const mixhost::Image reference = ffmpegFrame(path(file), filter, width, height);
        EXPECT_FALSE(reference.empty()) << "ffmpeg showed nothing of " << file;
        if (reference.empty() || source.picture().empty())
            return 0.0;
        for (size_t i = 3; i < source.picture().rgba.size(); i += 4)
            if (source.picture().rgba[i] != 255) {
                ADD_FAILURE() << file << ": the deck is not opaque";
                break;
            }
        return mixhost::psnr(source.picture(), reference);
    }

    gltest::TempDir dir_;
};

// What ffmpeg shows is matched within this; a sideways, mirrored, squeezed
// or wrongly coloured deck, or a stripe of garbage, is far below it.
constexpr double kSameDb = 33.0;

TEST_F(DeckMediaTest, TurnedClipsAndPicturesShowAsFfmpegShowsThem) {
    // A stored 64x36 clip with a display rotation tag; ffmpeg turns it.
    ASSERT_TRUE(make("ffmpeg -y -f lavfi -i testsrc2=s=64x36:d=0.3:r=10 -c:v libx264 "
                     "-pix_fmt yuv444p plain.mp4"));
    for (const int rotation : {90, 180, 270}) {
        SCOPED_TRACE(rotation);
        const std::string file = "rotate" + std::to_string(rotation) + ".mp4";
        ASSERT_TRUE(make("ffmpeg -y -i plain.mp4 -c copy -metadata:s:v:0 rotate=" +
                         std::to_string(rotation) + " " + file));
        const bool upright = rotation == 90 || rotation == 270;
        const int w = upright ? 36 : 64;
        const int h = upright ? 64 : 36;
        EXPECT_GT(compare(file, w, h, mixhost::Fit::Stretch, kAsIs), kSameDb);
        // Fitted on its shown shape: a portrait clip contained in a
        // landscape deck is a narrow upright picture between bars.
        if (upright) {
            EXPECT_GT(compare(file, 64, 36, mixhost::Fit::Contain, scaleAndPad(20, 36, 64, 36)),
                      kSameDb);
        }
    }

    // EXIF orientations of a 64x32 JPEG, against ffmpeg's own turn of the
    // untagged picture.
    ASSERT_TRUE(make("ffmpeg -y -f lavfi -i testsrc2=s=64x32 -frames:v 1 -q:v 2 plain.jpg"));
    const struct {
        int orientation;
        const char* turn;
    } exif[] = {{2, "hflip"},       {3, "hflip,vflip"}, {4, "vflip"},       {5, "transpose=0"},
                {6, "transpose=1"}, {7, "transpose=3"}, {8, "transpose=2"}, {1, "null"}};
    for (const auto& test : exif) {
        SCOPED_TRACE(test.orientation);
        const std::string file = "exif" + std::to_string(test.orientation) + ".jpg";
        ASSERT_TRUE(writeWithOrientation(path("plain.jpg"), path(file), test.orientation));
        const bool upright = test.orientation >= 5;
        const int w = upright ? 32 : 64;
        const int h = upright ? 64 : 32;
        // ffmpeg of the plain picture, turned by the filter alone.
        mixhost::DeckSource source;
        std::string error;
        ASSERT_TRUE(source.open(path(file), w, h, mixhost::Fit::Stretch, error)) << error;
        const mixhost::Image reference =
            ffmpegFrame(path("plain.jpg"), std::string(test.turn) + "," + kAsIs, w, h);
        ASSERT_FALSE(reference.empty());
        EXPECT_GT(mixhost::psnr(source.picture(), reference), kSameDb);
    }
}

TEST_F(DeckMediaTest, PixelAspectAndOddWidthsFitExactlyTheirRectangle) {
    // Anamorphic 90x72 with pixels 64:45 wide: shown 128x72 (16:9), so a
    // contained 64x48 deck shows a 64x36 picture between bars of 6 rows.
    ASSERT_TRUE(make("ffmpeg -y -f lavfi -i testsrc2=s=90x72:d=0.2:r=10 -vf setsar=64/45 "
                     "-c:v libx264 -pix_fmt yuv420p anamorphic.mp4"));
    EXPECT_GT(compare("anamorphic.mp4", 64, 48, mixhost::Fit::Contain, scaleAndPad(64, 36, 64, 48)),
              kSameDb);
    // Cover on a 4:3 deck keeps the middle three quarters of the 16:9
    // picture: 96 of its 128 shown columns, 68 of the 90 stored ones (an
    // unheeded aspect would keep all 90).
    EXPECT_GT(compare("anamorphic.mp4", 48, 36, mixhost::Fit::Cover,
                      "crop=68:72:11:0:exact=1,scale=48:36:" + kScaleFlags),
              kSameDb);

    // 4:2:0 pictures contained at widths that are not a multiple of 8: the
    // picture is exactly its rectangle and the bars stay black.
    const struct {
        int width, height, deckW, deckH, pictureW, pictureH;
    } sd[] = {{720, 480, 640, 360, 540, 360}, {90, 60, 80, 45, 68, 45}, {74, 64, 64, 40, 46, 40}};
    for (const auto& test : sd) {
        const std::string size = std::to_string(test.width) + "x" + std::to_string(test.height);
        SCOPED_TRACE(size);
        const std::string file = "sd" + size + ".mp4";
        ASSERT_TRUE(make("ffmpeg -y -f lavfi -i testsrc2=s=" + size +
                         ":d=0.1:r=10 -c:v libx264 -pix_fmt yuv420p " + file));
        EXPECT_GT(compare(file, test.deckW, test.deckH, mixhost::Fit::Contain,
                          scaleAndPad(test.pictureW, test.pictureH, test.deckW, test.deckH)),
                  kSameDb);
        mixhost::DeckSource source;
        std::string error;
        ASSERT_TRUE(source.open(path(file), test.deckW, test.deckH, mixhost::Fit::Contain, error));
        const int barX = (test.deckW - test.pictureW) / 2;
        for (int y = 0; y < test.deckH; ++y)
            for (int x = barX + test.pictureW; x < test.deckW; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(source.picture().pixel(x, y)[c], 0)
                        << "right bar at " << x << "," << y;
    }
}

TEST_F(DeckMediaTest, ColourTagsAreHonoured) {
    // Red, green and blue stripes in BT.709 limited range, BT.601 full range
    // and BT.2020, each tagged: ffmpeg reads each with its tags.
    const struct {
        const char* name;
        const char* matrix;
        const char* range;
        const char* tags;
    } cases[] = {
        {"bt709.mp4", "bt709", "tv", "-colorspace bt709 -color_primaries bt709 -color_trc bt709"},
        {"full601.mp4", "bt601", "pc", "-colorspace smpte170m -color_range pc"},
        {"bt2020.mkv", "bt2020", "tv", "-colorspace bt2020nc -color_primaries bt2020"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_TRUE(make(std::string("ffmpeg -y -f lavfi -i rgbtestsrc=s=64x36:d=0.1:r=10 -vf "
                                     "scale=out_color_matrix=") +
                         test.matrix + ":out_range=" + test.range +
                         ",format=yuv444p -c:v libx264 " + test.tags + " " + test.name));
        // Pure red, green and blue stripes: read with the wrong matrix or
        // range, the primaries lose 10 to 30 levels.
        mixhost::DeckSource source;
        std::string error;
        ASSERT_TRUE(source.open(path(test.name), 64, 36, mixhost::Fit::Stretch, error)) << error;
        const mixhost::Image reference = ffmpegFrame(path(test.name), kAsIs, 64, 36);
        ASSERT_FALSE(reference.empty());
        EXPECT_EQ(mixhost::differingPixels(source.picture(), reference, 6), 0u);
    }
}

TEST_F(DeckMediaTest, TransparencyIsFlattenedOntoBlack) {
    // A teal picture whose alpha falls from 255 on the left to 0 on the
    // right, as a PNG and as a clip of PNG frames in a MOV.
    ASSERT_TRUE(make("ffmpeg -y -f lavfi -i color=c=0x20c0a0:s=48x32 -vf "
                     "\"format=rgba,geq=r=32:g=192:b=160:a='255-X*255/47'\" -frames:v 1 "
                     "glow.png"));
    ASSERT_TRUE(make("ffmpeg -y -f lavfi -i color=c=0x20c0a0:s=48x32:d=0.2:r=10 -vf "
                     "\"format=rgba,geq=r=32:g=192:b=160:a='255-X*255/47'\" -c:v png "
                     "glow.mov"));
    for (const char* file : {"glow.png", "glow.mov"}) {
        SCOPED_TRACE(file);
        // ffmpeg's picture over black.
        const std::string overBlack =
            "color=black:s=48x32[b];[b][0]overlay=format=auto:shortest=1,format=rgba";
        mixhost::Image reference;
        {
            const std::string command = "ffmpeg -v error -i '" + path(file) +
                                        "' -filter_complex '" + overBlack +
                                        "' -frames:v 1 -f rawvideo -pix_fmt rgba - 2>/dev/null";
            FILE* pipe = popen(command.c_str(), "r");
            ASSERT_NE(pipe, nullptr);
            reference.width = 48;
            reference.height = 32;
            reference.rgba.resize(48 * 32 * 4);
            EXPECT_EQ(std::fread(reference.rgba.data(), 1, reference.rgba.size(), pipe),
                      reference.rgba.size());
            pclose(pipe);
        }
        mixhost::DeckSource source;
        std::string error;
        ASSERT_TRUE(source.open(path(file), 48, 32, mixhost::Fit::Stretch, error)) << error;
        EXPECT_GT(mixhost::psnr(source.picture(), reference), kSameDb);
        // The right edge, transparent in the file, is black and opaque.
        const unsigned char* edge = source.picture().pixel(47, 16);
        EXPECT_LE(edge[0] + edge[1] + edge[2], 6);
        EXPECT_EQ(edge[3], 255);
    }
}

TEST_F(DeckMediaTest, WrittenVideoStatesItsColourAndShowsPrimariesAsTheyAre) {
    // Left half pure red, right half pure green, encoded at HD and SD sizes.
    const struct {
        int width, height;
        const char* tags; // what ffprobe shows
    } cases[] = {
        {1920, 1080,
         "color_range=tv\ncolor_space=bt709\ncolor_transfer=bt709\ncolor_primaries=bt709"},
        {320, 240,
         "color_range=tv\ncolor_space=smpte170m\ncolor_transfer=smpte170m\ncolor_primaries="
         "smpte170m"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.width);
        std::vector<unsigned char> rgba(static_cast<size_t>(test.width) * test.height * 4, 0);
        for (int y = 0; y < test.height; ++y)
            for (int x = 0; x < test.width; ++x) {
                unsigned char* p = &rgba[(static_cast<size_t>(y) * test.width + x) * 4];
                p[x < test.width / 2 ? 0 : 1] = 255;
                p[3] = 255;
            }
        const std::string file = path("colour" + std::to_string(test.width) + ".mp4");
        mixhost::VideoEncoder encoder;
        std::string error;
        bool ok = encoder.open(file, test.width, test.height, mixhost::VideoSettings{}, error);
        for (int i = 0; ok && i < 2; ++i)
            ok = encoder.write(mixhost::PixelRows{rgba.data(), test.width, test.height}, error);
        ASSERT_TRUE(ok && encoder.finish(error)) << error;

        FILE* probe = popen(("ffprobe -v error -select_streams v -show_entries "
                             "stream=color_range,color_space,color_transfer,color_primaries "
                             "-of default=nw=1 '" +
                             file + "'")
                                .c_str(),
                            "r");
        ASSERT_NE(probe, nullptr);
        std::string shown;
        for (int c; (c = std::fgetc(probe)) != EOF;)
            shown += static_cast<char>(c);
        pclose(probe);
        EXPECT_EQ(shown, std::string(test.tags) + "\n");

        // Decoded with its tags, by ffmpeg and by a deck of a quarter of the
        // size: red and green. (Far smaller decks lose a few levels of a
        // primary in swscale's fast bicubic path, ffmpeg's too.)
        const int w = test.width / 4;
        const int h = test.height / 4;
        mixhost::DeckSource source;
        ASSERT_TRUE(source.open(file, w, h, mixhost::Fit::Stretch, error)) << error;
        const mixhost::Image reference = ffmpegFrame(
            file, "scale=" + std::to_string(w) + ":" + std::to_string(h) + ":" + kScaleFlags, w, h);
        ASSERT_FALSE(reference.empty());
        for (const mixhost::Image* picture : {&source.picture(), &reference})
            for (const int x : {w / 4, w * 3 / 4}) {
                const unsigned char* p = picture->pixel(x, h / 2);
                const int red = x < w / 2 ? 255 : 0;
                const int green = x < w / 2 ? 0 : 255;
                EXPECT_NEAR(p[0], red, 4) << "at x " << x;
                EXPECT_NEAR(p[1], green, 4) << "at x " << x;
                EXPECT_NEAR(p[2], 0, 4) << "at x " << x;
            }
    }
}

// How combed a picture is: the mean distance, over the green channel, of
// each row from the mean of the rows above and below it. Two fields of a
// moving picture woven together make every other row jump.
double combing(const mixhost::Image& picture) {
    double sum = 0.0;
    for (int y = 1; y + 1 < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            sum += std::fabs(2.0 * picture.pixel(x, y)[1] - picture.pixel(x, y - 1)[1] -
                             picture.pixel(x, y + 1)[1]);
    return sum / (static_cast<double>(picture.width) * (picture.height - 2));
}

TEST_F(DeckMediaTest, InterlacedVideoIsDeinterlacedAsBwdifDoesAndProgressiveIsLeftAlone) {
    // A white bar moving across grey at 50 frames a second, woven into 25
    // interlaced frames (top field first), and the same bar as progressive
    // frames at 25 a second.
    const auto bar = [](int rate) {
        const std::string r = std::to_string(rate);
        return "-f lavfi -i \"color=c=gray:s=320x240:r=" + r +
               ":d=1[b];color=c=white:s=60x160:r=" + r +
               ":d=1[w];[b][w]overlay=x='20+t*200':y=40\" ";
    };
    ASSERT_TRUE(make("ffmpeg -y " + bar(50) +
                     "-vf tinterlace=mode=interleave_top,setfield=tff -flags +ildct+ilme -top 1 "
                     "-c:v mpeg2video -b:v 4M interlaced.mpg"));
    ASSERT_TRUE(make("ffmpeg -y " + bar(25) + "-c:v mpeg2video -b:v 4M progressive.mpg"));
    const std::string frame13 = "select=eq(n\\,13),scale=320:240:" + kScaleFlags;
    for (const char* file : {"interlaced.mpg", "progressive.mpg"}) {
        SCOPED_TRACE(file);
        const bool interlaced = file[0] == 'i';
        mixhost::DeckSource source;
        std::string error;
        ASSERT_TRUE(source.open(path(file), 320, 240, mixhost::Fit::Cover, error)) << error;
        // Frame 13, moving: its two fields differ.
        ASSERT_TRUE(source.seek(0.52, error)) << error;
        const mixhost::Image woven = ffmpegFrame(path(file), frame13, 320, 240);
        const mixhost::Image bwdif =
            ffmpegFrame(path(file), "bwdif=mode=send_frame," + frame13, 320, 240);
        ASSERT_FALSE(woven.empty());
        ASSERT_FALSE(bwdif.empty());
        const mixhost::Image& expected = interlaced ? bwdif : woven;
        EXPECT_GT(mixhost::psnr(source.picture(), expected), 40.0);
        EXPECT_LE(combing(source.picture()), combing(expected) * 1.05 + 0.1);
        if (interlaced) {
            EXPECT_GT(combing(woven), 2.0 * combing(bwdif)) << "the clip is not combed";
        }
        // Played on through its loops (the program stream gives its last
        // frame no time), each frame at its time.
        const double length = source.duration();
        ASSERT_GT(length, 0.9);
        for (int i = 0; i < 75; ++i) {
            const double t = i * 0.04;
            ASSERT_TRUE(source.seek(t, error)) << error;
            // Apart on the loop's circle: the end is the next loop's start.
            const double apart = std::fabs(source.frameTime() - std::fmod(t + 1e-6, length));
            EXPECT_LT(std::min(apart, length - apart), 0.041) << "at " << t;
        }
    }
}

// The byte offset and size of video packet `index` of `file`, as ffprobe
// shows them; false when it cannot tell.
bool packetAt(const std::string& file, int index, long& offset, long& size) {
    FILE* probe = popen(("ffprobe -v error -select_streams v -show_entries packet=pos,size "
                         "-of csv=p=0 '" +
                         file + "'")
                            .c_str(),
                        "r");
    if (probe == nullptr)
        return false;
    bool found = false;
    for (int i = 0; !found && std::fscanf(probe, "%ld,%ld", &size, &offset) == 2; ++i)
        found = i == index;
    pclose(probe);
    return found;
}

TEST_F(DeckMediaTest, DamagedFramesAreSkippedAndTheDeckHoldsItsLastGoodFrame) {
    // 20 frames at 10 a second; packet 5 (frame 4) overwritten with noise.
    ASSERT_TRUE(make("ffmpeg -y -f lavfi -i testsrc2=s=64x48:d=2:r=10 -c:v libx264 -g 5 "
                     "-pix_fmt yuv420p damaged.mp4"));
    long offset = 0, size = 0;
    ASSERT_TRUE(packetAt(path("damaged.mp4"), 5, offset, size));
    {
        std::fstream file(path("damaged.mp4"), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(offset + 4);
        for (long i = 4; i < size; ++i)
            file.put(static_cast<char>(i * 37));
        ASSERT_TRUE(file.good());
    }
    mixhost::DeckSource source;
    std::string error;
    ASSERT_TRUE(source.open(path("damaged.mp4"), 32, 24, mixhost::Fit::Cover, error)) << error;
    // Through the clip twice: every time shows a frame at or before it, and
    // the frames after the damage come back.
    double latest = -1.0;
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(source.seek(i * 0.1, error)) << "at frame " << i << ": " << error;
        const double wanted = (i % 20) * 0.1;
        EXPECT_LE(source.frameTime(), wanted + 1e-6);
        if (i % 20 == 19) {
            EXPECT_NEAR(source.frameTime(), 1.9, 1e-6);
        }
        latest = source.frameTime();
    }
    EXPECT_NEAR(latest, 1.9, 1e-6);
    EXPECT_GE(source.damagedFrames(), 2) << "two passes over at least one lost frame";
    // Before the damage and after it, the deck shows what ffmpeg shows of
    // the same moment.
    for (const double seconds : {0.2, 1.2}) {
        ASSERT_TRUE(source.seek(seconds, error)) << error;
        const mixhost::Image reference =
            ffmpegFrame(path("damaged.mp4"), "scale=32:24:" + kScaleFlags, 32, 24, seconds);
        ASSERT_FALSE(reference.empty());
        EXPECT_GT(mixhost::psnr(source.picture(), reference), kSameDb) << "at " << seconds << " s";
    }

    // The render goes on, says what it held and ends with status 0.
    const mixhosttest::CliRun run = mixhosttest::runCommand(
        mixhosttest::mixhostCommand({"render", "--from", path("damaged.mp4"), "--size", "32x24",
                                     "--frames", "20", "--fps", "10", "--rest", "0", "--path",
                                     "0,0", "--out", path("out"), "--seed", "1"},
                                    "exec"),
        dir_.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("deck 1: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("could not be decoded; the deck held its last good frame"),
              std::string::npos)
        << run.err;
}

TEST_F(DeckMediaTest, AVariableRateClipIsFollowedByItsTimesWithoutAFalseWarning) {
    // Ten frames 1/30 s apart, then ten 1/10 s apart, cleanly encoded: the
    // wide gaps are the clip's own, not lost frames.
    ASSERT_TRUE(make("ffmpeg -y -f lavfi -i testsrc2=s=64x48:r=30:d=0.67 -vf "
                     "\"setpts='if(lt(N,10),N/30,10/30+(N-10)/10)/TB'\" -fps_mode vfr "
                     "-c:v libx264 vfr.mkv"));
    // The frames' times as ffprobe reads them.
    std::vector<double> times;
    FILE* probe = popen(("ffprobe -v error -select_streams v -show_entries packet=pts_time "
                         "-of csv=p=0 '" +
                         path("vfr.mkv") + "'")
                            .c_str(),
                        "r");
    ASSERT_NE(probe, nullptr);
    for (double t = 0.0; std::fscanf(probe, "%lf", &t) == 1;)
        times.push_back(t);
    pclose(probe);
    std::sort(times.begin(), times.end());
    ASSERT_GE(times.size(), 20u);
    mixhost::DeckSource source;
    std::string error;
    ASSERT_TRUE(source.open(path("vfr.mkv"), 32, 24, mixhost::Fit::Cover, error)) << error;
    for (int i = 0; i < 60; ++i) {
        const double t = std::fmod(i * 0.05, source.duration());
        ASSERT_TRUE(source.seek(i * 0.05, error)) << error;
        // The frame shown is the last one starting at or before t.
        const double wanted =
            *(std::upper_bound(times.begin(), times.end(), t + times.front() + 1e-6) - 1) -
            times.front();
        EXPECT_NEAR(source.frameTime(), wanted, 1e-3) << "at " << i * 0.05 << " s";
    }
    EXPECT_EQ(source.damagedFrames(), 0);
}

TEST_F(DeckMediaTest, CleanClipsOfEveryShapeLoopOnTimeWithoutALostFrame) {
    // B-frames in an MPEG program stream, whose packets often carry no
    // time; HEVC's open GOPs, whose leading pictures a seek drops; MPEG-TS,
    // which seeks to no key frame; the program stream's seek also lands a
    // GOP late. Each played through twice, with jumps.
    const struct {
        const char* file;
        const char* codec;
    } clips[] = {
        {"bframes.mpg", "-c:v mpeg2video -bf 2 -g 12"},
        {"opengop.mkv", "-c:v libx265 -x265-params log-level=error:keyint=10:open-gop=1"},
        {"stream.ts", "-c:v libx264 -bf 3 -g 10"},
    };
    for (const auto& clip : clips) {
        SCOPED_TRACE(clip.file);
        ASSERT_TRUE(make(std::string("ffmpeg -y -f lavfi -i testsrc2=s=64x48:r=25:d=2 ") +
                         clip.codec + " " + clip.file));
        mixhost::DeckSource source;
        std::string error;
        ASSERT_TRUE(source.open(path(clip.file), 32, 24, mixhost::Fit::Cover, error)) << error;
        for (const double start : {0.0, 0.7})
            for (int i = 0; i < 100; ++i) {
                const double t = start + i * 0.04;
                ASSERT_TRUE(source.seek(t, error)) << "at " << t << " s: " << error;
                // The frame at that time, also after a seek back.
                EXPECT_NEAR(source.frameTime(), std::fmod(t + 1e-6, 2.0), 0.041) << "at " << t;
            }
        EXPECT_EQ(source.damagedFrames(), 0);
    }
}

TEST_F(DeckMediaTest, ACutClipLearnsItsTrueEndOnceAndLoopsThere) {
    // A WebM whose header says 2 s, cut after about its first 0.5 s.
    ASSERT_TRUE(make("ffmpeg -y -f lavfi -i testsrc2=s=64x48:d=2:r=10 -c:v libvpx-vp9 "
                     "-deadline realtime -g 5 whole.webm"));
    struct stat info {};
    ASSERT_EQ(stat(path("whole.webm").c_str(), &info), 0);
    ASSERT_TRUE(make("dd if=whole.webm of=cut.webm bs=" + std::to_string(info.st_size * 45 / 100) +
                     " count=1"));
    mixhost::DeckSource source;
    std::string error;
    ASSERT_TRUE(source.open(path("cut.webm"), 32, 24, mixhost::Fit::Cover, error)) << error;
    // WebM states no length for the picture itself: it is read from the
    // last packets there are, so the header's 2 s is not believed.
    const double measured = source.duration();
    EXPECT_LT(measured, 1.5);
    // Played on: past the cut the deck loops as an intact clip of its true
    // length would.
    std::vector<double> shown;
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(source.seek(i * 0.1, error)) << error;
        shown.push_back(source.frameTime());
    }
    const double end = source.duration();
    EXPECT_NEAR(end, measured, 0.11);
    ASSERT_GT(end, 0.15);
    ASSERT_LT(end, 1.5);
    for (int i = 0; i < 30; ++i) {
        const double inLoop = std::fmod(i * 0.1 + 1e-9, end);
        if (i * 0.1 > end + 0.05) {
            EXPECT_NEAR(shown[static_cast<size_t>(i)], std::floor(inLoop * 10.0) / 10.0, 1e-6)
                << "at " << i * 0.1 << " s, the true end " << end;
        }
    }
}

TEST_F(DeckMediaTest, AnAnimatedWebpPlaysAsAClipAndAStillOneShows) {
    // The tests' clip (each frame's colour tells its index), as a lossless
    // animated WebP at 10 frames a second.
    constexpr testclip::Clip kClip;
    ASSERT_TRUE(testclip::make(kClip, path("clip.gif")));
    ASSERT_TRUE(make("ffmpeg -y -i clip.gif -c:v libwebp_anim -lossless 1 -loop 0 anim.webp"));
    mixhost::DeckSource source;
    std::string error;
    ASSERT_TRUE(source.open(path("anim.webp"), 16, 16, mixhost::Fit::Cover, error)) << error;
    EXPECT_TRUE(source.isClip());
    EXPECT_NEAR(source.duration(), 1.2, 1e-6);
    // On frame starts, between them, past the end (looping) and backwards.
    const struct {
        double seconds;
        int index;
    } steps[] = {{0.0, 0}, {0.1, 1}, {0.25, 2}, {1.15, 11}, {1.2, 0}, {1.35, 1}, {0.5, 5}};
    for (const auto& step : steps) {
        ASSERT_TRUE(source.seek(step.seconds, error)) << error;
        EXPECT_EQ(testclip::indexOf(kClip, source.picture().pixel(8, 8), 1), step.index)
            << "at " << step.seconds << " s";
    }

    ASSERT_TRUE(make("ffmpeg -y -f lavfi -i testsrc2=s=32x32 -frames:v 1 still.webp"));
    EXPECT_GT(compare("still.webp", 32, 32, mixhost::Fit::Stretch, kAsIs), kSameDb);
}

TEST_F(DeckMediaTest, AFifoIsRefusedAtOnce) {
    // Without a writer, opening a FIFO would wait for ever.
    ASSERT_EQ(mkfifo(path("pipe.mp4").c_str(), 0600), 0);
    mixhost::DeckSource source;
    std::string error;
    EXPECT_FALSE(source.open(path("pipe.mp4"), 8, 8, mixhost::Fit::Cover, error));
    EXPECT_NE(error.find("it is a FIFO"), std::string::npos) << error;
    // The same through render, with status 2; the timeout only guards the
    // test run against a hang.
    const mixhosttest::CliRun run = mixhosttest::runCommand(
        mixhosttest::mixhostCommand({"render", "--from", path("pipe.mp4"), "--size", "16x16",
                                     "--frames", "2", "--out", path("out")},
                                    "exec timeout 60"),
        dir_.path());
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("it is a FIFO"), std::string::npos) << run.err;
}

} // namespace
