/*
 * Stands between the calling code and the GL library: each GL entry point defined here notes its
 * call in one process-wide state and passes it on to the library's own function. GlRecording
 * switches that state on and off, and its queries read the list back. Functions that return or
 * write a value first append the call, then obtain the value from a fake or from the driver, and
 * last store it in the entry by index. Fakes answer only while recording is on. The state has no
 * lock, so recording and GL calls belong on one thread.
 */
#include "GlRecorder.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace gltest {

namespace {

// GlRecording has no data members of its own; its methods work on this single state.
struct RecorderState {
    bool recording = false;
    std::vector<GlCall> calls;
    // "name" or "name:pname" -> the value to answer with.
    std::map<std::string, GLint> fakes;
};

// A function-local static is built on first use, so a GL call made during static initialisation
// already finds it constructed.
RecorderState& recorder() {
    static RecorderState state;
    return state;
}

// The pname is written in decimal: "glGetShaderiv" with 35713 gives "glGetShaderiv:35713". The
// colon keeps these keys apart from the bare names that fakeResult() stores.
std::string fakeKey(const std::string& name, GLenum pname) {
    return name + ":" + std::to_string(pname);
}

// The GL library's own entry point: the next definition after the
// executable's, or the one in GLVND's libOpenGL if the executable does not
// list it among its dependencies.
void* lookup(const char* name) {
    // RTLD_NEXT skips the object this code is in. A plain lookup by name could find the wrapper
    // itself, which would then call itself without end.
    void* function = dlsym(RTLD_NEXT, name);
    if (function == nullptr) {
        // Opened at most once, and the handle is kept for the life of the process, because the
        // wrappers hold on to the pointers taken from it.
        static void* library = dlopen("libOpenGL.so.0", RTLD_NOW | RTLD_GLOBAL);
        if (library != nullptr)
            function = dlsym(library, name);
    }
    if (function == nullptr) {
        std::fprintf(stderr, "GlRecorder: the GL library has no %s\n", name);
        // The wrappers call the returned pointer without testing it, so a missing function has to
        // end the process here.
        std::abort();
    }
    return function;
}

// Appends a call while recording; returns its index or -1. Nothing is
// allocated while no recording is open, so allocation counts stay honest.
long record(const char* name, std::vector<double> args, const std::string& text = std::string()) {
    RecorderState& state = recorder();
    if (!state.recording)
        return -1;
    state.calls.push_back(GlCall{name, std::move(args), text, 0});
    return static_cast<long>(state.calls.size()) - 1;
}

// Looks at the flag before the arguments are copied into a vector, since that copy would allocate
// even for a call that is then dropped.
long record(const char* name, std::initializer_list<double> args,
            const std::string& text = std::string()) {
    if (!recorder().recording)
        return -1;
    return record(name, std::vector<double>(args), text);
}

// Takes the index from record(), where -1 means the call was not recorded. An index stays right
// when the list grows and moves its entries, but not across clear(), so nothing may clear the list
// between the two calls.
void setResult(long index, double result) {
    if (index >= 0)
        recorder().calls[static_cast<size_t>(index)].result = result;
}

// Leaves `value` alone when there is no fake, so callers must then ask the driver themselves. A
// fake is not used up: it answers each matching call until the recording stops.
bool faked(const std::string& key, GLint& value) {
    const RecorderState& state = recorder();
    if (!state.recording)
        return false;
    const auto entry = state.fakes.find(key);
    if (entry == state.fakes.end())
        return false;
    value = entry->second;
    return true;
}

// %g drops trailing zeros, so 3.0 becomes "3" and 0.5 stays "0.5"; it keeps six significant
// digits.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

} // namespace

std::string GlCall::str() const {
    std::string out = name + "(";
    for (size_t i = 0; i < args.size(); ++i)
        out += (i > 0 ? ", " : "") + number(args[i]);
    // The string comes last, after the numbers, and is not escaped. An empty string is left out,
    // so a null uniform name prints as glGetUniformLocation(3).
    if (!text.empty())
        out += (args.empty() ? "\"" : ", \"") + text + "\"";
    return out + ")";
}

// Because the state is shared, opening a second recording while another is alive empties the first
// one's list and fakes, and destroying either stops both.
GlRecording::GlRecording() {
    RecorderState& state = recorder();
    state.calls.clear();
    state.fakes.clear();
    state.recording = true;
}

