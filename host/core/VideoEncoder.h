// Encodes frames into a video file in the process, with FFmpeg's libraries:
// H.264 in MP4, MOV or MKV, VP9 in WebM, and GIF with a palette made for the
// whole clip (libavfilter's palettegen and paletteuse).
#pragma once

#include <memory>
#include <string>

namespace mixhost {

struct VideoSettings {
    int fps = 30;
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
    // Creates the file for frames of width x height. False and a message
    // when the kind is not supported, the encoder is missing or the file
    // cannot be created (a missing folder, no permission).
    bool open(const std::string& path, int width, int height, const VideoSettings& settings,
              std::string& error);
    // One RGBA frame of the size given to open; `bottomUp` when its first
    // row is the picture's bottom row (as OpenGL reads it back). Alpha is
    // dropped. False and a message once anything failed, including a write.
    bool write(const unsigned char* rgba, bool bottomUp, std::string& error);
    // Flushes the encoder and closes the file; false and a message when
    // anything failed on the way, in which case the file is removed.
    bool finish(std::string& error);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace mixhost
