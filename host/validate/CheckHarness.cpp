#include "CheckHarness.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "TestCards.h"

namespace mixhost {

namespace {

char* traceBuffer = nullptr;
size_t traceSize = 0;

} // namespace

void setCallTrace(char* buffer, size_t size) {
    traceBuffer = buffer;
    traceSize = size;
    noteCall("");
}

std::string lastCall() {
    return traceBuffer != nullptr ? std::string(traceBuffer, strnlen(traceBuffer, traceSize))
                                  : std::string();
}

void noteCall(const std::string& what) {
    if (traceBuffer == nullptr || traceSize == 0)
        return;
    const size_t n = std::min(what.size(), traceSize - 1);
    std::memcpy(traceBuffer, what.data(), n);
    traceBuffer[n] = '\0';
}

std::string describe(float position) {
    if (std::isnan(position))
        return "nan";
    if (position == 0.0f && std::signbit(position))
        return "-0";
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(position));
    return text;
}

std::string resultName(HRESULT result) {
    const char* name = result == S_OK                ? "S_OK"
                       : result == S_FALSE           ? "S_FALSE"
                       : result == E_NOTIMPL         ? "E_NOTIMPL"
                       : result == E_POINTER         ? "E_POINTER"
                       : result == E_OUTOFMEMORY     ? "E_OUTOFMEMORY"
                       : result == MIX_CLASS_REFUSED ? "refused"
                                                     : nullptr;
    const std::string number = std::to_string(result);
    return name != nullptr ? number + " (" + name + ")" : number;
}

std::string glErrorName(GLenum error) {
    switch (error) {
    case GL_INVALID_ENUM:
        return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
        return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
        return "GL_INVALID_OPERATION";
    case GL_STACK_OVERFLOW:
        return "GL_STACK_OVERFLOW";
    case GL_STACK_UNDERFLOW:
        return "GL_STACK_UNDERFLOW";
    case GL_OUT_OF_MEMORY:
        return "GL_OUT_OF_MEMORY";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
        return "GL_INVALID_FRAMEBUFFER_OPERATION";
    default:
        return "GL error " + std::to_string(error);
    }
}

