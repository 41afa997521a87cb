// The test base itself: a real context with a framebuffer that reads back
// what was drawn, and a recorder that sees calls from this executable and
// from a plug-in module loaded with dlopen.
#include <string>
#include <vector>

#include "GlRecorder.h"
#include "GlTest.h"
#include "core/PluginModule.h"
#include "core/PluginStart.h"

namespace {

class TestBase : public gltest::GlTest {
protected:
    TestBase() : GlTest(16, 8) {}
};

TEST_F(TestBase, ReadsBackWhatWasDrawnInPixelSpace) {
    // The left half red, drawn in y-down pixel space; only row 0 in green.
    glColor4f(1.0f, 0.0f, 0.0f, 1.0f);
    glRectf(0.0f, 0.0f, 8.0f, 8.0f);
    glColor4f(0.0f, 1.0f, 0.0f, 1.0f);
    glRectf(8.0f, 0.0f, 16.0f, 1.0f);
    EXPECT_TRUE(gltest::near(pixel(3, 5), {255, 0, 0, 255}));
    EXPECT_TRUE(gltest::near(pixel(12, 0), {0, 255, 0, 255}));
    EXPECT_TRUE(gltest::near(pixel(12, 1), {0, 0, 0, 0}));
    EXPECT_FALSE(gltest::near(pixel(12, 1), {0, 0, 0, 4}, 3));
    EXPECT_EQ(gltest::takeGlError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TestBase, RecordsOnlyWhileARecordingRuns) {
    glUseProgram(0);
    gltest::GlRecording gl;
    glUseProgram(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    gl.stop();
    glUseProgram(0);
    EXPECT_EQ(gl.strings(), (std::vector<std::string>{"glUseProgram(0)", "glBindTexture(3553, 0)",
                                                      "glGetIntegerv(3317)"}));
    EXPECT_EQ(gl.calls()[2].result, 4.0);
}

TEST_F(TestBase, FakesAnswerInsteadOfTheDriverWhileRecording) {
    GLint alignment = 0;
    {
        gltest::GlRecording gl;
        gl.fakeParameter("glGetIntegerv", GL_UNPACK_ALIGNMENT, 7);
        gl.fakeResult("glCreateProgram", 0);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        EXPECT_EQ(alignment, 7);
        EXPECT_EQ(glCreateProgram(), 0u);
    }
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 4);
}

// The plug-in module binds its GL calls at load time; with the executable's
// symbols exported they come to the recorder. A fresh object that closes its
// device deletes texture 0 and program 0.
TEST_F(TestBase, SeesTheCallsOfAModuleLoadedWithDlopen) {
    std::string error;
    std::unique_ptr<mixhost::PluginModule> module =
        mixhost::PluginModule::open(VELMORAN_BUNDLE_DIR, error);
    ASSERT_NE(module, nullptr) << error;
    mixhost::TransitionPtr plugin(module->createTransition());
    ASSERT_NE(plugin, nullptr);
    gltest::GlRecording gl;
    EXPECT_EQ(plugin->OnDeviceClose(), S_OK);
    EXPECT_EQ(gl.strings(),
              (std::vector<std::string>{"glDeleteTextures(1, 0)", "glDeleteProgram(0)"}));
}

} // namespace
