/* Stand-in SDK: the part of CGL (OpenGL.framework's context interface) that
 * makes an offscreen context: declarations only, macOS's values. */
#ifndef STANDIN_CGL_H
#define STANDIN_CGL_H

#include <OpenGL/gltypes.h>

#ifdef GL_SILENCE_DEPRECATION
#define STANDIN_CGL_API extern
#else
#define STANDIN_CGL_API extern __attribute__((__deprecated__("OpenGL API deprecated")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Both handles are pointers to incomplete structs, so callers can hold and pass them but not look
   inside. The usual order is to choose a pixel format, create a context from it, destroy the
   format, then make the context current before any gl call. */
typedef struct _CGLContextObject* CGLContextObj;
typedef struct _CGLPixelFormatObject* CGLPixelFormatObj;

/* An attribute list is a flat array ended by 0. Size, renderer and profile entries are followed by
   their value, so { kCGLPFADepthSize, 24, 0 } is one request; flags such as kCGLPFAAccelerated
   stand alone. */
typedef enum _CGLPixelFormatAttribute {
    kCGLPFAAllRenderers = 1,
    kCGLPFADoubleBuffer = 5,
    kCGLPFAColorSize = 8,
    kCGLPFAAlphaSize = 11,
    kCGLPFADepthSize = 12,
    kCGLPFAStencilSize = 13,
    kCGLPFARendererID = 70,
    kCGLPFAAccelerated = 73,
    kCGLPFAAllowOfflineRenderers = 96,
    kCGLPFAOpenGLProfile = 99,
} CGLPixelFormatAttribute;

typedef enum _CGLOpenGLProfile {
    kCGLOGLPVersion_Legacy = 0x1000,
    kCGLOGLPVersion_3_2_Core = 0x3200,
} CGLOpenGLProfile;

/* The software renderer. */
enum { kCGLRendererGenericFloatID = 0x00020400 };

typedef enum _CGLError {
    kCGLNoError = 0,
    kCGLBadAttribute = 10000,
    kCGLBadPixelFormat = 10002,
    kCGLBadContext = 10004,
} CGLError;

/* Check the format as well as the error: when nothing matches, the call can return kCGLNoError
   with a null format. */
STANDIN_CGL_API CGLError CGLChoosePixelFormat(const CGLPixelFormatAttribute* attributes,
                                              CGLPixelFormatObj* format, GLint* count);
STANDIN_CGL_API CGLError CGLDestroyPixelFormat(CGLPixelFormatObj format);
STANDIN_CGL_API CGLError CGLCreateContext(CGLPixelFormatObj format, CGLContextObj share,
                                          CGLContextObj* context);
STANDIN_CGL_API CGLError CGLDestroyContext(CGLContextObj context);
/* The current context belongs to the calling thread; passing null detaches it. */
STANDIN_CGL_API CGLError CGLSetCurrentContext(CGLContextObj context);
STANDIN_CGL_API CGLContextObj CGLGetCurrentContext(void);
STANDIN_CGL_API const char* CGLErrorString(CGLError error);

#ifdef __cplusplus
}
#endif

#endif
