// Clips made by the tests themselves, whose frame i is one flat colour that
// tells i: red rises and green falls by `step` a frame, so a frame read back
// from a deck, a render or a window, even after lossy encoding, names the
// clip frame it came from.
#pragma once

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "encode/VideoEncoder.h"

namespace testclip {

struct Clip {
    int frames = 12;
    int fps = 10;
    int step = 20; // frames * step must stay below 230
    int side = 32;
};

// Frame `index` of the clip at width x height.
inline std::vector<unsigned char> frame(const Clip& clip, int index, int width, int height) {
    std::vector<unsigned char> rgba(static_cast<size_t>(width) * height * 4);
    for (size_t p = 0; p < rgba.size(); p += 4) {
        rgba[p] = static_cast<unsigned char>(clip.step * index + 10);
        rgba[p + 1] = static_cast<unsigned char>(240 - clip.step * index);
        rgba[p + 2] = 128;
        rgba[p + 3] = 255;
    }
    return rgba;
}

// The index a pixel's colour tells, or -1 when it tells none; `slack` is how
// far the readings of red and green may disagree.
inline int indexOf(const Clip& clip, const unsigned char* pixel, int slack = 0) {
    const int fromRed = static_cast<int>(std::lround((pixel[0] - 10) / double(clip.step)));
    const int fromGreen = static_cast<int>(std::lround((240 - pixel[1]) / double(clip.step)));
    return std::abs(fromRed - fromGreen) <= slack ? fromRed : -1;
}

// Writes the clip at `path`, its kind from the file name (MP4, GIF, ...);
// a test failure with the encoder's words when that fails.
inline bool make(const Clip& clip, const std::string& path) {
    mixhost::VideoEncoder encoder;
    mixhost::VideoSettings settings;
    settings.fps = clip.fps;
    std::string error;
    bool ok = encoder.open(path, clip.side, clip.side, settings, error);
    for (int i = 0; ok && i < clip.frames; ++i) {
        const std::vector<unsigned char> pixels = frame(clip, i, clip.side, clip.side);
        ok = encoder.write(mixhost::PixelRows{pixels.data(), clip.side, clip.side, false, false},
                           error);
    }
    ok = ok && encoder.finish(error);
    EXPECT_TRUE(ok) << path << ": " << error;
    return ok;
}

// The clip the host tests share: 12 frames at 10 a second, 32 x 32.
constexpr Clip kClip{};
inline int indexOf(const unsigned char* pixel) {
    return indexOf(kClip, pixel);
}
inline bool make(const std::string& path) {
    return make(kClip, path);
}

} // namespace testclip
