// Records the OpenGL calls that the code under test makes, without touching
// that code.
//
// How it works: GlRecorder.cpp defines, in the test executable itself, the GL
// entry points that the toolkit and the plug-in use (glUseProgram,
// glCreateShader, ..., glVertex2f) with the prototypes of <GL/gl.h>. Each one
// appends a GlCall while a GlRecording is alive and then forwards to the real
// function of the GL library (found once with dlsym(RTLD_NEXT, name)).
//
//  - Code compiled into the test executable binds to these definitions at
//    link time. test_support is an OBJECT library, so its object files are
//    always linked, never dropped as an unreferenced archive member.
//  - A plug-in module loaded with dlopen binds its undefined GL symbols at
//    load time to the first definition in the global scope, which is the
//    executable's, provided the executable exports them. Linking test_support
//    adds -Wl,--export-dynamic (what ENABLE_EXPORTS does) to the executable;
//    setting ENABLE_EXPORTS ON on the test target says so where it is read.
//  - The host core in the same executable is intercepted too, so open a
//    GlRecording only around the code under test (and set
//    host.drawOnRenderDeck = false when the host's own drawing is in the way).
//
// Usage:
//     gltest::GlRecording gl;
//     shader.activate();
//     shader.activate();
//     EXPECT_EQ(gl.count("glUseProgram"), 1u);
//     EXPECT_EQ(gl.strings(), (std::vector<std::string>{"glUseProgram(3)"}));
//
// A recording can also make some calls answer with a value of its own instead
// of asking the driver (fakeResult, fakeParameter), for failures that a real
// driver does not produce on demand.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "KEMT_GL.h"

namespace gltest {

struct GlCall {
    std::string name;         // "glUseProgram"
    std::vector<double> args; // the numeric arguments that matter, in order
    std::string text;         // a string argument: shader source, uniform name
    double result = 0;        // what the call returned or wrote (names, locations, values)

    // "glUseProgram(3)", "glGetUniformLocation(3, \"seed\")"; integers in
    // decimal, floats as %g. The result is not part of it.
    std::string str() const;
};

class GlRecording {
public:
    // Starts recording with an empty list. Only one recording at a time.
    GlRecording();
    // Stops recording and drops the fakes.
    ~GlRecording();
    GlRecording(const GlRecording&) = delete;
    GlRecording& operator=(const GlRecording&) = delete;

    // Stops recording (and faking); the calls stay readable.
    void stop();
    void clear();

    const std::vector<GlCall>& calls() const;
    std::vector<std::string> names() const;
    std::vector<std::string> strings() const;
    std::vector<GlCall> named(const std::string& name) const;
    std::size_t count(const std::string& name) const;

    // While recording: `name` (glCreateShader, glCreateProgram,
    // glGetUniformLocation, glCheckFramebufferStatus) returns `value` without calling the driver.
    void fakeResult(const std::string& name, GLint value);
    // While recording: `name` (glGetShaderiv, glGetProgramiv, glGetIntegerv)
    // asked for `pname` writes `value` without calling the driver.
    void fakeParameter(const std::string& name, GLenum pname, GLint value);
};

} // namespace gltest
