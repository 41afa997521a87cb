/*
 * Gives each test a clean drawing target on one OpenGL context shared by the process. SetUp()
 * obtains the context, binds a new framebuffer and resets the GL state; the pixel readers then
 * copy that framebuffer back. TearDown() drops the framebuffer but leaves the context alone.
 */
#include "GlTest.h"

#include <cstdlib>

namespace gltest {

mixhost::GlContext* sharedContext(std::string& error) {
    // Made once and kept for the whole process: tests of one executable share
    // it, and nothing is torn down while Mesa's own exit handlers run.
    static std::string reason;
    // The lambda runs on the first call only, so a failure is final too: later calls get the same
    // null and the stored reason.
    static mixhost::GlContext* context = [] {
        std::unique_ptr<mixhost::GlContext> made = mixhost::GlContext::create(reason);
        if (made == nullptr && reason.empty())
            reason = "no OpenGL context";
        return made.release();
    }();
    if (context == nullptr)
        error = reason;
    else
        context->makeCurrent();
    return context;
}

::testing::AssertionResult near(const Rgba& actual, const Rgba& expected, int tolerance) {
    for (size_t i = 0; i < actual.size(); ++i)
        if (std::abs(actual[i] - expected[i]) > tolerance)
            return ::testing::AssertionFailure()
                   << "pixel (" << actual[0] << ", " << actual[1] << ", " << actual[2] << ", "
                   << actual[3] << ") differs from (" << expected[0] << ", " << expected[1] << ", "
                   << expected[2] << ", " << expected[3] << ") by more than " << tolerance;
    return ::testing::AssertionSuccess();
}

GLenum takeGlError() {
    GLenum first = GL_NO_ERROR;
    // glGetError() hands out one pending error at a time, so it is called until none is left.
    for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError())
        if (first == GL_NO_ERROR)
            first = error;
    return first;
}

GlTest::GlTest(int width, int height) : width_(width), height_(height) {}

GlTest::~GlTest() = default;

void GlTest::SetUp() {
    std::string error;
    context_ = sharedContext(error);
    ASSERT_NE(context_, nullptr) << "no OpenGL context: " << error;
    framebuffer_ = std::make_unique<mixhost::Framebuffer>(width_, height_);
    ASSERT_TRUE(framebuffer_->complete()) << "the test framebuffer is incomplete";
    framebuffer_->bind();

    glUseProgram(0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glDisable(GL_BLEND);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, width_, height_, 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Discards errors left by an earlier test or by this setup, so a test sees only its own.
    takeGlError();
}

void GlTest::TearDown() {
    // TearDown() also runs after a failed SetUp(), when there may be no context to call GL on.
    if (context_ != nullptr)
        glUseProgram(0);
    framebuffer_.reset();
}

std::vector<unsigned char> GlTest::readRgba() const {
    return framebuffer_->readRgba();
}

Rgba GlTest::pixel(int x, int y) const {
    const std::vector<unsigned char> pixels = readRgba();
    // Four bytes a pixel, rows from the top: (3, 4) in a 64 wide target starts at (4 * 64 + 3) * 4
    // = 1036. The point must lie inside the target.
    const size_t at = (static_cast<size_t>(y) * width_ + x) * 4;
    return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
}

} // namespace gltest
