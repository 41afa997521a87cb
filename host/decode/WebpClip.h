// Animated WebP, which FFmpeg's libraries here read only as still pictures:
// decoded whole with libwebp's animation decoder, each frame composed onto
// the canvas as a player shows it, with its start time.
#pragma once

#include <string>
#include <vector>

namespace mixhost {

struct WebpClip {
    int width = 0;
    int height = 0;
    std::vector<std::vector<unsigned char>> frames; // RGBA, top row first
    std::vector<double> starts;                     // each frame's start, seconds
    double duration = 0.0;
};

// Whether `path` is an animated WebP: a RIFF "WEBP" file whose extended
// header ("VP8X") has its animation flag set. False for anything but a
// regular file.
bool isAnimatedWebp(const std::string& path);
// Decodes every frame of the animated WebP at `path`; false and a message
// when it cannot be read or its frames would take more than `maxBytes`.
bool decodeWebpClip(const std::string& path, WebpClip& clip, std::string& error,
                    size_t maxBytes = size_t(1) << 30);

} // namespace mixhost
