/*
 * Plays the mixer for a plug-in: it keeps two decks, each a texture with a quad, prepares a frame,
 * calls the plug-in and reads the pixels back. connect() hands over service functions that carry
 * no object pointer, so they find their host through the static current_. A frame runs from
 * beginFrame() to OnDraw(), during which the plug-in can call back for deck vertices, deck
 * textures or a drawn deck, and readFrame() then fetches the result. The drawing, the reading and
 * the upload of pictures need the host's OpenGL context to be current.
 */
#include "core/Host.h"

#include <cmath>

#include "KEMT_Vertex.h"
#include "base/ProcessEnd.h"

namespace mixhost {

// With several hosts alive, the last one to be constructed, connected or to begin a frame answers
// the service calls.
Host* Host::current_ = nullptr;

Deck::~Deck() {
    // OpenGL ignores the name 0, so a deck that never got a picture needs no test.
    glDeleteTextures(1, &texture_);
}

void Deck::setPicture(const Image& picture) {
    // The texture is about to stop holding what show() last uploaded, so the memory of it is
    // dropped; otherwise a later show() of that picture would be skipped.
    shownPicture_ = nullptr;
    // Decided before a texture is generated below, because a fresh one has no storage for
    // glTexSubImage2D() to write into.
    const bool sameSize =
        texture_ != 0 && picture.width == pictureWidth_ && picture.height == pictureHeight_;
    if (texture_ == 0)
        glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    if (sameSize) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, picture.width, picture.height, GL_RGBA,
                        GL_UNSIGNED_BYTE, picture.rgba.data());
    } else {
        // The default minifying filter expects mipmaps, and without them this texture would be
        // incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, picture.width, picture.height, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, picture.rgba.data());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    pictureWidth_ = picture.width;
    pictureHeight_ = picture.height;
}

void Deck::show(const Image& picture, unsigned long version) {
    // A picture is known by its address and version, so one changed in place must come with a new
    // version to be uploaded again.
    if (shownPicture_ == &picture && shownVersion_ == version)
        return;
    setPicture(picture);
    // Has to come after setPicture(), which clears shownPicture_.
    shownPicture_ = &picture;
    shownVersion_ = version;
}

void Deck::setRect(const Rect& rect) {
    rect_ = rect;
    updateVertices();
}

void Deck::setLevel(float level) {
    level_ = level;
    updateVertices();
}

void Deck::updateVertices() {
    // The corners run from top left to top right, bottom right and bottom left. A rectangle at
    // (10, 20) of 100 x 50 gives (10, 20), (110, 20), (110, 70) and (10, 70), with v = 0 along the
    // top edge.
    const float xs[4] = {rect_.x, rect_.x + rect_.width, rect_.x + rect_.width, rect_.x};
    const float ys[4] = {rect_.y, rect_.y, rect_.y + rect_.height, rect_.y + rect_.height};
    const float us[4] = {0, 1, 1, 0};
    const float vs[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i)
        vertices_[i] = TVertex{xs[i], ys[i], 0.0f, 0x00FFFFFFu, us[i], vs[i]};
    // The loop has rewritten the vertices whole, alpha included, so the stored level is applied
    // last. That is why setRect() keeps the level and setLevel() keeps the rectangle.
    KEMT::setAlpha(vertices_, level_);
}

Host::Host(int width, int height) : width_(width), height_(height), output_(width, height) {
    const Rect full = {0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)};
    deck1_.setRect(full);
    deck2_.setRect(full);
    current_ = this;
}

Host::~Host() {
    // An older host that goes away must not unhook a newer one that has since become current.
    if (current_ == this)
        current_ = nullptr;
}

void Host::connect(IMixPlugin8* plugin, TMixModuleHandle bundle) {
    plugin->moduleHandle = bundle;
    // The plug-in gets a plain pointer to this host, so the host has to outlive the plug-in's use
    // of it.
    plugin->HostCallbacks = this;
    plugin->GetDeckVertices = &Host::serviceGetDeckVertices;
    plugin->RenderDeck = &Host::serviceRenderDeck;
    plugin->GetDeckTexture = &Host::serviceGetDeckTexture;
    current_ = this;
}

void Host::drawIntoWindow(const Viewport& viewport) {
    // From here on beginFrame(), readPixels() and readFrame() use the window's framebuffer 0 and
    // this viewport instead of output_.
    window_ = true;
    viewport_ = viewport;
}

