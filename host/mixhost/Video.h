// Pipes rendered frames to ffmpeg, which encodes them as .mp4 or .gif.
#pragma once

#include <cstdio>
#include <string>

#include "Image.h"

namespace mixhost {

class VideoWriter {
public:
    VideoWriter() = default;
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // Whether `path` ends in a kind ffmpeg is asked to make here.
    static bool supported(const std::string& path);
    // Starts ffmpeg (found on PATH) for frames of width x height.
    bool open(const std::string& ffmpeg, const std::string& path, int width, int height, int fps,
              std::string& error);
    bool write(const Image& frame);
    // Waits for ffmpeg; false and a message when it did not succeed.
    bool finish(std::string& error);

private:
    FILE* pipe_ = nullptr;
    bool failed_ = false;
};

} // namespace mixhost