GlRecording::~GlRecording() {
    stop();
    recorder().calls.clear();
}

// Fakes go together with the flag, so none carries over, while the calls are kept for checks made
// afterwards.
void GlRecording::stop() {
    recorder().recording = false;
    recorder().fakes.clear();
}

// Drops only the calls. Recording goes on and the fakes stay set, so a test can discard its setup
// calls and then look at one step.
void GlRecording::clear() {
    recorder().calls.clear();
}

// This is the live list, not a snapshot: later GL calls extend it and clear() empties it. Copy it
// to compare two moments.
const std::vector<GlCall>& GlRecording::calls() const {
    return recorder().calls;
}

std::vector<std::string> GlRecording::names() const {
    std::vector<std::string> out;
    for (const GlCall& call : calls())
        out.push_back(call.name);
    return out;
}

std::vector<std::string> GlRecording::strings() const {
    std::vector<std::string> out;
    for (const GlCall& call : calls())
        out.push_back(call.str());
    return out;
}

std::vector<GlCall> GlRecording::named(const std::string& name) const {
    std::vector<GlCall> out;
    for (const GlCall& call : calls())
        if (call.name == name)
            out.push_back(call);
    return out;
}

std::size_t GlRecording::count(const std::string& name) const {
    return named(name).size();
}

// Setting the same name again replaces the earlier value. Fakes have to be set after the recording
// is opened, since its constructor empties the map.
void GlRecording::fakeResult(const std::string& name, GLint value) {
    recorder().fakes[name] = value;
}

void GlRecording::fakeParameter(const std::string& name, GLenum pname, GLint value) {
    recorder().fakes[fakeKey(name, pname)] = value;
}

} // namespace gltest

using gltest::faked;
using gltest::fakeKey;
using gltest::lookup;
using gltest::record;
using gltest::recorder;
using gltest::setResult;