void Host::beginFrame() {
    current_ = this;
    if (window_) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(viewport_.x, viewport_.y, viewport_.width, viewport_.height);
    } else {
        output_.bind();
    }
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Bottom and top are swapped so that y = 0 is the top edge and y grows downwards. The
    // coordinates stay width_ x height_ in a window too: a 1280x720 host in a 640x360 viewport
    // shows everything at half size.
    glOrtho(0.0, width_, height_, 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    if (blend) {
        // "Over" for colour and alpha alike: the output's colour is the
        // picture composited over black, its alpha the coverage (a deck at
        // level 0.5 over nothing gives 0.5, not 0.25).
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
}

HRESULT Host::drawFrame(IMixPluginVideoTransition8* plugin, float crossfader) {
    // This resets the target, its contents, the two matrices and the blending. Other state that a
    // plug-in leaves behind carries over into the next frame.
    beginFrame();
    // A named object, so that it lives until OnDraw() has returned.
    const PluginCall call("OnDraw", crossfader);
    return plugin->OnDraw(crossfader);
}

// `buffer` must hold 4 bytes for each pixel of the viewport when drawing into a window, or of the
// output otherwise. The read framebuffer stays bound afterwards.
PixelRows Host::readPixels(unsigned char* buffer) const {
    if (window_) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        // The frame is still in the back buffer, so it has to be read before the buffers are
        // swapped; after that the back buffer's contents are undefined.
        glReadBuffer(GL_BACK);
        PixelRows rows = mixhost::readPixels(viewport_.x, viewport_.y, viewport_.width,
                                             viewport_.height, buffer);
        // Blending over the cleared black target has already multiplied colour by coverage: opaque
        // red at level 0.5 is stored as red 0.5 with alpha 0.5.
        rows.premultiplied = blend;
        return rows;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, output_.name());
    PixelRows rows = mixhost::readPixels(0, 0, width_, height_, buffer);
    rows.premultiplied = blend;
    return rows;
}

Image Host::readFrame() const {
    // Must choose the same size as readPixels() does, or the buffer would not fit what is written
    // into it.
    const int width = window_ ? viewport_.width : width_;
    const int height = window_ ? viewport_.height : height_;
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
    return imageOf(readPixels(pixels.data()));
}

// `vertices` must point to four vertices in quad order, and `deck` must be 1 or 2, which
// serviceRenderDeck() checks before it calls.
void Host::drawDeck(int deck, const TVertex* vertices) {
    if (vertices == nullptr)
        return;
    // The host's own draw puts back what it changes, so that the plug-in
    // that asked for it finds its program, texture unit and bindings as it
    // left them.
    GLint program = 0;
    GLint unit = GL_TEXTURE0;
    GLint bound = 0;
    GLfloat colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    // The active unit is saved before the switch to unit 0, and the binding is read after it,
    // because that query answers for the active unit. The restoring below runs the other way
    // round: binding first, then unit.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    const GLboolean textured = glIsEnabled(GL_TEXTURE_2D);
    glGetFloatv(GL_CURRENT_COLOR, colour);
    GLint environment = GL_MODULATE;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &environment);
    // The deck is drawn as it is, whatever sampler or texture matrix was
    // left on unit 0.
    GLint sampler = 0;
    glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
    GLint matrixMode = GL_MODELVIEW;
    glGetIntegerv(GL_MATRIX_MODE, &matrixMode);
    // Each texture unit has its own matrix stack, so this pushes on the stack of unit 0, made
    // active above.
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    glBindSampler(0, 0);

    // Program 0 hands the drawing to the fixed-function stage, which uses the matrices set in
    // beginFrame().
    glUseProgram(0);
    glBindTexture(GL_TEXTURE_2D, this->deck(deck).texture());
    glEnable(GL_TEXTURE_2D);
    // Modulating multiplies the texture by the vertex colour, so a picture alpha of 1.0 at level
    // 0.5 comes out as 0.5.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // The level goes with every vertex: Mesa's llvmpipe can draw with a stale
    // current colour given only before glBegin when another texture unit than
    // 0 was active before the draw (a deck drawn at level 1 after one at 0.5
    // came out at 0.5).
    const float level = KEMT::getAlpha(vertices);
    // Position, texture coordinates and level come from the vertices passed in, not from the
    // deck's own, so a plug-in's changes to them take effect.
    glBegin(GL_QUADS);
    for (int i = 0; i < 4; ++i) {
        glColor4f(1.0f, 1.0f, 1.0f, level);
        glTexCoord2f(vertices[i].tu, vertices[i].tv);
        glVertex2f(vertices[i].x, vertices[i].y);
    }
    glEnd();

    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, environment);
    glBindSampler(0, static_cast<GLuint>(sampler));
    // The pop has to happen while unit 0 is still active, or it would take a matrix from another
    // unit's stack.
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(static_cast<GLenum>(matrixMode));
    if (textured == GL_FALSE)
        glDisable(GL_TEXTURE_2D);
    glColor4fv(colour);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    glActiveTexture(static_cast<GLenum>(unit));
    glUseProgram(static_cast<GLuint>(program));
}

