/*
 * Makes a windowless OpenGL context through EGL where the platform is neither macOS nor Windows,
 * and holds what all platforms share: the limits, the offscreen framebuffer, pixel reading and the
 * size check. create() goes from display to API to context, makes it current and only then calls
 * readLimits(), because OpenGL answers queries only for a current context. Framebuffer and the
 * read functions also act on whatever context is current on the calling thread. checkPictureSize()
 * compares against the limits stored at that first reading.
 */
#include "core/GlContext.h"

#if !defined(__APPLE__) && !defined(_WIN32)
#include <EGL/eglext.h>
#endif

#include <algorithm>

namespace mixhost {

namespace {

std::string glString(GLenum name) {
    const GLubyte* text = glGetString(name);
    // glGetString() gives null on failure, for instance with no context current, and a std::string
    // must not be built from null.
    return text != nullptr ? reinterpret_cast<const char*>(text) : std::string();
}

} // namespace

void GlContext::readLimits() {
    renderer_ = glString(GL_RENDERER);
    version_ = glString(GL_VERSION);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize_);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxRenderbufferSize_);
}

std::unique_ptr<GlContext> GlContext::adoptCurrent() {
    // The platform handles keep their null defaults, which is what makes the destructor and
    // makeCurrent() do nothing for an adopted context.
    std::unique_ptr<GlContext> gl(new GlContext());
    gl->readLimits();
    return gl;
}

bool GlContext::isSoftware() const {
    return renderer_.find("llvmpipe") != std::string::npos ||
           renderer_.find("softpipe") != std::string::npos ||
           renderer_.find("Apple Software Renderer") != std::string::npos;
}

#if !defined(__APPLE__) && !defined(_WIN32)
std::unique_ptr<GlContext> GlContext::create(std::string& error) {
    // Each early return below destroys this half-built object, so a handle has to be stored in it
    // as soon as it exists: the destructor then undoes just the steps that were reached.
    std::unique_ptr<GlContext> gl(new GlContext());
    gl->display_ =
        eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (gl->display_ == EGL_NO_DISPLAY) {
        error = "no EGL display on the surfaceless platform (is Mesa's EGL installed?)";
        return nullptr;
    }
    if (eglInitialize(gl->display_, nullptr, nullptr) != EGL_TRUE) {
        // Without this the destructor would make its EGL calls on a display that was never
        // initialised.
        gl->display_ = EGL_NO_DISPLAY;
        error = "EGL could not be initialised";
        return nullptr;
    }
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
        error = "EGL offers no desktop OpenGL";
        return nullptr;
    }
    const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    gl->context_ = eglCreateContext(gl->display_, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (gl->context_ == EGL_NO_CONTEXT) {
        error = "EGL could not create a compatibility-profile OpenGL context";
        return nullptr;
    }
    if (eglMakeCurrent(gl->display_, EGL_NO_SURFACE, EGL_NO_SURFACE, gl->context_) != EGL_TRUE) {
        error = "the OpenGL context cannot be made current without a surface";
        return nullptr;
    }
    gl->readLimits();
    return gl;
}

void* currentGlContext() {
    return eglGetCurrentContext();
}

GlContext::~GlContext() {
    if (display_ == EGL_NO_DISPLAY)
        return;
    // The context is released first, because EGL puts off destroying one that is still current.
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_ != EGL_NO_CONTEXT)
        eglDestroyContext(display_, context_);
    eglTerminate(display_);
    eglReleaseThread();
}

void GlContext::makeCurrent() const {
    if (display_ == EGL_NO_DISPLAY)
        return;
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
}
#endif

// Leaves the new framebuffer bound and the viewport set to its size. It has a colour attachment
// only, no depth or stencil, and a failure shows in complete() alone.
Framebuffer::Framebuffer(int width, int height) : width_(width), height_(height) {
    glGenRenderbuffers(1, &color_);
    glBindRenderbuffer(GL_RENDERBUFFER, color_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_);
    complete_ = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glViewport(0, 0, width, height);
}

Framebuffer::~Framebuffer() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer_);
    glDeleteRenderbuffers(1, &color_);
}

void Framebuffer::bind() const {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, width_, height_);
}

std::vector<unsigned char> Framebuffer::readRgba() const {
    // Binds the read target only, so drawing goes on into whichever framebuffer was bound for it.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    return readPixelsTopDown(0, 0, width_, height_);
}

PixelRows readPixels(int x, int y, int width, int height, unsigned char* buffer) {
    GLint packAlignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    // Rows must be packed tightly. With an alignment of 8, rows of 3 pixels (12 bytes) would start
    // 16 bytes apart and overrun a buffer of width * height * 4 bytes. The caller's setting is put
    // back afterwards.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, buffer);
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    // OpenGL's rows run bottom up.
    return PixelRows{buffer, width, height, true, false};
}

std::vector<unsigned char> readPixelsTopDown(int x, int y, int width, int height) {
    // The cast comes first so that the whole product is computed in size_t: 32768 x 32768 x 4
    // would overflow an int.
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
    return imageOf(readPixels(x, y, width, height, pixels.data())).rgba;
}

int maxPictureSide(const GlContext& gl) {
    // Both limits count, since the output is a renderbuffer and a deck picture is a texture.
    return std::min(gl.maxTextureSize(), gl.maxRenderbufferSize());
}

bool checkPictureSize(const GlContext& gl, int width, int height, const std::string& what,
                      std::string& error) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (width <= 0 || height <= 0) {
        error = what + " " + size + " is empty: both sides must be at least 1";
        return false;
    }
    // A side equal to the limit is accepted: with a limit of 16384, 16384x1 passes and 16385x1
    // fails. `error` is left untouched on success.
    const int limit = maxPictureSide(gl);
    if (width > limit || height > limit) {
        error = what + " " + size + " is beyond this OpenGL context's limit of " +
                std::to_string(limit) + " pixels a side (GL_MAX_TEXTURE_SIZE " +
                std::to_string(gl.maxTextureSize()) + ", GL_MAX_RENDERBUFFER_SIZE " +
                std::to_string(gl.maxRenderbufferSize()) + ")";
        return false;
    }
    return true;
}

} // namespace mixhost
