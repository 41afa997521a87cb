// KEMT::Shader and KEMT::ConstantTableOGL on a real compatibility context.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GlRecorder.h"
#include "GlTest.h"
#include "KEMT_Shader.h"
#include "Velmoran_PS_OGL.h"

namespace {

using gltest::GlRecording;
using Strings = std::vector<std::string>;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Shows the interpolated texture coordinate as red and green.
const std::string kCoordinates =
    "void main() { gl_FragColor = vec4(gl_TexCoord[0].st, 0.0, 1.0); }";
// "unusedValue" is declared but unused, so the compiler drops it.
const std::string kUniforms =
    "uniform float gain; uniform float bias; uniform float unusedValue;"
    "uniform sampler2D picture;"
    "void main() { gl_FragColor = texture2D(picture, gl_TexCoord[0].st) * gain + bias; }";
// The name is not declared anywhere, so this fails in the compiler, before a link is tried.
const std::string kNoCompile = "void main() { gl_FragColor = missingValue; }";
// Compiles, but the function it calls is never defined.
const std::string kNoLink = "vec4 shade(); void main() { gl_FragColor = shade(); }";

GLint integer(GLenum name) {
    // A query that fails leaves the variable untouched, so -1 keeps a failure from looking like a
    // genuine 0, the value several tests expect.
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
}

GLint programParameter(GLuint program, GLenum name) {
    GLint value = -1;
    glGetProgramiv(program, name, &value);
    return value;
}

// The logs the driver gives for a source, made apart from the code under test.
GLuint compiledShader(const std::string& source) {
    // The compile status is not checked, because the callers want the log of a source that fails
    // as well. The caller must delete the shader.
    const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
    const GLchar* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    return shader;
}

std::string compileLog(const std::string& source) {
    const GLuint shader = compiledShader(source);
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The length GL reports includes the closing null and is 0 when there is no log. At least one
    // byte is kept, so &log[0] has room for the terminator.
    std::string log(static_cast<size_t>(length > 0 ? length : 1), '\0');
    glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, &log[0]);
    glDeleteShader(shader);
    // Going through c_str() ends the string at the first null, which drops the terminator that the
    // buffer had to hold.
    return log.c_str();
}

std::string linkLog(const std::string& source) {
    const GLuint shader = compiledShader(source);
    const GLuint program = glCreateProgram();
    glAttachShader(program, shader);
    glLinkProgram(program);
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<size_t>(length > 0 ? length : 1), '\0');
    glGetProgramInfoLog(program, static_cast<GLsizei>(log.size()), nullptr, &log[0]);
    // Deleting the program detaches the shader, so the delete that follows frees it at once
    // instead of only marking it.
    glDeleteProgram(program);
    glDeleteShader(shader);
    return log.c_str();
}

class ShaderTest : public gltest::GlTest {
protected:
    ShaderTest() : GlTest(32, 32) {}

    // A shader in Built state from `source`.
    void build(KEMT::Shader& shader, const std::string& source) {
        // init() comes first because create() refuses a shader without it. The ASSERTs require a
        // void function and end only this helper, not the test that called it.
        shader.init();
        ASSERT_TRUE(shader.create(source));
        ASSERT_NE(shader.program, 0u);
    }
};

TEST_F(ShaderTest, CreateInTheWrongStateMakesNoGlCall) {
    KEMT::Shader never;
    KEMT::Shader empty;
    empty.init();
    KEMT::Shader held;
    build(held, kCoordinates);
    const GLuint heldProgram = held.program;

    // The shader is held by reference, so create() runs on the objects prepared above. Two of them
    // have no program and must stay at 0; the third must keep the one it has.
    struct Case {
        const char* what;
        KEMT::Shader& shader;
        std::string source;
        GLuint program;
    };
    const Case cases[] = {{"never initialised", never, kCoordinates, 0},
                          {"empty source", empty, "", 0},
                          {"program held", held, kCoordinates, heldProgram}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Started only after the shaders are prepared, so the calls that built the held one are
        // not in the list.
        GlRecording gl;
        EXPECT_FALSE(c.shader.create(c.source));
        EXPECT_EQ(gl.strings(), Strings{});
        EXPECT_EQ(c.shader.program, c.program);
    }
    EXPECT_EQ(glIsProgram(heldProgram), GL_TRUE);
}

