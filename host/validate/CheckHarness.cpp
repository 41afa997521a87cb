#include "validate/CheckHarness.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/ProcessEnd.h"
#include "picture/TestCards.h"

namespace mixhost {

void setCallTrace(char* buffer, size_t size) {
    setPluginCallBuffer(buffer, size);
}

std::string lastCall() {
    return pluginCallUnderWay();
}

void noteCall(const std::string& what) {
    notePluginCall(what);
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
    const std::string what = "OnDraw(" + describe(position) + ")";
    const HRESULT result = call(what, [&] { return plugin->OnDraw(position); });
    // The host sets none of these for its frames: one left on hides or cuts
    // every frame after it, which a failure of the pictures should name.
    for (const auto& [state, name] :
         {std::pair<GLenum, const char*>{GL_SCISSOR_TEST, "GL_SCISSOR_TEST"},
          {GL_DEPTH_TEST, "GL_DEPTH_TEST"},
          {GL_STENCIL_TEST, "GL_STENCIL_TEST"}})
        if (glIsEnabled(state) == GL_TRUE)
            context_.hint("the plug-in left " + std::string(name) + " on after " + what +
                          ", which cuts the host's next frames (see gl.state-after-frame)");
    return result;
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

const std::vector<StateItem>& stateItems() {
    static const char* const kUploads = "garbles the pictures the host uploads";
    static const char* const kReadBack = "garbles the frames the host reads back";
    static const char* const kDraws = "hides or cuts the host's drawing";
    static const std::vector<StateItem> items = {
        {"GL_UNPACK_ALIGNMENT", GL_UNPACK_ALIGNMENT, 1, true, kUploads},
        {"GL_UNPACK_ROW_LENGTH", GL_UNPACK_ROW_LENGTH, 1, true, kUploads},
        {"GL_UNPACK_SKIP_ROWS", GL_UNPACK_SKIP_ROWS, 1, true, kUploads},
        {"GL_UNPACK_SKIP_PIXELS", GL_UNPACK_SKIP_PIXELS, 1, true, kUploads},
        {"GL_UNPACK_IMAGE_HEIGHT", GL_UNPACK_IMAGE_HEIGHT, 1, true, kUploads},
        {"GL_UNPACK_SWAP_BYTES", GL_UNPACK_SWAP_BYTES, 1, true, kUploads},
        {"GL_PIXEL_UNPACK_BUFFER_BINDING", GL_PIXEL_UNPACK_BUFFER_BINDING, 1, true, kUploads},
        {"GL_PACK_ALIGNMENT", GL_PACK_ALIGNMENT, 1, true, kReadBack},
        {"GL_PACK_ROW_LENGTH", GL_PACK_ROW_LENGTH, 1, true, kReadBack},
        {"GL_PACK_SKIP_ROWS", GL_PACK_SKIP_ROWS, 1, true, kReadBack},
        {"GL_PACK_SKIP_PIXELS", GL_PACK_SKIP_PIXELS, 1, true, kReadBack},
        {"GL_PACK_IMAGE_HEIGHT", GL_PACK_IMAGE_HEIGHT, 1, true, kReadBack},
        {"GL_PACK_SWAP_BYTES", GL_PACK_SWAP_BYTES, 1, true, kReadBack},
        {"GL_PIXEL_PACK_BUFFER_BINDING", GL_PIXEL_PACK_BUFFER_BINDING, 1, true, kReadBack},
        {"GL_SCISSOR_TEST", GL_SCISSOR_TEST, 0, true, kDraws},
        {"GL_DEPTH_TEST", GL_DEPTH_TEST, 0, true, kDraws},
        {"GL_STENCIL_TEST", GL_STENCIL_TEST, 0, true, kDraws},
        {"GL_CULL_FACE", GL_CULL_FACE, 0, true, kDraws},
        {"GL_ALPHA_TEST", GL_ALPHA_TEST, 0, true, kDraws},
        {"GL_COLOR_LOGIC_OP", GL_COLOR_LOGIC_OP, 0, true, kDraws},
        {"GL_COLOR_WRITEMASK", GL_COLOR_WRITEMASK, 4, true, kDraws},
        {"GL_SCISSOR_BOX", GL_SCISSOR_BOX, 4, false, "matters once the scissor test is on"},
        {"GL_DEPTH_WRITEMASK", GL_DEPTH_WRITEMASK, 1, false, "matters once depth is tested"},
        {"GL_DEPTH_FUNC", GL_DEPTH_FUNC, 1, false, "matters once depth is tested"},
        {"GL_STENCIL_WRITEMASK", GL_STENCIL_WRITEMASK, 1, false, "matters once stencil is tested"},
        {"GL_ARRAY_BUFFER_BINDING", GL_ARRAY_BUFFER_BINDING, 1, false,
         "a host drawing from client arrays would read the buffer instead"},
        {"GL_ELEMENT_ARRAY_BUFFER_BINDING", GL_ELEMENT_ARRAY_BUFFER_BINDING, 1, false,
         "a host drawing from client arrays would read the buffer instead"},
        {"GL_VERTEX_ARRAY_BINDING", GL_VERTEX_ARRAY_BINDING, 1, false,
         "a host's vertex arrays would be another's"},
        {"GL_RENDERBUFFER_BINDING", GL_RENDERBUFFER_BINDING, 1, false,
         "a host's renderbuffer calls would change another's"},
    };
    return items;
}

GlState readState(Host& host) {
    GlState s;
    for (const StateItem& item : stateItems()) {
        std::vector<GLint> values(static_cast<size_t>(std::max(1, item.count)), 0);
        if (item.count == 0)
            values[0] = glIsEnabled(item.what);
        else
            glGetIntegerv(item.what, values.data());
        s.items.push_back(values);
    }
    GLint active = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    for (int unit = 0; unit < kStateUnits; ++unit) {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.unitTexture[unit]);
        s.unitTexturing[unit] = glIsEnabled(GL_TEXTURE_2D);
    }
    glActiveTexture(static_cast<GLenum>(active));
    drainGlErrors();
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

namespace {

std::string values(const std::vector<GLint>& list, int count) {
    if (count == 0)
        return list[0] != 0 ? "on" : "off";
    std::string text;
    for (const GLint value : list)
        text += (text.empty() ? "" : ",") + std::to_string(value);
    return text;
}

} // namespace

void compareState(CheckContext& c, const GlState& host, const GlState& now,
                  const std::string& after) {
    const std::vector<StateItem>& items = stateItems();
    for (size_t i = 0; i < items.size() && i < now.items.size() && i < host.items.size(); ++i) {
        if (now.items[i] == host.items[i])
            continue;
        const StateItem& item = items[i];
        const std::string text = after + " left " + item.name + " " +
                                 values(now.items[i], item.count) + " where the host had " +
                                 values(host.items[i], item.count) + " (" + item.effect + ")";
        if (item.harmful)
            c.fail(text);
        else
            c.warn(text);
    }
    for (int unit = 0; unit < kStateUnits; ++unit) {
        const std::string name = "texture unit " + std::to_string(unit);
        if (now.unitTexturing[unit] != host.unitTexturing[unit])
            c.fail(after + " left GL_TEXTURE_2D " + (now.unitTexturing[unit] ? "on" : "off") +
                   " on " + name + " where the host had it " +
                   (host.unitTexturing[unit] ? "on" : "off") +
                   " (textures the host's fixed-function drawing)");
        if (now.unitTexture[unit] != host.unitTexture[unit])
            c.warn(after + " left texture " + std::to_string(now.unitTexture[unit]) + " bound on " +
                   name + " where the host had " + std::to_string(host.unitTexture[unit]));
    }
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
