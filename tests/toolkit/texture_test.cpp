// KEMT::Texture on a real context: pictures written to temporary folders,
// loaded from a path or from a bundle's resources.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include "GlRecorder.h"
#include "GlTest.h"
#include "KEMT_Texture.h"
#include "core/PluginModule.h"
#include "TempDir.h"

namespace {

using gltest::GlRecording;
using Bytes = std::vector<unsigned char>;
using Strings = std::vector<std::string>;

// Rows top first, `channels` bytes a pixel; every byte differs from its
// neighbours so that a shifted or padded row shows.
Bytes pattern(int width, int height, int channels) {
    // The cast comes first, so the whole product is computed in size_t and not in int. A 5 x 4
    // picture of 3 channels gives 60 bytes.
    Bytes bytes(static_cast<size_t>(width) * height * channels);
    // Byte i is (17 + 29 * i) mod 256: 17, 46, 75 and so on up to 249 at i = 8, then 22 at i = 9.
    // As 29 is odd, the sequence repeats only after 256 bytes.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(17 + i * 29);
    return bytes;
}

// The stride handed to stb is width * channels, so `bytes` must hold height rows with no padding
// between them. stb reports a failed write as 0, which becomes false here.
bool writePicture(const std::string& path, int width, int height, int channels,
                  const Bytes& bytes) {
    return stbi_write_png(path.c_str(), width, height, channels, bytes.data(), width * channels) !=
           0;
}

// The -1 survives when OpenGL rejects the name, because a failed query writes nothing; a
// comparison with a real state value then fails instead of seeing an uninitialised one.
GLint integer(GLenum name) {
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
}

// Leaves 0 bound to GL_TEXTURE_2D, not what was bound before. A test that checks the binding left
// by create must do so before it calls this.
GLint levelParameter(GLuint texture, GLint level, GLenum name) {
    GLint value = -1;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, name, &value);
    glBindTexture(GL_TEXTURE_2D, 0);
    return value;
}

// Level 0 as tightly packed rows, first row (t = 0) first.
Bytes readLevel0(GLuint texture, int width, int height, GLenum format, int channels) {
    Bytes bytes(static_cast<size_t>(width) * height * channels);
    // With the usual pack alignment of 4, a row of 5 RGB pixels (15 bytes) would be stored every
    // 16 bytes. Four such rows need 3 * 16 + 15 = 63 bytes and would overrun the 60-byte buffer,
    // so the alignment is 1 while reading and is put back afterwards.
    const GLint packAlignment = integer(GL_PACK_ALIGNMENT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, bytes.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    return bytes;
}

// Bytes that end right where an unreadable page begins, so a read past
// their end faults.
class GuardedBytes {
public:
    // Maps whole pages for the data plus one more, takes all access from the last one and places
    // the data flush against it. With 4096-byte pages, 63 bytes take one data page, size_ is 8192
    // and data_ is base_ + 4033. On failure data() stays null, which the caller has to check.
    explicit GuardedBytes(const Bytes& bytes) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        // Rounds up to whole pages: 1 to 4096 bytes need one page of 4096, 4097 bytes need two.
        const size_t dataPages = (bytes.size() + page - 1) / page;
        size_ = (dataPages + 1) * page;
        void* mapped =
            mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            return;
        base_ = static_cast<unsigned char*>(mapped);
        // On this early return base_ is already set, so the destructor still unmaps the pages,
        // while data_ stays null to report the failure.
        if (mprotect(base_ + dataPages * page, page, PROT_NONE) != 0)
            return;
        // The copy goes into the pages before the protected one, which are still writable. The
        // slack lies in front of the data, so only reads past the end fault, not reads before the
        // start.
        data_ = base_ + dataPages * page - bytes.size();
        std::memcpy(data_, bytes.data(), bytes.size());
    }
    ~GuardedBytes() {
        if (base_ != nullptr)
            munmap(base_, size_);
    }
    // A copy would hold the same base_ and unmap it a second time.
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    const unsigned char* data() const { return data_; }

private:
    // base_ owns the mapping and is null until mmap succeeds; data_ points into it and is null
    // until the unreadable page is in place.
    unsigned char* base_ = nullptr;
    unsigned char* data_ = nullptr;
    size_t size_ = 0;
};