TEST_F(ShaderTest, CreateLeavesOneLinkedProgramWithNoShaderAndAnEmptyTable) {
    KEMT::Shader shader;
    shader.init();
    GlRecording gl;
    ASSERT_TRUE(shader.create(kCoordinates));
    gl.stop();

    const std::vector<gltest::GlCall> sources = gl.named("glShaderSource");
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].text, kCoordinates);
    EXPECT_EQ(sources[0].args[1], 1.0); // one string
    EXPECT_EQ(sources[0].args[2], 0.0); // no array of lengths
    const std::vector<gltest::GlCall> made = gl.named("glCreateShader");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].args[0], GL_FRAGMENT_SHADER);
    // A shader that is deleted but still attached goes on being a shader for GL. GL_FALSE
    // therefore shows that it was detached as well as deleted, in line with the count of 0
    // attached shaders below.
    EXPECT_EQ(glIsShader(static_cast<GLuint>(made[0].result)), GL_FALSE);

    EXPECT_EQ(programParameter(shader.program, GL_LINK_STATUS), GL_TRUE);
    EXPECT_EQ(programParameter(shader.program, GL_ATTACHED_SHADERS), 0);
    EXPECT_TRUE(shader.initialized);
    EXPECT_FALSE(shader.active);
    EXPECT_TRUE(shader.constants.empty());
    // Creating a program must not disturb the one in use; that is left to activate().
    EXPECT_EQ(gl.count("glUseProgram"), 0u);
}

TEST_F(ShaderTest, CompileFailurePrintsTheCompilerLogAndAllowsAnotherCreate) {
    // The wording of a log differs between drivers, so the expected text is asked of this driver
    // first, before stderr is captured and the calls are recorded.
    const std::string log = compileLog(kNoCompile);
    ASSERT_FALSE(log.empty());

    KEMT::Shader shader;
    shader.init();
    GlRecording gl;
    CaptureStderr();
    EXPECT_FALSE(shader.create(kNoCompile));
    EXPECT_EQ(GetCapturedStderr(), "Shader compile failure:\n" + log + "\n");
    gl.stop();
    EXPECT_EQ(shader.program, 0u);
    // The program object is made only once the shader has compiled, so this failure has none to
    // clean up.
    EXPECT_EQ(gl.count("glCreateProgram"), 0u);
    const GLuint made = static_cast<GLuint>(gl.named("glCreateShader").at(0).result);
    EXPECT_EQ(glIsShader(made), GL_FALSE);

    // No init() in between: a failed create leaves the shader ready for the next one.
    EXPECT_TRUE(shader.create(kCoordinates));
    EXPECT_NE(shader.program, 0u);
}

TEST_F(ShaderTest, LinkFailurePrintsTheProgramLogAndKeepsNoObject) {
    // Makes sure that the source fails where this test needs it to. If the compiler already
    // rejected it, the link path would not be reached.
    ASSERT_EQ(compileLog(kNoLink).find("error"), std::string::npos);
    const std::string log = linkLog(kNoLink);
    ASSERT_FALSE(log.empty());

    KEMT::Shader shader;
    shader.init();
    GlRecording gl;
    CaptureStderr();
    EXPECT_FALSE(shader.create(kNoLink));
    EXPECT_EQ(GetCapturedStderr(), "Shader link failure:\n" + log + "\n");
    gl.stop();
    EXPECT_EQ(shader.program, 0u);
    EXPECT_TRUE(shader.initialized);
    const GLuint madeShader = static_cast<GLuint>(gl.named("glCreateShader").at(0).result);
    const GLuint madeProgram = static_cast<GLuint>(gl.named("glCreateProgram").at(0).result);
    EXPECT_EQ(glIsShader(madeShader), GL_FALSE);
    EXPECT_EQ(glIsProgram(madeProgram), GL_FALSE);
    // The log read is the program's own.
    EXPECT_EQ(gl.named("glGetProgramInfoLog").at(0).args[0], madeProgram);
    EXPECT_EQ(gl.count("glGetShaderInfoLog"), 0u);

    EXPECT_TRUE(shader.create(kCoordinates));
}

