// The reference host's OpenGL context on macOS: CGL, legacy profile (OpenGL
// 2.1 with the fixed-function stage, which the plug-ins use), without a
// drawable: the host draws into framebuffer objects only.
#include "core/GlContext.h"

namespace mixhost {

namespace {

// A pixel format for offscreen drawing: any GPU (a second, switched-off one
// included), else Apple's software renderer, which every Mac has.
CGLPixelFormatObj choosePixelFormat() {
    const CGLPixelFormatAttribute anyGpu[] = {
        kCGLPFAOpenGLProfile,
        static_cast<CGLPixelFormatAttribute>(kCGLOGLPVersion_Legacy),
        kCGLPFAColorSize,
        static_cast<CGLPixelFormatAttribute>(24),
        kCGLPFAAlphaSize,
        static_cast<CGLPixelFormatAttribute>(8),
        kCGLPFAAccelerated,
        kCGLPFAAllowOfflineRenderers,
        static_cast<CGLPixelFormatAttribute>(0)};
    const CGLPixelFormatAttribute software[] = {
        kCGLPFAOpenGLProfile,
        static_cast<CGLPixelFormatAttribute>(kCGLOGLPVersion_Legacy),
        kCGLPFARendererID,
        static_cast<CGLPixelFormatAttribute>(kCGLRendererGenericFloatID),
        kCGLPFAColorSize,
        static_cast<CGLPixelFormatAttribute>(24),
        kCGLPFAAlphaSize,
        static_cast<CGLPixelFormatAttribute>(8),
        static_cast<CGLPixelFormatAttribute>(0)};
    for (const CGLPixelFormatAttribute* attributes : {anyGpu, software}) {
        CGLPixelFormatObj format = nullptr;
        GLint count = 0;
        if (CGLChoosePixelFormat(attributes, &format, &count) == kCGLNoError && format != nullptr)
            return format;
    }
    return nullptr;
}

} // namespace

std::unique_ptr<GlContext> GlContext::create(std::string& error) {
    std::unique_ptr<GlContext> gl(new GlContext());
    CGLPixelFormatObj format = choosePixelFormat();
    if (format == nullptr) {
        error = "CGL offers no pixel format for a legacy-profile OpenGL context";
        return nullptr;
    }
    const CGLError made = CGLCreateContext(format, nullptr, &gl->context_);
    (void)CGLDestroyPixelFormat(format);
    if (made != kCGLNoError || gl->context_ == nullptr) {
        gl->context_ = nullptr;
        error = std::string("CGL could not create an OpenGL context: ") + CGLErrorString(made);
        return nullptr;
    }
    if (CGLSetCurrentContext(gl->context_) != kCGLNoError) {
        error = "the CGL context cannot be made current";
        return nullptr;
    }
    gl->readLimits();
    return gl;
}

void* currentGlContext() {
    return CGLGetCurrentContext();
}

GlContext::~GlContext() {
    if (context_ == nullptr)
        return;
    if (CGLGetCurrentContext() == context_)
        (void)CGLSetCurrentContext(nullptr);
    (void)CGLDestroyContext(context_);
}

void GlContext::makeCurrent() const {
    if (context_ != nullptr)
        (void)CGLSetCurrentContext(context_);
}

} // namespace mixhost