class TextureTest : public gltest::GlTest {
protected:
    TextureTest() : GlTest(16, 16) {}

    // The base class sets up first. A fatal failure here keeps GoogleTest from running the test
    // body, so the tests can build paths on temp.path() without checking it again.
    void SetUp() override {
        GlTest::SetUp();
        ASSERT_FALSE(temp.path().empty());
    }

    // A picture file in the temporary folder.
    std::string picture(const std::string& name, int width, int height, int channels) {
        const std::string path = temp.path() + "/" + name;
        EXPECT_TRUE(writePicture(path, width, height, channels, pattern(width, height, channels)));
        return path;
    }

    // GoogleTest builds a new fixture object for each test, so picture names such as p.png can be
    // reused between tests.
    gltest::TempDir temp;
};

// Covers the two states in which create must refuse: init was never called, or a texture is
// already held. Both overloads, path and samples, have to return false before they reach OpenGL,
// and textureId must keep its value.
TEST_F(TextureTest, CreateInTheWrongStateMakesNoGlCall) {
    const std::string path = picture("p.png", 4, 4, 4);
    const Bytes bytes = pattern(4, 4, 4);
    KEMT::Texture never;
    KEMT::Texture held;
    held.init();
    ASSERT_TRUE(held.create(path, nullptr));
    const GLuint heldId = held.textureId;

    for (KEMT::Texture* texture : {&never, &held}) {
        SCOPED_TRACE(texture == &never ? "never initialised" : "texture held");
        const GLuint before = texture->textureId;
        GlRecording gl;
        EXPECT_FALSE(texture->create(path, nullptr));
        EXPECT_FALSE(texture->create(bytes.data(), 4, 4, 4));
        EXPECT_EQ(gl.strings(), Strings{});
        EXPECT_EQ(texture->textureId, before);
    }
    // The refused calls must not have cost the held object its texture either, so the name from
    // the first create is still a live one.
    EXPECT_EQ(glIsTexture(heldId), GL_TRUE);
}

// Three channels give GL_RGB, four GL_RGBA; level 0 holds the picture and
// the generated levels go down to 1 x 1. Nothing stays bound.
TEST_F(TextureTest, PicturesBecomeMipmappedTexturesOfTheirOwnFormat) {
    struct Case {
        int channels;
        GLint format;
    };
    for (const Case c : {Case{3, GL_RGB}, Case{4, GL_RGBA}}) {
        SCOPED_TRACE(c.channels);
        const std::string path =
            picture("p" + std::to_string(c.channels) + ".png", 8, 2, c.channels);
        // A texture of the test's own is bound first. Without it the binding would be 0 from the
        // start, and the check for 0 after create would prove nothing.
        GLuint previous = 0;
        glGenTextures(1, &previous);
        glBindTexture(GL_TEXTURE_2D, previous);

        KEMT::Texture texture;
        texture.init();
        GlRecording gl;
        ASSERT_TRUE(texture.create(path, nullptr));
        // The recording ends here so that the test's own queries below stay out of it.
        gl.stop();
        ASSERT_NE(texture.textureId, 0u);
        EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), 0);
        const std::vector<gltest::GlCall> uploads = gl.named("glTexImage2D");
        ASSERT_EQ(uploads.size(), 1u);
        // Eight of the nine arguments of glTexImage2D are listed: target, level, internal format,
        // width, height, border, format and type. The sample pointer is left out, as its value
        // differs from run to run.
        EXPECT_EQ(uploads[0].args, (std::vector<double>{GL_TEXTURE_2D, 0, double(c.format), 8, 2, 0,
                                                        double(c.format), GL_UNSIGNED_BYTE}));
        EXPECT_EQ(gl.count("glGenerateMipmap"), 1u);

        EXPECT_EQ(levelParameter(texture.textureId, 0, GL_TEXTURE_INTERNAL_FORMAT), c.format);
        // Each level halves both sides, rounded down but not below 1: the height is 1 from level 1
        // on while the width goes on 4, 2, 1. A longest side of 8 thus gives four levels.
        const int sizes[][2] = {{8, 2}, {4, 1}, {2, 1}, {1, 1}};
        for (GLint level = 0; level < 4; ++level) {
            EXPECT_EQ(levelParameter(texture.textureId, level, GL_TEXTURE_WIDTH), sizes[level][0])
                << "level " << level;
            EXPECT_EQ(levelParameter(texture.textureId, level, GL_TEXTURE_HEIGHT), sizes[level][1])
                << "level " << level;
        }
        glDeleteTextures(1, &previous);
    }
}