// Logs that are empty, unreadable or shorter than the driver's still give a
// complete message; a later create works.
TEST_F(ShaderTest, FailureMessagesWithEmptyOrShortLogs) {
    const std::string compiler = compileLog(kNoCompile);
    // The case that cuts the log keeps four characters, which proves a cut only if the real log is
    // longer.
    ASSERT_GT(compiler.size(), 4u);
    struct Case {
        const char* what;
        std::string source;
        const char* call;
        GLenum pname; // 0: fake the call's result
        GLint value;
        std::string expected;
    };
    // A reported length of 5 counts the closing null, so four characters of the log remain. The
    // two cases without an object use a source that is valid: the failure comes from the faked 0
    // alone, and the message then has an empty log.
    const Case cases[] = {
        {"empty compile log", kNoCompile, "glGetShaderiv", GL_INFO_LOG_LENGTH, 0,
         "Shader compile failure:\n\n"},
        {"compile log cut to its length", kNoCompile, "glGetShaderiv", GL_INFO_LOG_LENGTH, 5,
         "Shader compile failure:\n" + compiler.substr(0, 4) + "\n"},
        {"no shader object", kCoordinates, "glCreateShader", 0, 0, "Shader compile failure:\n\n"},
        {"empty link log", kNoLink, "glGetProgramiv", GL_INFO_LOG_LENGTH, 0,
         "Shader link failure:\n\n"},
        {"no program object", kCoordinates, "glCreateProgram", 0, 0, "Shader link failure:\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KEMT::Shader shader;
        shader.init();
        {
            // The inner block ends the recording and its fakes, so the create after it gets the
            // driver's real answers.
            GlRecording gl;
            if (c.pname == 0)
                gl.fakeResult(c.call, c.value);
            else
                gl.fakeParameter(c.call, c.pname, c.value);
            CaptureStderr();
            EXPECT_FALSE(shader.create(c.source));
            EXPECT_EQ(GetCapturedStderr(), c.expected);
            // Every shader object made on the way is gone again.
            for (const gltest::GlCall& made : gl.named("glCreateShader"))
                EXPECT_EQ(glIsShader(static_cast<GLuint>(made.result)), GL_FALSE);
        }
        // Calls made on an object named 0 can leave a GL error set; it is taken here so that it
        // doesn't turn up later.
        gltest::takeGlError();
        EXPECT_EQ(shader.program, 0u);
        EXPECT_TRUE(shader.create(kCoordinates));
    }
}

TEST_F(ShaderTest, TableSkipsNamesWithoutLocationAndKeepsEarlierEntries) {
    KEMT::Shader shader;
    build(shader, kUniforms);
    const GLuint program = shader.program;
    KEMT::ConstantTableOGL table;

    {
        GlRecording gl;
        // Program 0 or an empty list of names is refused before any GL call, so even the program
        // in use stays as it was.
        EXPECT_FALSE(table.init(0, {"gain"}));
        EXPECT_FALSE(table.init(program, {}));
        EXPECT_EQ(gl.strings(), Strings{});
    }

    // Another program in use before: none is in use after.
    KEMT::Shader other;
    build(other, kCoordinates);
    glUseProgram(other.program);
    // Names without a location are no failure: init still returns true and just leaves them out.
    EXPECT_TRUE(table.init(program, {"gain", "unusedValue", "noSuchName"}));
    EXPECT_EQ(integer(GL_CURRENT_PROGRAM), 0);
    EXPECT_TRUE(table.contains("gain"));
    EXPECT_FALSE(table.contains("unusedValue"));
    EXPECT_FALSE(table.contains("noSuchName"));

    GlRecording gl;
    EXPECT_TRUE(table.init(program, {"bias", "noSuchName"}));
    // The names are looked up in the order given, between putting the program in use and setting
    // it back to 0. A caller that needs a program in use afterwards has to select it again.
    EXPECT_EQ(gl.strings(),
              (Strings{"glUseProgram(" + std::to_string(program) + ")",
                       "glGetUniformLocation(" + std::to_string(program) + ", \"bias\")",
                       "glGetUniformLocation(" + std::to_string(program) + ", \"noSuchName\")",
                       "glUseProgram(0)"}));
    // A second init adds to the table instead of replacing it: "gain" from the first call and
    // "bias" from this one.
    EXPECT_EQ(table.size(), 2u);
    EXPECT_TRUE(table.contains("gain"));
    EXPECT_TRUE(table.contains("bias"));

    // Names not held make no call; held ones set the uniform of the program
    // in use.
    gl.clear();
    EXPECT_FALSE(table.setFloat("noSuchName", 1.0f));
    EXPECT_FALSE(table.setTexture("unusedValue", 1));
    EXPECT_EQ(gl.strings(), Strings{});
    // glUniform calls write to whichever program is in use, and table.init() left none, so it must
    // be selected before setFloat().
    glUseProgram(program);
    EXPECT_TRUE(table.setFloat("gain", 0.25f));
    gl.stop();
    GLfloat gain = 0;
    glGetUniformfv(program, glGetUniformLocation(program, "gain"), &gain);
    EXPECT_EQ(gain, 0.25f);
}

TEST_F(ShaderTest, FloatsAreSetOnlyWhileActiveAndOnlyForKnownNames) {
    KEMT::Shader shader;
    build(shader, kUniforms);
    shader.initConstants({"gain", "bias", "unusedValue"});
    EXPECT_EQ(shader.constants.size(), 2u);
    // Asked before the recording starts, so that this lookup is not among the calls compared
    // below.
    const GLint gain = glGetUniformLocation(shader.program, "gain");

    GlRecording gl;
    // Dropped without a call, and not kept for later either: activate() below sends no value of
    // its own.
    shader.setFloat("gain", 2.0f); // not active
    shader.activate();
    shader.setFloat("unusedValue", 2.0f);
    shader.setFloat("noSuchName", 2.0f);
    shader.setFloat("gain", 0.5f);
    EXPECT_EQ(gl.strings(), (Strings{"glUseProgram(" + std::to_string(shader.program) + ")",
                                     "glUniform1f(" + std::to_string(gain) + ", 0.5)"}));
}

TEST_F(ShaderTest, SetTextureBindsForAnyNameAndSetsOnlyKnownSamplers) {
    KEMT::Shader shader;
    build(shader, kUniforms);
    shader.initConstants({"picture"});
    const GLint picture = glGetUniformLocation(shader.program, "picture");
    GLuint texture = 0;
    glGenTextures(1, &texture);

    struct Case {
        const char* name;
        bool activate;
        Strings uniform; // the sampler call expected before the binding
    };
    // An unknown or empty name skips only the sampler call; the texture is still bound. Unlike
    // setFloat(), the sampler call does not depend on the shader being active, as the third row
    // shows.
    const Case cases[] = {
        {"", true, {}},
        {"noSuchName", true, {}},
        {"picture", false, {"glUniform1i(" + std::to_string(picture) + ", 2)"}},
        {"picture", true, {"glUniform1i(" + std::to_string(picture) + ", 2)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("name \"") + c.name + "\"" + (c.activate ? ", active" : ""));
        if (c.activate)
            shader.activate();
        // Starts each round on another unit than the one asked for, so that unit 2 being active
        // afterwards is the work of setTexture().
        glActiveTexture(GL_TEXTURE0);
        GlRecording gl;
        shader.setTexture(2, texture, c.name);
        gl.stop();
        Strings expected = c.uniform;
        // The unit has to be chosen before the binding, because glBindTexture acts on the active
        // unit. 3553 is GL_TEXTURE_2D.
        expected.push_back("glActiveTexture(" + std::to_string(GL_TEXTURE2) + ")");
        expected.push_back("glBindTexture(3553, " + std::to_string(texture) + ")");
        EXPECT_EQ(gl.strings(), expected);
        EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE2);
        EXPECT_EQ(static_cast<GLuint>(integer(GL_TEXTURE_BINDING_2D)), texture);
        // setTexture() leaves unit 2 active, so this unbinds the texture from the unit that it was
        // bound to.
        glBindTexture(GL_TEXTURE_2D, 0);
        shader.deactivate();
    }
    glActiveTexture(GL_TEXTURE0);
    glDeleteTextures(1, &texture);
}

