// The system's OpenGL, called by name in whatever context is current, the
// same code on every platform: the functions of OpenGL 1.1 to 2.1 and of
// framebuffer objects.
//
// On Windows, opengl32 exports OpenGL 1.1 only; every later entry point
// (KEMT_GL_EntryPoints.h) is looked up with wglGetProcAddress once a context
// is current (loadEntryPoints), and the same names then call through them.
// An entry point not looked up, or one the driver lacks, is a stand-in that
// does nothing and answers 0, so nothing ever calls through a null pointer;
// hasEntryPoint says which ones are real.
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

#include "KEMT_GL_EntryPoints.h"

// The entry points that the toolkit's own classes call: without every one of
// them there is no program and no texture to build.
#define KEMT_GL_TOOLKIT_ENTRY_POINTS(X)                                                            \
    X(glActiveTexture)                                                                             \
    X(glAttachShader)                                                                              \
    X(glBindBuffer)                                                                                \
    X(glCheckFramebufferStatus)                                                                    \
    X(glCompileShader)                                                                             \
    X(glCreateProgram)                                                                             \
    X(glCreateShader)                                                                              \
    X(glDeleteProgram)                                                                             \
    X(glDeleteShader)                                                                              \
    X(glDetachShader)                                                                              \
    X(glGenerateMipmap)                                                                            \
    X(glGetProgramInfoLog)                                                                         \
    X(glGetProgramiv)                                                                              \
    X(glGetShaderInfoLog)                                                                          \
    X(glGetShaderiv)                                                                               \
    X(glGetUniformLocation)                                                                        \
    X(glLinkProgram)                                                                               \
    X(glShaderSource)                                                                              \
    X(glUniform1f)                                                                                 \
    X(glUniform1i)                                                                                 \
    X(glUseProgram)

namespace KEMT {
namespace gl {

// A stand-in of any entry point's type: ignores its arguments, answers 0.
template <typename Function> struct StandIn;
template <typename Result, typename... Args> struct StandIn<Result(APIENTRY*)(Args...)> {
    static Result APIENTRY call(Args...) { return Result(); }
};
template <typename... Args> struct StandIn<void(APIENTRY*)(Args...)> {
    static void APIENTRY call(Args...) {}
};

// One pointer per entry point, shared by the whole module, under OpenGL's
// name of it (which is defined to this pointer further down).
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

// Through void (*)(), the type for "any function", to the entry point's.
template <typename Function> Function as(PROC found) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

} // namespace gl

// Whether `entryPoint` (an OpenGL function by its name, glBlendFuncSeparate)
// calls the driver: false for a stand-in, until loadEntryPoints has found it
// in a context.
template <typename Function> bool hasEntryPoint(Function entryPoint) {
    return entryPoint != &gl::StandIn<Function>::call;
}

// Looks every entry point up in the context current on this thread; each
// one found is used from now on, each one missing is its stand-in. The
// result is true when every entry point the toolkit itself calls was found.
// Any of those missing (or no context current): every entry point goes back
// to its stand-in and the result is false. Each pointer is written once,
// whole, so a call on another thread meets either the old entry point or
// the new one.
inline bool loadEntryPoints() {
#define KEMT_GL_FIND(type, name) const PROC found_##name = gl::lookUp(#name);
    KEMT_GL_ENTRY_POINTS(KEMT_GL_FIND)
#undef KEMT_GL_FIND
    bool complete = true;
#define KEMT_GL_CHECK(name) complete = complete && found_##name != nullptr;
    KEMT_GL_TOOLKIT_ENTRY_POINTS(KEMT_GL_CHECK)
#undef KEMT_GL_CHECK
#define KEMT_GL_SET(type, name)                                                                    \
    gl::name = complete && found_##name != nullptr ? gl::as<type>(found_##name)                    \
                                                   : &gl::StandIn<type>::call;
    KEMT_GL_ENTRY_POINTS(KEMT_GL_SET)
#undef KEMT_GL_SET
    return complete;
}

} // namespace KEMT

// From here on OpenGL's names call through the pointers.
#define KEMT_GL_DEFINE_NAMES 1
#include "KEMT_GL_EntryPoints.h"

#else

namespace KEMT {

// Elsewhere the system's OpenGL library exports every entry point by name.
inline bool loadEntryPoints() {
    return true;
}

template <typename Function> bool hasEntryPoint(Function entryPoint) {
    return entryPoint != nullptr;
}

} // namespace KEMT

#endif