// One channel is grey, two are grey with alpha. The refusal has to come before a texture name is
// generated, and it leaves the object initialised with textureId 0.
TEST_F(TextureTest, GreyPicturesAreRefused) {
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const std::string path =
            picture("grey" + std::to_string(channels) + ".png", 4, 4, channels);
        KEMT::Texture texture;
        texture.init();
        GlRecording gl;
        EXPECT_FALSE(texture.create(path, nullptr));
        EXPECT_EQ(texture.textureId, 0u);
        EXPECT_EQ(gl.count("glGenTextures"), 0u);
        EXPECT_TRUE(texture.initialized);
    }
}

// The file's top row becomes the texture's last row: t near 1.
TEST_F(TextureTest, TheTopRowOfThePictureLandsAtTNearOne) {
    const int width = 5;
    const int height = 4;
    Bytes bytes(static_cast<size_t>(width) * height * 3, 0);
    // Only the first 5 * 3 = 15 bytes, the top row of the file, are white; the other 45 are black.
    std::fill(bytes.begin(), bytes.begin() + width * 3, 255);
    const std::string path = temp.path() + "/top.png";
    ASSERT_TRUE(writePicture(path, width, height, 3, bytes));

    KEMT::Texture texture;
    texture.init();
    ASSERT_TRUE(texture.create(path, nullptr));
    const Bytes level = readLevel0(texture.textureId, width, height, GL_RGB, 3);
    const size_t row = width * 3;
    // The last 15 of the 60 bytes read back must be the white row and all bytes before them black,
    // so a picture that was not flipped fails both checks.
    EXPECT_EQ(Bytes(level.end() - row, level.end()), Bytes(row, 255));
    EXPECT_EQ(Bytes(level.begin(), level.end() - row), Bytes(level.size() - row, 0));
}