TEST_F(ShaderTest, ActivateAndDeactivateEachCallOnceAndOnlyWhenNeeded) {
    KEMT::Shader shader;
    build(shader, kCoordinates);
    const std::string use = "glUseProgram(" + std::to_string(shader.program) + ")";
    GlRecording gl;
    // Not active yet, so this makes no call; of the two activations after it only the first
    // reaches GL.
    shader.deactivate();
    shader.activate();
    shader.activate();
    EXPECT_EQ(gl.strings(), Strings{use});
    EXPECT_TRUE(shader.active);
    gl.clear();
    shader.deactivate();
    shader.deactivate();
    EXPECT_EQ(gl.strings(), Strings{"glUseProgram(0)"});
    EXPECT_FALSE(shader.active);
}

// init() alone gives no program, and each method checks for that first. Even setTexture() binds
// nothing here, whereas with a program it binds under any name.
TEST_F(ShaderTest, WithoutAProgramNothingTouchesGl) {
    KEMT::Shader ready;
    ready.init();
    ready.initConstants({"gain"});
    GlRecording gl;
    ready.activate();
    ready.setFloat("gain", 1.0f);
    ready.setTexture(0, 1, "gain");
    ready.draw(0.0f, 0.0f, 1.0f, 1.0f);
    ready.deactivate();
    EXPECT_EQ(gl.strings(), Strings{});
    EXPECT_FALSE(ready.active);
}

