// A program built from one fragment-shader text, with its uniform table, and
// the textured quad it draws. Vertices go through the fixed-function stage,
// which hands texture-coordinate set 0 to the shader as gl_TexCoord[0].
//
// Pattern shared with KEMT::Texture: the constructor makes no OpenGL call;
// init() cleans and marks the object initialised; create() builds the program
// on an initialised object that holds none; clean() always releases. Every
// other operation does nothing unless the object is initialised and holds its
// program.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "KEMT_GL.h"
#include "KEMT_Quad.h"
#include "ShaderConstants_OGL.h"

namespace KEMT {

class Shader {
public:
    Shader() = default;
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;
    virtual ~Shader() { clean(); }

    void init() {
        if (initialized)
            clean();
        initialized = true;
    }

    // Compiles and links `source` as the program's only shader. On failure
    // the driver's log goes to standard error and no OpenGL object is kept.
    bool create(const std::string& source) {
        if (!initialized || program != 0 || source.empty())
            return false;

        const GLuint fragment = glCreateShader(GL_FRAGMENT_SHADER);
        const GLchar* text = source.c_str();
        glShaderSource(fragment, 1, &text, nullptr);
        glCompileShader(fragment);
        GLint compiled = 0;
        glGetShaderiv(fragment, GL_COMPILE_STATUS, &compiled);
        if (compiled == 0) {
            GLint length = 0;
            glGetShaderiv(fragment, GL_INFO_LOG_LENGTH, &length);
            reportFailure("Shader compile failure:\n%s\n", length,
                          [fragment](GLsizei size, GLchar* log) {
                              glGetShaderInfoLog(fragment, size, nullptr, log);
                          });
            glDeleteShader(fragment);
            return false;
        }

        program = glCreateProgram();
        glAttachShader(program, fragment);
        glLinkProgram(program);
        GLint linked = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (linked == 0) {
            GLint length = 0;
            glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
            const GLuint failed = program;
            reportFailure("Shader link failure:\n%s\n", length,
                          [failed](GLsizei size, GLchar* log) {
                              glGetProgramInfoLog(failed, size, nullptr, log);
                          });
            glDetachShader(program, fragment);
            glDeleteShader(fragment);
            glDeleteProgram(program);
            program = 0;
            return false;
        }
        // The linked program keeps working without its shader object.
        glDetachShader(program, fragment);
        glDeleteShader(fragment);
        return true;
    }

    void initConstants(const std::vector<std::string>& names) {
        if (!initialized)
            return;
        (void)constants.init(program, names);
    }

    void activate() {
        if (!holdsProgram() || active)
            return;
        active = true;
        glUseProgram(program);
    }

    void deactivate() {
        if (!holdsProgram() || !active)
            return;
        active = false;
        glUseProgram(0);
    }

    void setFloat(const char* name, float value) {
        if (!holdsProgram() || !active)
            return;
        (void)constants.setFloat(name, value);
    }

    // Binds `texture` to the 2D target of `unit`, which stays the active
    // unit, and points the sampler `name` (if the program has it) at the unit.
    void setTexture(int unit, GLuint texture, std::string name) {
        if (!holdsProgram())
            return;
        if (!name.empty())
            (void)constants.setTexture(std::move(name), unit);
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, texture);
    }

    // One quad with texture coordinates (0, 0) at (x, y) to (1, 1) at
    // (x + width, y + height), in the space of the current matrices. Leaves
    // the current colour opaque white.
    void draw(float x, float y, float width, float height) {
        if (!holdsProgram())
            return;
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        drawQuad(x, y, width, height);
    }

    void clean() {
        if (active)
            deactivate();
        initialized = false;
        constants.clear();
        glDeleteProgram(program);
        program = 0;
    }

    GLuint program = 0;
    ConstantTableOGL constants;
    bool initialized = false;
    bool active = false;

private:
    bool holdsProgram() const { return initialized && program != 0; }

    // Prints `format` with the object's info log, which may be empty or
    // unreadable; the buffer always holds a terminated text.
    template <typename ReadLog>
    static void reportFailure(const char* format, GLint length, ReadLog readLog) {
        const GLint size = length > 0 ? length : 0;
        char* log = static_cast<char*>(std::calloc(static_cast<size_t>(size) + 1, 1));
        if (log != nullptr && size > 0)
            readLog(size, log);
        std::fprintf(stderr, format, log != nullptr ? log : "");
        std::free(log);
    }
};

} // namespace KEMT
