// The reference host: two decks with a picture, a rectangle and a level each,
// the services a transition plug-in calls, and an offscreen output that the
// plug-in draws into. Pixel space is y-down: (0, 0) is the output's top left,
// and a deck's vertex 0 is its top-left corner.
#pragma once

#include <string>
#include <vector>

#include "core/GlContext.h"
#include "core/Image.h"
#include "mixPlugin8.h"

namespace mixhost {

struct Rect {
    float x;
    float y;
    float width;
    float height;
};

class Deck {
public:
    Deck() = default;
    ~Deck();
    Deck(const Deck&) = delete;
    Deck& operator=(const Deck&) = delete;

    // Uploads the picture as the deck's texture (the host's own object:
    // linear filtering, clamped to the edge), top row at t = 0. The texture
    // is made once; a picture of the size already held is written into its
    // storage, so a playing deck keeps one texture name and its storage.
    void setPicture(const Image& picture);
    // Uploads a source's picture unless it is the one shown already: the
    // same picture object at the same version (a source's version grows
    // whenever its picture changes).
    void show(const Image& picture, unsigned long version);
    void setRect(const Rect& rect);
    // 0 .. 1, stored as the alpha byte of the vertices' colour.
    void setLevel(float level);

    TVertex* vertices() { return vertices_; }
    GLuint texture() const { return texture_; }
    const Rect& rect() const { return rect_; }
    float level() const { return level_; }
    int pictureWidth() const { return pictureWidth_; }
    int pictureHeight() const { return pictureHeight_; }

private:
    void updateVertices();
    TVertex vertices_[4] = {};
    Rect rect_ = {0, 0, 0, 0};
    float level_ = 1.0f;
    GLuint texture_ = 0;
    int pictureWidth_ = 0;
    int pictureHeight_ = 0;
    const Image* shownPicture_ = nullptr;
    unsigned long shownVersion_ = 0;
};

// A rectangle of the default framebuffer in its pixels, (x, y) its
// bottom-left corner as OpenGL counts.
struct Viewport {
    int x;
    int y;
    int width;
    int height;
};

struct RegisteredParameter {
    int* value;
    int kind;
    int id;
    std::string name;
    std::string shortName;
    float defaultValue;
};

// One call the plug-in made of the host's services, also one they refused.
struct ServiceCall {
    enum Kind { GetDeckVertices, RenderDeck, GetDeckTexture, GetOutputSize } kind;
    int deck;
    const TVertex* vertices; // RenderDeck's argument, or what GetDeckVertices returned
    int reserved;            // GetDeckTexture's first argument
    unsigned int texture;    // what GetDeckTexture wrote
    bool nullOut = false;    // an out-pointer was null (GetDeckTexture, GetOutputSize)
};

// Faults the host can inject into its services, by deck (index 1 and 2).
struct HostFaults {
    bool nullVertices[3] = {false, false, false};
    bool zeroTexture[3] = {false, false, false};
};

class Host final : public IMixHostCallbacks8 {
public:
    // Needs a current context; the output is width x height pixels and both
    // decks cover it at level 1 until told otherwise.
    Host(int width, int height);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    Deck& deck(int number) { return number == 1 ? deck1_ : deck2_; }
    const Framebuffer& output() const { return output_; }

    // Sets the plug-in's host members and makes this host the one whose
    // services the plug-in reaches. `bundle` may be null.
    void connect(IMixPlugin8* plugin, TMixModuleHandle bundle);
    // Makes this host the one the deck services answer for.
    void makeCurrent() { current_ = this; }

    // Where frames go: the offscreen output (the default), or the current
    // context's default framebuffer (a window), the output's pixel space
    // mapped onto `viewport`. The plug-in sees the same output size either
    // way.
    void drawIntoWindow(const Viewport& viewport);
    void drawOffscreen() { window_ = false; }
    bool drawsIntoWindow() const { return window_; }

    // Prepares the target for a frame: binds it, clears it to transparent
    // black, sets y-down pixel matrices and the host's blending.
    void beginFrame();
    // beginFrame(), then the plug-in's OnDraw.
    HRESULT drawFrame(IMixPluginVideoTransition8* plugin, float crossfader);
    // Reads the target's pixels into `buffer` (width x height x 4 bytes of
    // the output, or of the window's viewport): the offscreen output, or
    // the viewport of the default framebuffer's back buffer.
    PixelRows readPixels(unsigned char* buffer) const;
    // The same as a picture, top row first.
    Image readFrame() const;

    // The host's own draw of a deck with the given vertices: one textured
    // quad with the deck's level as alpha. RenderDeck does this.
    void drawDeck(int deck, const TVertex* vertices);

    // IMixHostCallbacks8
    HRESULT GetHostVersion(int* version) override;
    HRESULT GetOutputSize(int* width, int* height) override;
    HRESULT RequestRedraw() override;
    HRESULT RegisterParameter(int* value, int kind, int id, const char* name, const char* shortName,
                              float defaultValue) override;

    std::vector<RegisteredParameter> parameters;
    // The registered parameter of that name, or null.
    RegisteredParameter* findParameter(const std::string& name);
    HostFaults faults;
    // Off by default: recording allocates, and benchmarks count allocations.
    bool recordServiceCalls = false;
    std::vector<ServiceCall> serviceCalls;
    // RenderDeck draws the deck unless switched off (to see the plug-in's
    // own OpenGL calls alone).
    bool drawOnRenderDeck = true;
    // Blend what is drawn over the cleared output with its alpha.
    bool blend = false;
    // What RegisterParameter returns.
    HRESULT registerParameterResult = S_OK;

    static TVertex* serviceGetDeckVertices(int deck);
    static HRESULT serviceRenderDeck(int deck, TVertex* vertices);
    static HRESULT serviceGetDeckTexture(int reserved, int deck, unsigned int* texture);

private:
    void record(const ServiceCall& call);
    static Host* current_;
    int width_;
    int height_;
    Framebuffer output_;
    bool window_ = false;
    Viewport viewport_ = {0, 0, 0, 0};
    Deck deck1_;
    Deck deck2_;
};

} // namespace mixhost