TEST_F(ShaderTest, CleanOfAShaderInUseStopsUsingItFirst) {
    KEMT::Shader shader;
    build(shader, kUniforms);
    shader.initConstants({"gain"});
    shader.activate();
    const GLuint program = shader.program;
    {
        GlRecording gl;
        shader.clean();
        // The order counts: GL keeps a deleted program alive for as long as it is in use. Only
        // because use ends first is the program really gone at the glIsProgram check below.
        EXPECT_EQ(gl.strings(),
                  (Strings{"glUseProgram(0)", "glDeleteProgram(" + std::to_string(program) + ")"}));
    }
    EXPECT_EQ(integer(GL_CURRENT_PROGRAM), 0);
    EXPECT_EQ(glIsProgram(program), GL_FALSE);
    EXPECT_FALSE(shader.initialized);
    EXPECT_FALSE(shader.active);
    EXPECT_EQ(shader.program, 0u);
    EXPECT_TRUE(shader.constants.empty());

    // A cleaned shader refuses create until init; init on a built one
    // deletes its program.
    EXPECT_FALSE(shader.create(kCoordinates));
    build(shader, kCoordinates);
    const GLuint second = shader.program;
    GlRecording gl;
    shader.init();
    // This shader was never activated, so there is no glUseProgram(0) before the delete. In
    // contrast to clean(), init() leaves it ready for create().
    EXPECT_EQ(gl.strings(), Strings{"glDeleteProgram(" + std::to_string(second) + ")"});
    EXPECT_TRUE(shader.initialized);
    EXPECT_EQ(shader.program, 0u);
}

