// Encodes frames into a video file in the process, with FFmpeg's libraries:
// H.264 in MP4, MOV or MKV, VP9 in WebM (their colour tagged in the stream), and GIF with a palette
// made for the whole clip (libavfilter's palettegen and paletteuse).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "core/Image.h"
#include "decode/FrameRate.h"

struct SwsContext;

namespace mixhost {

// Converts RGBA frames into planar 4:2:0 YUV of even sides (the odd last
// column or row repeated), as an H.264 or VP9 encoder takes them: the Y plane,
// then U, then V, each row packed; limited range, with BT.709's matrix at HD
// sizes and BT.601's below. One converter a thread; several convert
// different frames at once.
class YuvConverter {
public:
    YuvConverter(int width, int height);
    ~YuvConverter();
    YuvConverter(const YuvConverter&) = delete;
    YuvConverter& operator=(const YuvConverter&) = delete;

    static int evenSide(int side) { return (side + 1) & ~1; }
    // Whether frames of width x height are HD (1280 wide or 720 high and
    // up), written with BT.709's colour rather than BT.601's.
    static bool isHd(int width, int height);
    // Bytes of one converted frame of width x height.
    static size_t size(int width, int height);
    // `rows` are width x height; `yuv` holds size(). False when the
    // converter could not be made.
    bool convert(const PixelRows& rows, unsigned char* yuv);

private:
    int width_;
    int height_;
    SwsContext* scaler_ = nullptr;
};

struct VideoSettings {
    FrameRate fps;
    // A sound track (AAC in MP4, MOV and MKV, Opus in WebM; a GIF has none)
    // of stereo float frames at this rate, given with writeAudio(); 0: none.
    int audioRate = 0;
    // A GIF is scaled to this width (aspect kept); 0 keeps the frames' width.
    int gifWidth = 0;
    // The video's codec: "h264", "hevc", "vp9", "av1" or "prores"; empty:
    // H.264 in MP4, MOV and MKV, VP9 in WebM.
    std::string codec;
    // The codec's constant rate factor (quality; lower is better and
    // larger); negative: the encoder's own default (x264's 23).
    double crf = -1.0;
    // The encoder's speed preset (x264's and x265's "ultrafast" to
    // "placebo", VP9's "realtime", "good" or "best", SVT-AV1's 0 to 13,
    // ProRes's profile "proxy" to "4444xq"); empty: its default.
    std::string preset;
    // An FFmpeg pixel format name ("yuv420p", "yuv444p", "yuv420p10le");
    // empty: yuv420p (ProRes: yuv422p10le).
    std::string pixelFormat;
    // The sound track's bits a second; 0: 160 kb/s.
    int audioBitrate = 0;
};

// The codec names VideoSettings::codec takes.
const char* const kVideoCodecs = "h264, hevc, vp9, av1 or prores";

class VideoEncoder {
public:
    VideoEncoder();
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // Whether the file name ends in a kind this encoder makes.
    static bool supported(const std::string& path);
    // Whether a file of that kind carries a sound track (not a GIF).
    static bool carriesAudio(const std::string& path);
    // Creates the file for frames of width x height. False and a message
    // when the kind is not supported, the encoder is missing or the file
    // cannot be created (a missing folder, no permission).
    bool open(const std::string& path, int width, int height, const VideoSettings& settings,
              std::string& error);
    // One RGBA frame of the size given to open. Alpha is dropped. False
    // and a message once anything failed, including a write.
    bool write(const PixelRows& rows, std::string& error);
    // Whether this encoder takes frames converted by a YuvConverter of the
    // size given to open (8-bit 4:2:0, not GIF), so that the conversion can
    // run on other threads than the encoding.
    bool takesYuv() const;
    // One frame from a YuvConverter, as write() would have converted it.
    bool writeYuv(const unsigned char* yuv, std::string& error);
    // Whether the file gets the sound track asked for in the settings.
    bool hasAudio() const;
    // `frames` stereo frames (2 floats each, -1 to 1) of the sound track, in
    // order; any thread, beside the frames' own. False and a message once
    // anything failed.
    bool writeAudio(const float* samples, int frames, std::string& error);
    // Flushes the encoders and closes the file; false and a message when
    // anything failed on the way, in which case the file is removed.
    bool finish(std::string& error);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace mixhost
