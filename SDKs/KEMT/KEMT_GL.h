// The system's OpenGL, called by name in whatever context is current.
//
// On Windows, opengl32 exports OpenGL 1.1 only; the later entry points that
// the toolkit uses are looked up with wglGetProcAddress once a context is
// current (loadEntryPoints), and the same names then call through them. Until
// a lookup has succeeded each of them is a stand-in that does nothing and
// answers 0, so nothing ever calls through a null pointer; the only calls
// that come before a device start release names 0, which OpenGL ignores too.
#pragma once

#if defined(__APPLE__)
#define GL_SILENCE_DEPRECATION 1
#include <OpenGL/gl.h>
#include <OpenGL/glext.h>
#elif defined(_WIN32)
// The lean <windows.h> leaves out COM's headers, whose DllGetClassObject
// would clash with the plug-in's factory.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN 1
#endif
#ifndef NOMINMAX
#define NOMINMAX 1
#endif
#include <windows.h>

#include <GL/gl.h>
#include <GL/glext.h>
#else
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>
#endif

#if defined(_WIN32)

namespace KEMT {
namespace gl {

// Every entry point past OpenGL 1.1 that the toolkit and the plug-in call:
// its function type and its name.
#define KEMT_GL_ENTRY_POINTS(X)                                                                    \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                                                     \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                                                       \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                                                           \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)                                   \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                                                     \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                                                     \
    X(PFNGLCREATESHADERPROC, glCreateShader)                                                       \
    X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                                                     \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                                                       \
    X(PFNGLDETACHSHADERPROC, glDetachShader)                                                       \
    X(PFNGLGENERATEMIPMAPPROC, glGenerateMipmap)                                                   \
    X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                                             \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                                                       \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                                               \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                                         \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                                           \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                                         \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                                                       \
    X(PFNGLUNIFORM1FPROC, glUniform1f)                                                             \
    X(PFNGLUNIFORM1IPROC, glUniform1i)                                                             \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)

// A stand-in of any of those types: ignores its arguments, answers 0.
template <typename Function> struct StandIn;
template <typename Result, typename... Args> struct StandIn<Result(APIENTRY*)(Args...)> {
    static Result APIENTRY call(Args...) { return Result(); }
};
template <typename... Args> struct StandIn<void(APIENTRY*)(Args...)> {
    static void APIENTRY call(Args...) {}
};

// One pointer per entry point, shared by the whole module.
#define KEMT_GL_DECLARE(type, name) inline type name = &StandIn<type>::call;
KEMT_GL_ENTRY_POINTS(KEMT_GL_DECLARE)
#undef KEMT_GL_DECLARE

// Entry point `name` of the current context, or null where wglGetProcAddress
// does not know it: it answers null then, or one of the small values that
// some drivers return instead.
inline PROC lookUp(const char* name) {
    const PROC found = wglGetProcAddress(name);
    const INT_PTR value = reinterpret_cast<INT_PTR>(found);
    if (value >= -1 && value <= 3)
        return nullptr;
    return found;
}

} // namespace gl

// Looks every entry point up in the context current on this thread. All of
// them found: they are used from now on, and the result is true. Any one
// missing (or no context current): every entry point goes back to its
// stand-in, and the result is false.
inline bool loadEntryPoints() {
#define KEMT_GL_FIND(type, name) const PROC found_##name = gl::lookUp(#name);
    KEMT_GL_ENTRY_POINTS(KEMT_GL_FIND)
#undef KEMT_GL_FIND
    bool complete = true;
#define KEMT_GL_CHECK(type, name) complete = complete && found_##name != nullptr;
    KEMT_GL_ENTRY_POINTS(KEMT_GL_CHECK)
#undef KEMT_GL_CHECK
    // Through void (*)(), the type for "any function", to the entry point's.
#define KEMT_GL_SET(type, name)                                                                    \
    gl::name = complete ? reinterpret_cast<type>(reinterpret_cast<void (*)()>(found_##name))       \
                        : &gl::StandIn<type>::call;
    KEMT_GL_ENTRY_POINTS(KEMT_GL_SET)
#undef KEMT_GL_SET
    return complete;
}

} // namespace KEMT

// The toolkit's code calls the entry points by their OpenGL names.
#define glActiveTexture KEMT::gl::glActiveTexture
#define glAttachShader KEMT::gl::glAttachShader
#define glBindBuffer KEMT::gl::glBindBuffer
#define glCheckFramebufferStatus KEMT::gl::glCheckFramebufferStatus
#define glCompileShader KEMT::gl::glCompileShader
#define glCreateProgram KEMT::gl::glCreateProgram
#define glCreateShader KEMT::gl::glCreateShader
#define glDeleteProgram KEMT::gl::glDeleteProgram
#define glDeleteShader KEMT::gl::glDeleteShader
#define glDetachShader KEMT::gl::glDetachShader
#define glGenerateMipmap KEMT::gl::glGenerateMipmap
#define glGetProgramInfoLog KEMT::gl::glGetProgramInfoLog
#define glGetProgramiv KEMT::gl::glGetProgramiv
#define glGetShaderInfoLog KEMT::gl::glGetShaderInfoLog
#define glGetShaderiv KEMT::gl::glGetShaderiv
#define glGetUniformLocation KEMT::gl::glGetUniformLocation
#define glLinkProgram KEMT::gl::glLinkProgram
#define glShaderSource KEMT::gl::glShaderSource
#define glUniform1f KEMT::gl::glUniform1f
#define glUniform1i KEMT::gl::glUniform1i
#define glUseProgram KEMT::gl::glUseProgram

#else

namespace KEMT {

// Elsewhere the system's OpenGL library exports every entry point by name.
inline bool loadEntryPoints() {
    return true;
}

} // namespace KEMT

#endif