void drainGlErrors() {
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

GlObjects liveObjects() {
    GlObjects objects = liveGlObjects();
    drainGlErrors();
    return objects;
}

bool printable(const char* text, size_t limit) {
    if (text == nullptr)
        return false;
    for (size_t i = 0; i < limit; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\0')
            return i > 0;
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    return false;
}

bool Harness::open(int width, int height) {
    std::string error;
    if (!session_.open(context_.options.bundle, error) ||
        !checkPictureSize(*session_.gl, width, height, "output", error)) {
        context_.fail("setup: " + error);
        return false;
    }
    width_ = width;
    height_ = height;
    makeHost();
    census_ = liveObjects();
    return true;
}

void Harness::makeHost() {
    session_.host.reset(new Host(width_, height_));
    for (int deck = 1; deck <= 2; ++deck)
        host().deck(deck).setPicture(makeTestCard(deck, width_, height_));
    drainGlErrors();
}

bool Harness::remakeContext(std::string& error) {
    session_.host.reset();
    session_.gl.reset();
    session_.gl = GlContext::create(error);
    if (session_.gl == nullptr)
        return false;
    makeHost();
    return true;
}

TransitionPtr Harness::openStartAndInit(int width, int height) {
    TransitionPtr plugin = openAndStart(width, height);
    if (plugin != nullptr)
        (void)init(plugin.get());
    return plugin;
}

GlObjects Harness::pluginObjects() const {
    return addedGlObjects(census_, liveObjects());
}

void Harness::expectNoneAlive(const std::string& when, const std::string& note) {
    const GlObjects left = pluginObjects();
    if (left.count() > 0)
        context_.fail(when + ": " + describeGlObjects(left) + " still alive" + note);
}

TransitionPtr Harness::create() {
    HRESULT result = S_OK;
    noteCall("the factory");
    TransitionPtr plugin(module().createTransition(&result));
    if (plugin == nullptr)
        context_.fail("the factory refused the interface's identifiers (it returned " +
                      resultName(result) + ")");
    return plugin;
}

TransitionPtr Harness::start() {
    drainGlErrors();
    noteCall("the factory or OnLoad");
    StartResults results;
    TransitionPtr plugin = startTransition(module(), host(), &results);
    if (plugin == nullptr) {
        context_.fail("the factory refused the interface's identifiers (it returned " +
                      resultName(results.factory) + ")");
        return plugin;
    }
    checkGlError("OnLoad");
    if (results.load != S_OK)
        context_.fail("OnLoad returned " + resultName(results.load) + " where 0 was expected");
    return plugin;
}

void Harness::checkGlError(const std::string& what) {
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        context_.fail(glErrorName(error) + " after " + what);
    drainGlErrors();
}

HRESULT Harness::init(Plugin* plugin) {
    return call("OnDeviceInit", [&] { return plugin->OnDeviceInit(); });
}

HRESULT Harness::close(Plugin* plugin) {
    return call("OnDeviceClose", [&] { return plugin->OnDeviceClose(); });
}

HRESULT Harness::draw(Plugin* plugin, float position) {
    host().beginFrame();
    drainGlErrors();
    return call("OnDraw(" + describe(position) + ")", [&] { return plugin->OnDraw(position); });
}

HRESULT Harness::drawChecked(Plugin* plugin, float position) {
    const HRESULT result = draw(plugin, position);
    if (result != S_OK && result != S_FALSE)
        context_.fail("OnDraw(" + describe(position) + ") returned " + resultName(result) +
                      " where 0 or 1 was expected");
    return result;
}

HRESULT Harness::release(TransitionPtr& plugin) {
    Plugin* object = plugin.release();
    return call("Release", [&] { return object->Release(); });
}

GLint currentProgram() {
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    return program;
}

Blending Blending::read() {
    Blending b;
    b.enabled = glIsEnabled(GL_BLEND);
    glGetIntegerv(GL_BLEND_SRC_RGB, &b.source);
    glGetIntegerv(GL_BLEND_DST_RGB, &b.destination);
    return b;
}

GlState readState(Host& host) {
    GlState s;
    s.program = currentProgram();
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.drawFramebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &s.readFramebuffer);
    glGetIntegerv(GL_VIEWPORT, s.viewport);
    s.blending = Blending::read();
    glGetIntegerv(GL_MATRIX_MODE, &s.matrixMode);
    glGetFloatv(GL_PROJECTION_MATRIX, s.projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, s.modelview);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &s.activeTexture);
    // The deck textures' own parameters, read on a spare unit and put back.
    GLint bound = 0;
    glActiveTexture(GL_TEXTURE7);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    for (int deck = 1; deck <= 2; ++deck) {
        const GLuint texture = host.deck(deck).texture();
        s.deckAlive[deck - 1] = glIsTexture(texture) == GL_TRUE;
        glBindTexture(GL_TEXTURE_2D, texture);
        const GLenum names[4] = {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER, GL_TEXTURE_WRAP_S,
                                 GL_TEXTURE_WRAP_T};
        for (int i = 0; i < 4; ++i)
            glGetTexParameteriv(GL_TEXTURE_2D, names[i], &s.deckParameters[deck - 1][i]);
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    glActiveTexture(static_cast<GLenum>(s.activeTexture));
    drainGlErrors();
    return s;
}

void compareState(CheckContext& c, const GlState& host, const GlState& now,
                  const std::string& after) {
    if (now.program != 0)
        c.fail("program " + std::to_string(now.program) + " left current after " + after);
    if (now.drawFramebuffer != host.drawFramebuffer || now.readFramebuffer != host.readFramebuffer)
        c.fail("the host's framebuffer binding changed by " + after);
    if (std::memcmp(now.viewport, host.viewport, sizeof now.viewport) != 0)
        c.fail("the viewport changed by " + after);
    if (now.blending != host.blending)
        c.fail("the host's blending changed by " + after);
    if (now.matrixMode != host.matrixMode ||
        std::memcmp(now.projection, host.projection, sizeof now.projection) != 0 ||
        std::memcmp(now.modelview, host.modelview, sizeof now.modelview) != 0)
        c.fail("the host's matrices changed by " + after);
    for (int deck = 0; deck < 2; ++deck) {
        if (!now.deckAlive[deck])
            c.fail("deck " + std::to_string(deck + 1) + "'s texture was deleted by " + after);
        else if (std::memcmp(now.deckParameters[deck], host.deckParameters[deck],
                             sizeof now.deckParameters[deck]) != 0)
            c.fail("deck " + std::to_string(deck + 1) + "'s texture parameters changed by " +
                   after);
    }
}

} // namespace mixhost
