// Encodes frames into a video file in the process, with FFmpeg's libraries:
// H.264 in MP4, MOV or MKV, VP9 in WebM (their colour tagged in the stream), and GIF with a palette
// made for the whole clip (libavfilter's palettegen and paletteuse).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "core/Image.h"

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
    int fps = 30;
    // A sound track (AAC in MP4, MOV and MKV, Opus in WebM; a GIF has none)
    // of stereo float frames at this rate, given with writeAudio(); 0: none.
    int audioRate = 0;
    // A GIF is scaled to this width (aspect kept); 0 keeps the frames' width.
    int gifWidth = 0;
};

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
    // size given to open (H.264 and VP9; not GIF), so that the conversion
    // can run on other threads than the encoding.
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
