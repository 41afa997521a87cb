// OnDeviceInit's driver warm-up as a host sees it: the built module on a
// headless context, with the host's output bound. The warm-up draws, but no
// pixel of the host's target changes, the state OnDeviceInit leaves is the
// state it left before there was a warm-up (the program unbound, and the 2D
// binding of the active unit at 0 after the noise upload; all else as the
// host set it), the objects it makes are gone, and where it cannot draw
// cleanly it makes no call at all.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/GlObjects.h"
#include "GlRecorder.h"
#include "GlTest.h"
#include "core/Host.h"
#include "KEMT_Shader.h"
#include "core/PluginModule.h"
#include "TempDir.h"
#include "picture/TestCards.h"
#include "core/PluginStart.h"

namespace {

constexpr int kSize = 16;

// The calls that only the warm-up makes in OnDeviceInit.
const char* const kWarmUpCalls[] = {"glCheckFramebufferStatus", "glPushAttrib", "glPopAttrib",
                                    "glBegin", "glTexParameteri"};

class WarmUpTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_NE(gltest::sharedContext(error), nullptr) << error;
        module = mixhost::PluginModule::open(VELMORAN_BUNDLE_DIR, error);
        ASSERT_TRUE(module) << error;
        host = std::make_unique<mixhost::Host>(kSize, kSize);
        host->deck(1).setPicture(mixhost::makeRamp(kSize, kSize, 0));
        host->deck(2).setPicture(mixhost::makeRamp(kSize, kSize, 255));
        (void)gltest::takeGlError();
    }

    void TearDown() override {
        plugin.reset();
        host.reset();
        if (emptyBundle != nullptr)
            CFRelease(emptyBundle);
        module.reset();
    }

    // A plug-in object connected to the host, with the module's bundle or
    // with one that holds no noise picture.
    void start(bool withNoise = true) {
        if (!withNoise) {
            folder.makeFolder("Empty.bundle/Contents/Resources");
            emptyBundle = mixhost::PluginModule::createBundleRef(folder.path() + "/Empty.bundle");
            ASSERT_NE(emptyBundle, nullptr);
        }
        plugin = withNoise ? mixhost::startTransition(*module, *host)
                           : mixhost::startTransition(*module, *host, emptyBundle);
        ASSERT_NE(plugin, nullptr);
    }

    // OnDeviceInit with its OpenGL calls recorded.
    HRESULT initRecorded(std::vector<std::string>& names) {
        gltest::GlRecording gl;
        const HRESULT result = plugin->OnDeviceInit();
        gl.stop();
        names = gl.names();
        return result;
    }

    std::unique_ptr<mixhost::PluginModule> module;
    std::unique_ptr<mixhost::Host> host;
    mixhost::TransitionPtr plugin;
    gltest::TempDir folder;
    CFBundleRef emptyBundle = nullptr;
};

size_t countOf(const std::vector<std::string>& names, const std::string& name) {
    size_t n = 0;
    for (const std::string& each : names)
        n += each == name ? 1 : 0;
    return n;
}

// The host state that the validator compares after every call, and the rest
// of what the warm-up touches: the current colour and texture coordinate,
// each of the first units' 2D binding, the unpack state.
using State = std::map<std::string, std::vector<double>>;

State readState(mixhost::Host& host) {
    State s;
    const auto integers = [&s](const char* name, GLenum pname, int n) {
        GLint v[16] = {};
        glGetIntegerv(pname, v);
        s[name] = std::vector<double>(v, v + n);
    };
    const auto floats = [&s](const char* name, GLenum pname, int n) {
        GLfloat v[16] = {};
        glGetFloatv(pname, v);
        s[name] = std::vector<double>(v, v + n);
    };
    integers("program", GL_CURRENT_PROGRAM, 1);
    integers("draw framebuffer", GL_DRAW_FRAMEBUFFER_BINDING, 1);
    integers("read framebuffer", GL_READ_FRAMEBUFFER_BINDING, 1);
    integers("viewport", GL_VIEWPORT, 4);
    s["blend"] = {static_cast<double>(glIsEnabled(GL_BLEND))};
    integers("blend source", GL_BLEND_SRC_RGB, 1);
    integers("blend destination", GL_BLEND_DST_RGB, 1);
    integers("blend source alpha", GL_BLEND_SRC_ALPHA, 1);
    integers("blend destination alpha", GL_BLEND_DST_ALPHA, 1);
    integers("matrix mode", GL_MATRIX_MODE, 1);
    floats("projection", GL_PROJECTION_MATRIX, 16);
    floats("modelview", GL_MODELVIEW_MATRIX, 16);
    floats("colour", GL_CURRENT_COLOR, 4);
    floats("texture coordinate", GL_CURRENT_TEXTURE_COORDS, 4);
    integers("unpack buffer", GL_PIXEL_UNPACK_BUFFER_BINDING, 1);
    integers("unpack alignment", GL_UNPACK_ALIGNMENT, 1);
    integers("attribute stack depth", GL_ATTRIB_STACK_DEPTH, 1);
    integers("active texture", GL_ACTIVE_TEXTURE, 1);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    for (int unit = 0; unit < 6; ++unit) {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        integers(("unit " + std::to_string(unit) + " 2D texture").c_str(), GL_TEXTURE_BINDING_2D,
                 1);
    }
    glActiveTexture(static_cast<GLenum>(active));
    for (int deck = 1; deck <= 2; ++deck) {
        GLint bound = 0;
        glActiveTexture(GL_TEXTURE7);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glBindTexture(GL_TEXTURE_2D, host.deck(deck).texture());
        std::vector<double>& parameters = s["deck " + std::to_string(deck) + " parameters"];
        for (GLenum pname :
             {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER, GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T}) {
            GLint value = 0;
            glGetTexParameteriv(GL_TEXTURE_2D, pname, &value);
            parameters.push_back(value);
        }
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
        glActiveTexture(static_cast<GLenum>(active));
    }
    return s;
}

