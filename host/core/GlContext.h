// A headless OpenGL context for the reference host, compatibility profile
// (the plug-ins use the fixed-function stage), drawn into framebuffer
// objects only: EGL on Mesa's surfaceless platform, where Mesa renders on a
// GPU when the machine has one and on llvmpipe otherwise; on macOS a CGL
// context without a drawable (GlContextCgl.cpp), on the GPU or Apple's
// software renderer; on Windows a WGL context on a hidden window of its own
// (GlContextWgl.cpp), whose entry points past OpenGL 1.1 are looked up when
// it is made.
#pragma once

#include <memory>
#include <string>
#include <vector>

#if defined(__APPLE__)
// macOS marks all of OpenGL deprecated; the host uses it knowingly.
#ifndef GL_SILENCE_DEPRECATION
#define GL_SILENCE_DEPRECATION 1
#endif
#include <OpenGL/OpenGL.h>
#elif !defined(_WIN32)
#include <EGL/egl.h>
#endif

#include "core/Image.h"
#include "KEMT_GL.h"

#if defined(_WIN32)
// The host's own entry points of OpenGL 3 (samplers, vertex arrays), which
// the toolkit's table leaves out; looked up with the toolkit's, each a
// stand-in that does nothing when the driver lacks it.
#define MIXHOST_GL3_ENTRY_POINTS(X)                                                                \
    X(PFNGLGENSAMPLERSPROC, glGenSamplers)                                                         \
    X(PFNGLDELETESAMPLERSPROC, glDeleteSamplers)                                                   \
    X(PFNGLBINDSAMPLERPROC, glBindSampler)                                                         \
    X(PFNGLSAMPLERPARAMETERIPROC, glSamplerParameteri)                                             \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)
namespace mixhost {
namespace gl3 {
#define MIXHOST_GL3_DECLARE(type, name) inline type name = &KEMT::gl::StandIn<type>::call;
MIXHOST_GL3_ENTRY_POINTS(MIXHOST_GL3_DECLARE)
#undef MIXHOST_GL3_DECLARE
} // namespace gl3
} // namespace mixhost
#define glGenSamplers mixhost::gl3::glGenSamplers
#define glDeleteSamplers mixhost::gl3::glDeleteSamplers
#define glBindSampler mixhost::gl3::glBindSampler
#define glSamplerParameteri mixhost::gl3::glSamplerParameteri
#define glBindVertexArray mixhost::gl3::glBindVertexArray
#endif

namespace mixhost {

class GlContext {
public:
    // Makes the context and makes it current on this thread; null and a
    // message in `error` when the machine offers none.
    static std::unique_ptr<GlContext> create(std::string& error);
    // A handle on the context that something else made and made current on
    // this thread (a window's): it reads the renderer and the limits, and
    // owns and switches nothing.
    static std::unique_ptr<GlContext> adoptCurrent();
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    void makeCurrent() const;
    const std::string& renderer() const { return renderer_; }
    const std::string& version() const { return version_; }
    int maxTextureSize() const { return maxTextureSize_; }
    int maxRenderbufferSize() const { return maxRenderbufferSize_; }
    // True when the renderer is a software one (Mesa's llvmpipe or softpipe,
    // Apple's software renderer).
    bool isSoftware() const;

private:
    GlContext() = default;
    // Reads the renderer and the limits of the context current now.
    void readLimits();
#if defined(__APPLE__)
    CGLContextObj context_ = nullptr;
#elif defined(_WIN32)
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    HGLRC context_ = nullptr;
#else
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
#endif
    std::string renderer_;
    std::string version_;
    int maxTextureSize_ = 0;
    int maxRenderbufferSize_ = 0;
};

// The context current on the calling thread (the system's handle of it),
// null when none is.
void* currentGlContext();

// Reads the rectangle (x, y, width, height) of the bound read framebuffer
// (x, y its bottom-left corner, as OpenGL counts) into `buffer`, RGBA, rows
// as OpenGL gives them: bottom-up.
PixelRows readPixels(int x, int y, int width, int height, unsigned char* buffer);
// The same pixels, top row first.
std::vector<unsigned char> readPixelsTopDown(int x, int y, int width, int height);

// An offscreen colour target of the current context, RGBA 8 bits.
class Framebuffer {
public:
    Framebuffer(int width, int height);
    ~Framebuffer();
    Framebuffer(const Framebuffer&) = delete;
    Framebuffer& operator=(const Framebuffer&) = delete;

    bool complete() const { return complete_; }
    GLuint name() const { return framebuffer_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // Binds it as the draw and read target and sets the viewport to it.
    void bind() const;
    // The pixels, top row first (row 0 is y = 0 of a y-down pixel space).
    std::vector<unsigned char> readRgba() const;

private:
    int width_;
    int height_;
    GLuint framebuffer_ = 0;
    GLuint color_ = 0;
    bool complete_ = false;
};

// The largest output and deck picture side this context can take.
int maxPictureSide(const GlContext& gl);
// An error naming the limit when width x height cannot be an output or a
// deck picture of this context.
bool checkPictureSize(const GlContext& gl, int width, int height, const std::string& what,
                      std::string& error);

} // namespace mixhost
