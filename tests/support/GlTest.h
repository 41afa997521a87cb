// A real OpenGL context for tests: one headless compatibility-profile context
// per test process (mixhost::GlContext, EGL surfaceless, llvmpipe without a
// GPU) and, for each test, a small framebuffer object bound as the target.
//
// Usage:
//     class MyTest : public gltest::GlTest {};  // 64 x 64 target
//     TEST_F(MyTest, Draws) {
//         ... draw in pixel space: (0, 0) is the top-left pixel ...
//         EXPECT_TRUE(gltest::near(pixel(3, 4), {255, 0, 0, 255}));
//     }
// A larger target: `MyTest() : GlTest(128, 96) {}`.
//
// No test is skipped: when the machine offers no context, every test of the
// fixture fails with the reason.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/GlContext.h"

namespace gltest {

using Rgba = std::array<int, 4>;

// The process's context, made current on first use; null with the reason in
// `error` when none can be made (the reason is kept for later calls).
mixhost::GlContext* sharedContext(std::string& error);

// Every channel within `tolerance` (3/255 by default, the usual allowance for
// rasteriser differences).
::testing::AssertionResult near(const Rgba& actual, const Rgba& expected, int tolerance = 3);

// Takes all pending OpenGL errors; 0 when there was none, else the first.
GLenum takeGlError();

class GlTest : public ::testing::Test {
protected:
    explicit GlTest(int width = 64, int height = 64);
    ~GlTest() override;

    // Makes the context current, binds a new framebuffer cleared to
    // transparent black, sets y-down pixel matrices over it
    // (glOrtho(0, w, h, 0, -1, 1)) and resets the state tests touch: no
    // program, unit 0 active with no 2D texture, unpack alignment 4, blending
    // off, no pending error.
    void SetUp() override;
    void TearDown() override;

    mixhost::GlContext& context() const { return *context_; }
    mixhost::Framebuffer& framebuffer() const { return *framebuffer_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // Pixels of the target, top row first (RGBA, 8 bits a channel).
    std::vector<unsigned char> readRgba() const;
    // One pixel; (0, 0) is the top-left pixel.
    Rgba pixel(int x, int y) const;

private:
    int width_;
    int height_;
    mixhost::GlContext* context_ = nullptr;
    std::unique_ptr<mixhost::Framebuffer> framebuffer_;
};

} // namespace gltest