TEST_F(ShaderTest, DrawIssuesTheQuadCornersWithTheirTextureCoordinates) {
    KEMT::Shader shader;
    build(shader, kCoordinates);
    GlRecording gl;
    // Drawing needs a program to be held but not active; activating is up to the caller. The
    // corners follow from x + width = 110 and y + height = 70, and mode 7 is GL_QUADS.
    shader.draw(10.0f, 20.0f, 100.0f, 50.0f);
    EXPECT_EQ(
        gl.strings(),
        (Strings{"glColor4f(1, 1, 1, 1)", "glBegin(7)", "glTexCoord2f(0, 0)", "glVertex2f(10, 20)",
                 "glTexCoord2f(1, 0)", "glVertex2f(110, 20)", "glTexCoord2f(1, 1)",
                 "glVertex2f(110, 70)", "glTexCoord2f(0, 1)", "glVertex2f(10, 70)", "glEnd()"}));
}

// In y-down pixel space, texture coordinate (0, 0) lands at the quad's
// top-left pixel and (1, 1) at its bottom-right one; the colour stays white.
TEST_F(ShaderTest, DrawnQuadCoversItsRectangleWithInterpolatedCoordinates) {
    KEMT::Shader shader;
    build(shader, kCoordinates);
    // A colour other than white, to show that draw() sets white itself and does not take over what
    // was current.
    glColor4f(0.0f, 0.5f, 0.0f, 0.5f);
    shader.activate();
    // Covers columns 8 to 23 and rows 4 to 11 of the 32 x 32 target, which leaves a free border on
    // all sides for the pixels checked outside.
    shader.draw(8.0f, 4.0f, 16.0f, 8.0f);
    shader.deactivate();

    // Pixel centres: s = (x - 8 + 0.5) / 16, t = (y - 4 + 0.5) / 8.
    const auto channel = [](double coordinate) { return static_cast<int>(coordinate * 255 + 0.5); };
    // Sampling happens at pixel centres, so even the corner pixel is half a pixel in: s = 0.5 / 16
    // gives red 8 and t = 0.5 / 8 gives green 16.
    EXPECT_TRUE(gltest::near(pixel(8, 4), {channel(0.5 / 16), channel(0.5 / 8), 0, 255}));
    EXPECT_TRUE(gltest::near(pixel(23, 4), {channel(15.5 / 16), channel(0.5 / 8), 0, 255}));
    EXPECT_TRUE(gltest::near(pixel(8, 11), {channel(0.5 / 16), channel(7.5 / 8), 0, 255}));
    EXPECT_TRUE(gltest::near(pixel(23, 11), {channel(15.5 / 16), channel(7.5 / 8), 0, 255}));
    // One pixel beyond each edge: left, right, top and bottom. A quad that is shifted or one pixel
    // too large would colour at least one of them.
    for (const auto& outside : {std::pair<int, int>{7, 4}, {24, 11}, {8, 3}, {23, 12}}) {
        SCOPED_TRACE(::testing::Message() << "pixel " << outside.first << ", " << outside.second);
        EXPECT_TRUE(gltest::near(pixel(outside.first, outside.second), {0, 0, 0, 0}));
    }

    GLfloat colour[4] = {};
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_EQ(std::vector<GLfloat>(colour, colour + 4), (std::vector<GLfloat>{1, 1, 1, 1}));
}

TEST_F(ShaderTest, ThePluginProgramBuildsWithItsSevenUniforms) {
    // Pins the length of the shader source, so a change to that text has to be repeated here.
    EXPECT_EQ(psVelmoranOGL.size(), 516u);
    KEMT::Shader shader;
    shader.init();
    CaptureStderr();
    EXPECT_TRUE(shader.create(psVelmoranOGL));
    EXPECT_EQ(GetCapturedStderr(), "");
    const std::vector<std::string> names = {
        "textureSample", "textureFrom", "textureTo", "crossfader", "levelFrom", "levelTo", "seed"};
    shader.initConstants(names);
    // A uniform that the program declares but doesn't use has no location and would be missing.
    // Equal sizes therefore show that all seven names take part in the result.
    EXPECT_EQ(shader.constants.size(), names.size());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(shader.constants.contains(name));
    }
}

} // namespace