void expectState(const State& actual, const State& expected) {
    for (const auto& entry : expected)
        EXPECT_EQ(actual.at(entry.first), entry.second) << entry.first;
}

TEST_F(WarmUpTest, DrawsButLeavesTheHostsPixelsAsTheyWere) {
    struct Case {
        const char* name;
        bool blend;
        // The other blending that the warm-up also draws with.
        const char* otherBlending;
    };
    const Case cases[] = {{"blending off", false, "glEnable"}, {"blending on", true, "glDisable"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        host->blend = c.blend;
        host->beginFrame();
        // A colour that a stray draw of black, white or a deck would change.
        glClearColor(0.2f, 0.4f, 0.6f, 0.8f);
        glClear(GL_COLOR_BUFFER_BIT);
        const std::vector<unsigned char> before = host->output().readRgba();

        std::vector<std::string> names;
        ASSERT_EQ(initRecorded(names), S_OK);
        EXPECT_GT(countOf(names, "glBegin"), 0u) << "the warm-up did not draw";
        EXPECT_EQ(countOf(names, c.otherBlending), 1u);
        EXPECT_EQ(gltest::takeGlError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_TRUE(host->output().readRgba() == before) << "a pixel of the host's target changed";
        plugin.reset();
    }
}

TEST_F(WarmUpTest, LeavesTheStateOnDeviceInitAlwaysLeft) {
    struct Case {
        const char* name;
        bool blend;
        GLenum sourceFactor;
        GLenum destinationFactor;
        GLenum activeUnit;
    };
    const Case cases[] = {
        {"blending off, unit 0 active", false, GL_ONE, GL_ZERO, GL_TEXTURE0},
        {"alpha blending, unit 5 active", true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_TEXTURE5},
        {"additive blending, unit 1 active", true, GL_ONE, GL_ONE, GL_TEXTURE1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        host->beginFrame();
        if (c.blend)
            glEnable(GL_BLEND);
        else
            glDisable(GL_BLEND);
        glBlendFunc(c.sourceFactor, c.destinationFactor);
        // Host textures on the units the wipe uses, a colour and a texture
        // coordinate of the host's own, a program current.
        for (int unit = 0; unit < 3; ++unit) {
            glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
            glBindTexture(GL_TEXTURE_2D, host->deck(1 + unit % 2).texture());
        }
        glActiveTexture(c.activeUnit);
        glBindTexture(GL_TEXTURE_2D, host->deck(2).texture());
        glColor4f(0.2f, 0.3f, 0.4f, 0.5f);
        glTexCoord2f(0.7f, 0.9f);
        KEMT::Shader hostProgram;
        hostProgram.init();
        ASSERT_TRUE(hostProgram.create("void main() { gl_FragColor = vec4(1.0); }"));
        glUseProgram(hostProgram.program);
        const State before = readState(*host);
        const mixhost::GlObjects objects = mixhost::liveGlObjects();

        ASSERT_EQ(plugin->OnDeviceInit(), S_OK);
        EXPECT_EQ(gltest::takeGlError(), static_cast<GLenum>(GL_NO_ERROR));
        State expected = before;
        expected["program"] = {0};
        const int active = static_cast<int>(c.activeUnit - GL_TEXTURE0);
        expected["unit " + std::to_string(active) + " 2D texture"] = {0};
        expectState(readState(*host), expected);
        // What the stand-ins took is given back: only the plug-in's own
        // program and noise texture are new.
        const mixhost::GlObjects added = mixhost::addedGlObjects(objects, mixhost::liveGlObjects());
        EXPECT_EQ(added.textures.size(), 1u) << mixhost::describeGlObjects(added);
        EXPECT_EQ(added.programs.size(), 1u) << mixhost::describeGlObjects(added);
        EXPECT_EQ(added.count(), 2u) << mixhost::describeGlObjects(added);
        plugin.reset();
    }
}

TEST_F(WarmUpTest, LeavesTheHostsPendingErrorAlone) {
    start();
    host->beginFrame();
    glEnable(0xFFFF); // GL_INVALID_ENUM, pending for the host to read
    std::vector<std::string> names;
    ASSERT_EQ(initRecorded(names), S_OK);
    EXPECT_GT(countOf(names, "glBegin"), 0u) << "the warm-up did not draw";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(WarmUpTest, SkippedWhereItCannotDrawCleanly) {
    struct Case {
        const char* name;
        bool noise;          // the bundle holds the noise picture
        GLenum failedStatus; // a build status the driver is made to report false, or 0
        bool incompleteTarget;
        bool fullAttributeStack;
        HRESULT result;
        // The warm-up's calls that happen before it gives up.
        std::vector<std::string> reached;
    };
    const Case cases[] = {
        {"program does not compile", true, GL_COMPILE_STATUS, false, false, S_FALSE, {}},
        {"program does not link", true, GL_LINK_STATUS, false, false, S_FALSE, {}},
        {"no noise picture", false, 0, false, false, S_FALSE, {}},
        {"target incomplete", true, 0, true, false, S_OK, {"glCheckFramebufferStatus"}},
        {"attribute stack full", true, 0, false, true, S_OK, {"glCheckFramebufferStatus"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.noise);
        host->beginFrame();
        const State before = readState(*host);
        std::vector<std::string> names;
        HRESULT result = S_OK;
        testing::internal::CaptureStderr();
        {
            gltest::GlRecording gl;
            if (c.failedStatus == GL_COMPILE_STATUS)
                gl.fakeParameter("glGetShaderiv", GL_COMPILE_STATUS, GL_FALSE);
            if (c.failedStatus == GL_LINK_STATUS)
                gl.fakeParameter("glGetProgramiv", GL_LINK_STATUS, GL_FALSE);
            if (c.incompleteTarget)
                gl.fakeResult("glCheckFramebufferStatus", GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT);
            if (c.fullAttributeStack) {
                GLint maxDepth = 0;
                glGetIntegerv(GL_MAX_ATTRIB_STACK_DEPTH, &maxDepth);
                gl.fakeParameter("glGetIntegerv", GL_ATTRIB_STACK_DEPTH, maxDepth);
            }
            result = plugin->OnDeviceInit();
            names = gl.names();
        }
        (void)testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.result);
        for (const char* call : kWarmUpCalls) {
            const size_t reached = countOf(c.reached, call);
            EXPECT_EQ(countOf(names, call), reached) << call;
        }
        EXPECT_EQ(gltest::takeGlError(), static_cast<GLenum>(GL_NO_ERROR));
        State expected = before;
        expected["program"] = {0};
        // A loaded noise picture leaves the active unit's 2D binding at 0.
        const int active = static_cast<int>(before.at("active texture")[0]) - GL_TEXTURE0;
        if (c.result == S_OK)
            expected["unit " + std::to_string(active) + " 2D texture"] = {0};
        expectState(readState(*host), expected);
        plugin.reset();
    }
}

TEST_F(WarmUpTest, NoDeckServiceCallsAndTheFramesCallsUnchanged) {
    start();
    host->recordServiceCalls = true;
    host->beginFrame();
    ASSERT_EQ(plugin->OnDeviceInit(), S_OK);
    EXPECT_TRUE(host->serviceCalls.empty()) << "OnDeviceInit called the deck services";

    // A rest frame, then the first two frames of a move: the first move
    // frame after the warm-up makes the same calls as the one after it.
    ASSERT_EQ(host->drawFrame(plugin.get(), 0.0f), S_OK);
    std::vector<std::string> calls[2];
    for (int frame = 0; frame < 2; ++frame) {
        host->serviceCalls.clear();
        host->beginFrame();
        gltest::GlRecording gl;
        ASSERT_EQ(plugin->OnDraw(0.4f), S_OK);
        gl.stop();
        calls[frame] = gl.strings();
        ASSERT_EQ(host->serviceCalls.size(), 4u) << "frame " << frame;
        const mixhost::ServiceCall::Kind kinds[4] = {
            mixhost::ServiceCall::GetDeckVertices, mixhost::ServiceCall::GetDeckVertices,
            mixhost::ServiceCall::GetDeckTexture, mixhost::ServiceCall::GetDeckTexture};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(host->serviceCalls[i].kind, kinds[i]) << "frame " << frame << ", call " << i;
            EXPECT_EQ(host->serviceCalls[i].deck, 1 + i % 2) << "frame " << frame << ", call " << i;
        }
    }
    EXPECT_EQ(calls[0], calls[1]);
}

} // namespace