TEST_F(TextureTest, AMissingPictureFailsQuietly) {
    // The bundle is real but its resource folder is empty, so the first case fails on the name and
    // not on the bundle. The same folder serves as the third case: a path that exists but cannot
    // be decoded as a picture.
    const std::string resources = temp.makeFolder("Empty.bundle/Contents/Resources");
    CFBundleRef bundle = mixhost::PluginModule::createBundleRef(temp.path() + "/Empty.bundle");
    ASSERT_NE(bundle, nullptr);
    struct Case {
        const char* what;
        std::string name;
        CFBundleRef bundle;
    };
    const Case cases[] = {{"no resource of that name", "noise_512_24.png", bundle},
                          {"no file at the path", temp.path() + "/none.png", nullptr},
                          {"not a picture", resources, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KEMT::Texture texture;
        texture.init();
        GlRecording gl;
        // GoogleTest allows one capture of stderr at a time, so each round must fetch its text
        // before the next round starts a new capture.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(texture.create(c.name, c.bundle));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(gl.strings(), Strings{});
        EXPECT_EQ(texture.textureId, 0u);
    }
    // The reference from createBundleRef belongs to the test, and the cases above use it until the
    // loop ends.
    CFRelease(bundle);
}

// Without a bundle the name is a path: absolute, or relative to the working
// folder.
TEST_F(TextureTest, WithoutABundleTheNameIsOpenedAsAPath) {
    const std::string absolute = picture("direct.png", 2, 2, 4);
    // With a null buffer getcwd allocates the string itself, so it has to be freed at the end.
    char* workingFolder = getcwd(nullptr, 0);
    ASSERT_NE(workingFolder, nullptr);
    ASSERT_EQ(chdir(temp.path().c_str()), 0);
    for (const std::string& name : {absolute, std::string("direct.png")}) {
        SCOPED_TRACE(name);
        KEMT::Texture texture;
        texture.init();
        EXPECT_TRUE(texture.create(name, nullptr));
        EXPECT_EQ(readLevel0(texture.textureId, 2, 2, GL_RGBA, 4).size(), 16u);
    }
    // The working folder belongs to the whole process; left in the temporary folder, later tests
    // would resolve relative paths against it.
    EXPECT_EQ(chdir(workingFolder), 0);
    std::free(workingFolder);
}

// The rows are uploaded whole and exactly, without reading past the samples,
// whatever unpack state the host left: an alignment that rows of width * 3
// bytes do not follow, a row length of its own, skipped rows or pixels. That
// state is as the host left it afterwards.
TEST_F(TextureTest, UploadsExactlyUnderAnyHostUnpackStateAndLeavesIt) {
    struct Store {
        GLenum name;
        GLint value;
    };
    // OpenGL's initial values. They serve twice: as the expected value of each parameter the host
    // did not touch, and to reset the state after each host setting.
    const Store defaults[] = {{GL_UNPACK_ALIGNMENT, 4},
                              {GL_UNPACK_ROW_LENGTH, 0},
                              {GL_UNPACK_SKIP_ROWS, 0},
                              {GL_UNPACK_SKIP_PIXELS, 0}};
    const Store hostStates[] = {{GL_UNPACK_ALIGNMENT, 1},   {GL_UNPACK_ALIGNMENT, 2},
                                {GL_UNPACK_ALIGNMENT, 4},   {GL_UNPACK_ALIGNMENT, 8},
                                {GL_UNPACK_ROW_LENGTH, 64}, {GL_UNPACK_SKIP_ROWS, 2},
                                {GL_UNPACK_SKIP_PIXELS, 3}};
    const int height = 3;
    for (const Store& host : hostStates) {
        // Widths 1 to 7 give rows of 3 to 21 bytes, most of them no multiple of 2, 4 or 8. At
        // width 5 a row has 15 bytes, and under an alignment of 8 OpenGL would step 16, reading
        // past the samples into the protected page.
        for (int width = 1; width <= 7; ++width) {
            SCOPED_TRACE("unpack state " + std::to_string(host.name) + " = " +
                         std::to_string(host.value) + ", width " + std::to_string(width));
            const Bytes bytes = pattern(width, height, 3);
            const GuardedBytes guarded(bytes);
            ASSERT_NE(guarded.data(), nullptr);
            glPixelStorei(host.name, host.value);

            KEMT::Texture texture;
            texture.init();
            ASSERT_TRUE(texture.create(guarded.data(), static_cast<unsigned>(width), height, 3));
            // Only the parameter the host changed may differ from its default, so a create that
            // resets the others or forgets to restore this one is caught.
            for (const Store& store : defaults)
                EXPECT_EQ(integer(store.name), store.name == host.name ? host.value : store.value)
                    << "unpack state " << store.name;
            EXPECT_EQ(gltest::takeGlError(), static_cast<GLenum>(GL_NO_ERROR));
            // The overload that takes samples keeps the row order: the first row given is the one
            // at t = 0, unlike a picture loaded from a file.
            EXPECT_EQ(readLevel0(texture.textureId, width, height, GL_RGB, 3), bytes);
        }
        // Resets the state so that each host setting is tested alone and does not add to the next
        // one.
        for (const Store& store : defaults)
            glPixelStorei(store.name, store.value);
    }
}

TEST_F(TextureTest, UploadsTheSamplesWhileTheHostHasAnUnpackBufferBound) {
    // With a buffer bound for unpacking, OpenGL would take the sample pointer
    // as an offset into that buffer.
    const Bytes hostData(4096, 0x11);
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
    glBufferData(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(hostData.size()), hostData.data(),
                 GL_STREAM_DRAW);

    const Bytes bytes = pattern(4, 4, 4);
    KEMT::Texture texture;
    texture.init();
    ASSERT_TRUE(texture.create(bytes.data(), 4, 4, 4));
    EXPECT_EQ(gltest::takeGlError(), static_cast<GLenum>(GL_NO_ERROR));
    // The host's buffer must be bound again after create, just as the unpack parameters are kept.
    EXPECT_EQ(integer(GL_PIXEL_UNPACK_BUFFER_BINDING), static_cast<GLint>(buffer));

    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    EXPECT_EQ(readLevel0(texture.textureId, 4, 4, GL_RGBA, 4), bytes);
    glDeleteBuffers(1, &buffer);
}

TEST_F(TextureTest, LoadsFromABundleUnderAFolderWithSpacesPercentAndNonAsciiLetters) {
    // In a URL, the space, the percent sign and the accented letters would be written as percent
    // escapes. The comparison with the plain path below fails if such an escaped form comes back
    // from copyResourcePath.
    const std::string folder = u8"Plug Ins 100% Ünïcødé";
    const std::string bundlePath = temp.path() + "/" + folder + "/Test.bundle";
    const std::string resources = temp.makeFolder(folder + "/Test.bundle/Contents/Resources");
    const Bytes bytes = pattern(3, 2, 3);
    ASSERT_TRUE(writePicture(resources + "/x.png", 3, 2, 3, bytes));

    CFBundleRef bundle = mixhost::PluginModule::createBundleRef(bundlePath);
    ASSERT_NE(bundle, nullptr);
    std::string path;
    EXPECT_TRUE(KEMT::copyResourcePath(bundle, "x.png", path));
    EXPECT_EQ(path, resources + "/x.png");

    KEMT::Texture texture;
    texture.init();
    EXPECT_TRUE(texture.create("x.png", bundle));
    // Released before the texture is read back: once create has returned, the texture no longer
    // needs the bundle.
    CFRelease(bundle);
    ASSERT_NE(texture.textureId, 0u);
    // Flipped on load: the file's bottom row comes first.
    const Bytes level = readLevel0(texture.textureId, 3, 2, GL_RGB, 3);
    EXPECT_EQ(Bytes(level.begin(), level.begin() + 9), Bytes(bytes.begin() + 9, bytes.end()));
    EXPECT_EQ(Bytes(level.begin() + 9, level.end()), Bytes(bytes.begin(), bytes.begin() + 9));
}

TEST_F(TextureTest, InitAndCleanDeleteTheHeldNameOnly) {
    const std::string path = picture("p.png", 2, 2, 3);
    KEMT::Texture texture;
    texture.init();
    ASSERT_TRUE(texture.create(path, nullptr));
    const GLuint first = texture.textureId;
    {
        // The recording lives in a scope of its own, so it covers init alone and not the checks
        // after it.
        GlRecording gl;
        texture.init();
        EXPECT_EQ(gl.strings(), Strings{"glDeleteTextures(1, " + std::to_string(first) + ")"});
    }
    EXPECT_EQ(glIsTexture(first), GL_FALSE);
    EXPECT_EQ(texture.textureId, 0u);
    EXPECT_TRUE(texture.initialized);
    // create works again because init gave up the held texture; with the old name still held it
    // would be refused.
    EXPECT_TRUE(texture.create(path, nullptr));

    KEMT::Texture never;
    GlRecording gl;
    never.clean();
    // An object that was never initialised holds name 0, which glDeleteTextures ignores, so the
    // call does no harm. clean must not mark the object as initialised.
    EXPECT_EQ(gl.strings(), Strings{"glDeleteTextures(1, 0)"});
    EXPECT_FALSE(never.initialized);
}

} // namespace