HRESULT Host::GetHostVersion(int* version) {
    if (version == nullptr)
        return E_POINTER;
    *version = 8;
    return S_OK;
}

HRESULT Host::GetOutputSize(int* width, int* height) {
    // Recorded before the pointers are checked, so that a refused call appears in the list as
    // well.
    record(ServiceCall{ServiceCall::GetOutputSize, 0, nullptr, 0, 0,
                       width == nullptr || height == nullptr});
    if (width == nullptr || height == nullptr)
        return E_POINTER;
    *width = width_;
    *height = height_;
    return S_OK;
}

HRESULT Host::RequestRedraw() {
    // Reports success and schedules nothing.
    return S_OK;
}

HRESULT Host::RegisterParameter(int* value, int kind, int id, const char* name,
                                const char* shortName, float defaultValue) {
    // Null names become empty strings, since a std::string must not be built from null. The entry
    // is kept even when `value` is null or registerParameterResult reports a failure.
    parameters.push_back(RegisteredParameter{value, kind, id, name != nullptr ? name : "",
                                             shortName != nullptr ? shortName : "", defaultValue});
    // The plug-in's variable starts at the rounded default, with halves going away from zero: 2.4
    // gives 2, 0.5 gives 1 and -0.5 gives -1.
    if (value != nullptr)
        *value = static_cast<int>(std::lround(defaultValue));
    return registerParameterResult;
}

void Host::record(const ServiceCall& call) {
    if (recordServiceCalls)
        serviceCalls.push_back(call);
}

TVertex* Host::serviceGetDeckVertices(int deck) {
    Host* host = current_;
    if (host == nullptr)
        return nullptr;
    // Refused calls are recorded too: a validator must see them.
    if (deck != 1 && deck != 2) {
        host->record(ServiceCall{ServiceCall::GetDeckVertices, deck, nullptr, 0, 0});
        return nullptr;
    }
    // The deck number indexes the fault switches, so the range test has to come first.
    TVertex* vertices = host->faults.nullVertices[deck] ? nullptr : host->deck(deck).vertices();
    host->record(ServiceCall{ServiceCall::GetDeckVertices, deck, vertices, 0, 0});
    return vertices;
}

HRESULT Host::serviceRenderDeck(int deck, TVertex* vertices) {
    Host* host = current_;
    if (host == nullptr)
        return E_POINTER;
    // Recorded ahead of the range test, so calls for a deck other than 1 or 2 are listed too.
    host->record(ServiceCall{ServiceCall::RenderDeck, deck, vertices, 0, 0});
    if (deck != 1 && deck != 2)
        return E_POINTER;
    if (host->drawOnRenderDeck)
        host->drawDeck(deck, vertices);
    // S_FALSE still counts as success to the SUCCEEDED() macro, so a plug-in has to compare with
    // S_OK to notice that null vertices drew nothing.
    return vertices != nullptr ? S_OK : S_FALSE;
}

HRESULT Host::serviceGetDeckTexture(int reserved, int deck, unsigned int* texture) {
    Host* host = current_;
    if (host == nullptr)
        return E_POINTER;
    // `texture` is tested before anything is written through it, and a refused call leaves it
    // unchanged.
    if (texture == nullptr || (deck != 1 && deck != 2)) {
        host->record(ServiceCall{ServiceCall::GetDeckTexture, deck, nullptr, reserved, 0,
                                 texture == nullptr});
        return E_POINTER;
    }
    *texture = host->faults.zeroTexture[deck] ? 0u : host->deck(deck).texture();
    host->record(ServiceCall{ServiceCall::GetDeckTexture, deck, nullptr, reserved, *texture});
    // A deck without a picture and the zeroTexture fault look the same to the plug-in: name 0 and
    // S_FALSE.
    return *texture != 0 ? S_OK : S_FALSE;
}

// With duplicate names the first one registered is found. The pointer leads into `parameters`, so
// do not keep it across another RegisterParameter(), which may move the entries.
RegisteredParameter* Host::findParameter(const std::string& name) {
    for (RegisteredParameter& parameter : parameters)
        if (parameter.name == name)
            return &parameter;
    return nullptr;
}

} // namespace mixhost