// The real entry point of the function it is used in, looked up once.
#define GL_REAL(function)                                                                          \
    static const auto real = reinterpret_cast<decltype(&function)>(lookup(#function))

namespace {

// A double holds every 32-bit unsigned value exactly, so names and enums survive the conversion.
double u(GLuint value) {
    return static_cast<double>(value);
}

// A getter with one integer result, which a recording may fake per pname.
// `args` are the recorded arguments, `ask` calls the driver.
template <typename Ask>
void getInteger(const char* name, std::initializer_list<double> args, GLenum pname, GLint* params,
                Ask ask) {
    const long index = record(name, args);
    GLint value = 0;
    if (params != nullptr && faked(fakeKey(name, pname), value))
        *params = value;
    else
        ask();
    // Only the first integer is kept as the result, also for a pname such as GL_VIEWPORT, for
    // which the driver writes four. A fake likewise fills just the first.
    if (params != nullptr)
        setResult(index, *params);
}

} // namespace

extern "C" {

// The plain wrappers follow this pattern: record, then forward unchanged. The arguments are noted
// before the driver runs, so the list keeps the order in which calls were made.
void glUseProgram(GLuint program) {
    GL_REAL(glUseProgram);
    record("glUseProgram", {u(program)});
    real(program);
}

// A faked value replaces the driver call altogether, so no shader object exists behind it. Faking
// 0 gives the caller what a failed creation returns.
GLuint glCreateShader(GLenum type) {
    GL_REAL(glCreateShader);
    const long index = record("glCreateShader", {u(type)});
    GLint value = 0;
    const GLuint shader = faked("glCreateShader", value) ? static_cast<GLuint>(value) : real(type);
    setResult(index, shader);
    return shader;
}

void glShaderSource(GLuint shader, GLsizei count, const GLchar* const* string,
                    const GLint* length) {
    GL_REAL(glShaderSource);
    std::string text;
    // Joins the pieces into one text as GL does: a length of zero or more limits its piece, while
    // a negative one or a missing array means the piece ends at its null character. Pieces
    // "abcdef" and "gh" with lengths 3 and -1 give "abcgh".
    for (GLsizei i = 0; string != nullptr && i < count; ++i) {
        if (string[i] == nullptr)
            continue;
        if (length != nullptr && length[i] >= 0)
            text.append(string[i], static_cast<size_t>(length[i]));
        else
            text.append(string[i]);
    }
    // The third number tells whether an array of lengths was passed.
    record("glShaderSource", {u(shader), static_cast<double>(count), length != nullptr ? 1.0 : 0.0},
           text);
    real(shader, count, string, length);
}

void glCompileShader(GLuint shader) {
    GL_REAL(glCompileShader);
    record("glCompileShader", {u(shader)});
    real(shader);
}

// Faking GL_COMPILE_STATUS as 0 makes a compiled shader look failed to the caller. The info log is
// not faked with it and still comes from the driver.
void glGetShaderiv(GLuint shader, GLenum pname, GLint* params) {
    GL_REAL(glGetShaderiv);
    getInteger("glGetShaderiv", {u(shader), u(pname)}, pname, params,
               [&] { real(shader, pname, params); });
}

// The log and its length are outputs and are not recorded; the entry holds only the shader and the
// buffer size.
void glGetShaderInfoLog(GLuint shader, GLsizei bufSize, GLsizei* length, GLchar* infoLog) {
    GL_REAL(glGetShaderInfoLog);
    record("glGetShaderInfoLog", {u(shader), static_cast<double>(bufSize)});
    real(shader, bufSize, length, infoLog);
}

void glDeleteShader(GLuint shader) {
    GL_REAL(glDeleteShader);
    record("glDeleteShader", {u(shader)});
    real(shader);
}

GLuint glCreateProgram(void) {
    GL_REAL(glCreateProgram);
    const long index = record("glCreateProgram", {});
    GLint value = 0;
    const GLuint program = faked("glCreateProgram", value) ? static_cast<GLuint>(value) : real();
    setResult(index, program);
    return program;
}

void glAttachShader(GLuint program, GLuint shader) {
    GL_REAL(glAttachShader);
    record("glAttachShader", {u(program), u(shader)});
    real(program, shader);
}

void glDetachShader(GLuint program, GLuint shader) {
    GL_REAL(glDetachShader);
    record("glDetachShader", {u(program), u(shader)});
    real(program, shader);
}

void glLinkProgram(GLuint program) {
    GL_REAL(glLinkProgram);
    record("glLinkProgram", {u(program)});
    real(program);
}

void glGetProgramiv(GLuint program, GLenum pname, GLint* params) {
    GL_REAL(glGetProgramiv);
    getInteger("glGetProgramiv", {u(program), u(pname)}, pname, params,
               [&] { real(program, pname, params); });
}

void glGetProgramInfoLog(GLuint program, GLsizei bufSize, GLsizei* length, GLchar* infoLog) {
    GL_REAL(glGetProgramInfoLog);
    record("glGetProgramInfoLog", {u(program), static_cast<double>(bufSize)});
    real(program, bufSize, length, infoLog);
}

void glDeleteProgram(GLuint program) {
    GL_REAL(glDeleteProgram);
    record("glDeleteProgram", {u(program)});
    real(program);
}

GLint glGetUniformLocation(GLuint program, const GLchar* name) {
    GL_REAL(glGetUniformLocation);
    const long index =
        record("glGetUniformLocation", {u(program)}, name != nullptr ? name : std::string());
    GLint location = 0;
    // The result may be -1, which GL returns for a name that is not an active uniform. It is
    // stored like any other location.
    if (!faked("glGetUniformLocation", location))
        location = real(program, name);
    setResult(index, location);
    return location;
}

void glUniform1f(GLint location, GLfloat v0) {
    GL_REAL(glUniform1f);
    // The float is widened to double without rounding, so 0.1f is stored as about 0.100000001, not
    // as 0.1. Compare args with the float constant; str() prints 0.1 either way.
    record("glUniform1f", {static_cast<double>(location), v0});
    real(location, v0);
}

void glUniform1i(GLint location, GLint v0) {
    GL_REAL(glUniform1i);
    record("glUniform1i", {static_cast<double>(location), static_cast<double>(v0)});
    real(location, v0);
}

void glActiveTexture(GLenum texture) {
    GL_REAL(glActiveTexture);
    record("glActiveTexture", {u(texture)});
    real(texture);
}

void glBindTexture(GLenum target, GLuint texture) {
    GL_REAL(glBindTexture);
    record("glBindTexture", {u(target), u(texture)});
    real(target, texture);
}

void glBindBuffer(GLenum target, GLuint buffer) {
    GL_REAL(glBindBuffer);
    record("glBindBuffer", {u(target), u(buffer)});
    real(target, buffer);
}

void glGenTextures(GLsizei n, GLuint* textures) {
    GL_REAL(glGenTextures);
    const long index = record("glGenTextures", {static_cast<double>(n)});
    real(n, textures);
    // The names exist only after the driver has run, so the result is filled in last. It holds the
    // first name; further ones are not recorded.
    if (n > 0 && textures != nullptr)
        setResult(index, textures[0]);
}

void glDeleteTextures(GLsizei n, const GLuint* textures) {
    GL_REAL(glDeleteTextures);
    // The list length varies with n, so a vector is built by hand, and only while recording.
    // Deleting textures 5 and 6 reads glDeleteTextures(2, 5, 6).
    if (recorder().recording) {
        std::vector<double> args = {static_cast<double>(n)};
        for (GLsizei i = 0; textures != nullptr && i < n; ++i)
            args.push_back(u(textures[i]));
        record("glDeleteTextures", std::move(args));
    }
    real(n, textures);
}

void glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                  GLint border, GLenum format, GLenum type, const void* pixels) {
    GL_REAL(glTexImage2D);
    // The pixel pointer is left out, so the entry does not tell whether image data was passed.
    record("glTexImage2D",
           {u(target), static_cast<double>(level), static_cast<double>(internalformat),
            static_cast<double>(width), static_cast<double>(height), static_cast<double>(border),
            u(format), u(type)});
    real(target, level, internalformat, width, height, border, format, type, pixels);
}

void glGenerateMipmap(GLenum target) {
    GL_REAL(glGenerateMipmap);
    record("glGenerateMipmap", {u(target)});
    real(target);
}

void glPixelStorei(GLenum pname, GLint param) {
    GL_REAL(glPixelStorei);
    record("glPixelStorei", {u(pname), static_cast<double>(param)});
    real(pname, param);
}

void glGetIntegerv(GLenum pname, GLint* params) {
    GL_REAL(glGetIntegerv);
    getInteger("glGetIntegerv", {u(pname)}, pname, params, [&] { real(pname, params); });
}

void glColor4f(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
    GL_REAL(glColor4f);
    record("glColor4f", {red, green, blue, alpha});
    real(red, green, blue, alpha);
}

void glBegin(GLenum mode) {
    GL_REAL(glBegin);
    record("glBegin", {u(mode)});
    real(mode);
}

void glEnd(void) {
    GL_REAL(glEnd);
    record("glEnd", {});
    real();
}

void glTexCoord2f(GLfloat s, GLfloat t) {
    GL_REAL(glTexCoord2f);
    record("glTexCoord2f", {s, t});
    real(s, t);
}

void glVertex2f(GLfloat x, GLfloat y) {
    GL_REAL(glVertex2f);
    record("glVertex2f", {x, y});
    real(x, y);
}

void glTexParameteri(GLenum target, GLenum pname, GLint param) {
    GL_REAL(glTexParameteri);
    // Enums appear as decimal numbers: setting GL_TEXTURE_MIN_FILTER to GL_LINEAR on GL_TEXTURE_2D
    // reads glTexParameteri(3553, 10241, 9729).
    record("glTexParameteri", {u(target), u(pname), static_cast<double>(param)});
    real(target, pname, param);
}

void glEnable(GLenum cap) {
    GL_REAL(glEnable);
    record("glEnable", {u(cap)});
    real(cap);
}

void glDisable(GLenum cap) {
    GL_REAL(glDisable);
    record("glDisable", {u(cap)});
    real(cap);
}

void glBlendFunc(GLenum sfactor, GLenum dfactor) {
    GL_REAL(glBlendFunc);
    record("glBlendFunc", {u(sfactor), u(dfactor)});
    real(sfactor, dfactor);
}

void glPushAttrib(GLbitfield mask) {
    GL_REAL(glPushAttrib);
    record("glPushAttrib", {u(mask)});
    real(mask);
}

void glPopAttrib(void) {
    GL_REAL(glPopAttrib);
    record("glPopAttrib", {});
    real();
}

GLenum glCheckFramebufferStatus(GLenum target) {
    GL_REAL(glCheckFramebufferStatus);
    const long index = record("glCheckFramebufferStatus", {u(target)});
    // Fakes are stored as GLint, so the status passes through that type and is cast back on
    // return; framebuffer status enums fit in it unchanged.
    GLint status = 0;
    if (!faked("glCheckFramebufferStatus", status))
        status = static_cast<GLint>(real(target));
    setResult(index, status);
    return static_cast<GLenum>(status);
}

} // extern "C"
