// Noise pictures as a broken or unusual bundle may hold them. The texture
// loader either makes the texture that the file really holds, or refuses and
// holds nothing; the plug-in then keeps running. Never a crash, an over-read
// (the sanitized build watches for that) or an OpenGL error.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include "KEMT_Texture.h"
#include "PluginTest.h"
#include "png_bytes.h"
#include "support.h"

namespace reliability {
namespace {

using gltest::kNoisePicture;

// A picture as 8-bit samples, top row first.
struct Picture {
    int width = 0;
    int height = 0;
    int channels = 0;
    Bytes samples;
    unsigned char at(int x, int y, int c) const {
        return samples[(static_cast<size_t>(y) * width + x) * channels + c];
    }
};

// Every sample differs from its neighbours, so a shifted row, a swapped
// channel or a missing flip shows.
Picture pattern(int width, int height, int channels) {
    Picture picture{width, height, channels, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                picture.samples.push_back(
                    static_cast<unsigned char>(x * 37 + y * 91 + c * 53 + 11));
    return picture;
}

void appendTo(void* context, void* data, int size) {
    Bytes* bytes = static_cast<Bytes*>(context);
    const unsigned char* begin = static_cast<const unsigned char*>(data);
    bytes->insert(bytes->end(), begin, begin + size);
}

Bytes encodedPng(const Picture& p) {
    Bytes bytes;
    stbi_write_png_to_func(appendTo, &bytes, p.width, p.height, p.channels, p.samples.data(),
                           p.width * p.channels);
    return bytes;
}

Bytes encodedBmp(const Picture& p) {
    Bytes bytes;
    stbi_write_bmp_to_func(appendTo, &bytes, p.width, p.height, p.channels, p.samples.data());
    return bytes;
}

Bytes encodedTga(const Picture& p) {
    Bytes bytes;
    stbi_write_tga_to_func(appendTo, &bytes, p.width, p.height, p.channels, p.samples.data());
    return bytes;
}

PngColor colorFor(int channels) {
    return channels == 1 ? Grey : channels == 2 ? GreyAlpha : channels == 3 ? Rgb : Rgba;
}

// The picture in 16-bit samples: each 8-bit sample s becomes s * 257, whose
// high byte is s, so a decoder that narrows to 8 bits gives the picture back.
Bytes png16(const Picture& p) {
    Bytes rows;
    for (unsigned char sample : p.samples) {
        rows.push_back(sample);
        rows.push_back(sample);
    }
    return PngFile(p.width, p.height, 16, colorFor(p.channels))
        .imageData(unfilteredScanlines(rows, static_cast<size_t>(p.width) * p.channels * 2))
        .finish();
}

// A stored (uncompressed) 8-bit PNG of the picture, with `extra` chunks
// before the pixel data, the pixel data split over `pieces` chunks.
Bytes storedPng(const Picture& p, const std::vector<std::pair<std::string, Bytes>>& extra = {},
                size_t pieces = 1) {
    PngFile file(p.width, p.height, 8, colorFor(p.channels));
    for (const auto& chunk : extra)
        file.chunk(chunk.first, chunk.second);
    return file
        .imageData(unfilteredScanlines(p.samples, static_cast<size_t>(p.width) * p.channels),
                   pieces)
        .finish();
}

// A palette picture of `width` x `height` with `bitDepth`-bit indices that
// cycle through `colors` RGB entries; with `alphas`, a tRNS chunk gives the
// first entries those alphas. Returns the file and, in `expected`, what it
// holds as RGB or RGBA.
Bytes palettePng(int width, int height, int bitDepth, int colors, const Bytes& alphas,
                 Picture& expected) {
    Bytes palette;
    for (int i = 0; i < colors; ++i) {
        palette.push_back(static_cast<unsigned char>(40 * i + 7));
        palette.push_back(static_cast<unsigned char>(255 - 30 * i));
        palette.push_back(static_cast<unsigned char>(90 + 11 * i));
    }
    expected = Picture{width, height, alphas.empty() ? 3 : 4, {}};
    Bytes scanlines;
    for (int y = 0; y < height; ++y) {
        scanlines.push_back(0);
        unsigned int bits = 0;
        int filled = 0;
        for (int x = 0; x < width; ++x) {
            const int index = (x + 2 * y) % colors;
            for (int c = 0; c < 3; ++c)
                expected.samples.push_back(palette[static_cast<size_t>(index) * 3 + c]);
            if (!alphas.empty())
                expected.samples.push_back(
                    static_cast<size_t>(index) < alphas.size() ? alphas[index] : 255);
            bits = (bits << bitDepth) | static_cast<unsigned int>(index);
            filled += bitDepth;
            if (filled == 8) {
                scanlines.push_back(static_cast<unsigned char>(bits));
                bits = 0;
                filled = 0;
            }
        }
        if (filled > 0)
            scanlines.push_back(static_cast<unsigned char>(bits << (8 - filled)));
    }
    PngFile file(width, height, static_cast<uint8_t>(bitDepth), Palette);
    file.chunk("PLTE", palette);
    if (!alphas.empty())
        file.chunk("tRNS", alphas);
    return file.imageData(scanlines).finish();
}

// A header for `width` x `height` followed by a few bytes of pixel data: what
// a damaged or hostile file claims, not what it holds.
Bytes liarPng(uint32_t width, uint32_t height, PngColor color) {
    return PngFile(width, height, 8, color).imageData(Bytes(64, 0)).finish();
}

struct DamagedPicture {
    std::string name;
    enum Kind { File, Missing, Folder } kind;
    Bytes bytes;
    bool loads;       // a texture of `expected` results; otherwise a refusal
    Picture expected; // when it loads
};

DamagedPicture refused(const std::string& name, Bytes bytes) {
    return {name, DamagedPicture::File, std::move(bytes), false, {}};
}

DamagedPicture loaded(const std::string& name, Bytes bytes, Picture expected) {
    return {name, DamagedPicture::File, std::move(bytes), true, std::move(expected)};
}

// The table; `maxTextureSize` is the context's limit.
std::vector<DamagedPicture> damagedPictures(int maxTextureSize) {
    std::vector<DamagedPicture> table;
    const Picture rgb8 = pattern(8, 8, 3);
    const Bytes good = encodedPng(rgb8);

    table.push_back({"missing", DamagedPicture::Missing, {}, false, {}});
    table.push_back({"a folder in its place", DamagedPicture::Folder, {}, false, {}});
    table.push_back(refused("empty file", {}));
    table.push_back(refused("text, not a picture", Bytes{'n', 'o', 'i', 's', 'e', '\n'}));
    table.push_back(refused("signature only", Bytes(good.begin(), good.begin() + 8)));
    table.push_back(refused("cut after the header", Bytes(good.begin(), good.begin() + 33)));
    table.push_back(
        refused("cut in the pixel data",
                Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2))));

    Bytes badZlib = PngFile(8, 8, 8, Rgb).chunk("IDAT", Bytes(40, 0xFF)).finish();
    table.push_back(refused("pixel data that is not a zlib stream", badZlib));
    Bytes badFilter = unfilteredScanlines(rgb8.samples, 8 * 3);
    badFilter[0] = 9;
    table.push_back(refused("a row filter that does not exist",
                            PngFile(8, 8, 8, Rgb).imageData(badFilter).finish()));
    table.push_back(refused("half the rows the header declares",
                            PngFile(8, 8, 8, Rgb)
                                .imageData(unfilteredScanlines(
                                    Bytes(rgb8.samples.begin(), rgb8.samples.begin() + 96), 8 * 3))
                                .finish()));
    table.push_back(refused("an unknown critical chunk", storedPng(rgb8, {{"QUUX", Bytes(5, 1)}})));
    table.push_back(
        loaded("ancillary chunks and pixel data in three pieces",
               storedPng(rgb8,
                         {{"tEXt", Bytes{'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'}},
                          {"quUx", Bytes(3, 7)}},
                         3),
               rgb8));

    table.push_back(refused("grey, 1 channel", encodedPng(pattern(4, 4, 1))));
    table.push_back(refused("grey and alpha, 2 channels", encodedPng(pattern(4, 4, 2))));
    table.push_back(refused("grey with a transparent colour (2 channels)",
                            storedPng(pattern(4, 4, 1), {{"tRNS", Bytes{0, 11}}})));
    table.push_back(refused("16-bit grey", png16(pattern(3, 3, 1))));
    table.push_back(loaded("16-bit RGB", png16(pattern(3, 2, 3)), pattern(3, 2, 3)));
    table.push_back(loaded("16-bit RGBA", png16(pattern(5, 3, 4)), pattern(5, 3, 4)));

    Picture expected;
    Bytes file = palettePng(4, 3, 8, 5, {}, expected);
    table.push_back(loaded("palette", file, expected));
    file = palettePng(4, 3, 8, 5, Bytes{0, 128, 255}, expected);
    table.push_back(loaded("palette with transparency", file, expected));
    file = palettePng(5, 3, 2, 4, {}, expected);
    table.push_back(loaded("2-bit palette, odd width", file, expected));

    // RGB with a tRNS colour key: the decoder adds an alpha channel, 0 where
    // the pixel has the key colour, pixel (0, 0)'s (11, 64, 117), and 255
    // elsewhere.
    const Picture keyed = pattern(3, 3, 3);
    Picture keyedRgba{3, 3, 4, {}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            bool key = true;
            for (int c = 0; c < 3; ++c) {
                keyedRgba.samples.push_back(keyed.at(x, y, c));
                key = key && keyed.at(x, y, c) == keyed.at(0, 0, c);
            }
            keyedRgba.samples.push_back(key ? 0 : 255);
        }
    table.push_back(loaded("RGB with a transparent colour",
                           storedPng(keyed, {{"tRNS", Bytes{0, 11, 0, 64, 0, 117}}}), keyedRgba));

    for (int channels : {3, 4})
        for (int width = 1; width <= 7; ++width) {
            const Picture odd = pattern(width, 3, channels);
            table.push_back(loaded("width " + std::to_string(width) + ", " +
                                       std::to_string(channels) + " channels",
                                   encodedPng(odd), odd));
        }
    table.push_back(loaded("1x1 RGB", encodedPng(pattern(1, 1, 3)), pattern(1, 1, 3)));
    table.push_back(loaded("1x1 RGBA", encodedPng(pattern(1, 1, 4)), pattern(1, 1, 4)));
    table.push_back(
        loaded("a BMP under the PNG name", encodedBmp(pattern(6, 5, 3)), pattern(6, 5, 3)));
    table.push_back(loaded("a TGA with alpha under the PNG name", encodedTga(pattern(3, 4, 4)),
                           pattern(3, 4, 4)));

    table.push_back(refused("header of 100000 x 100000", liarPng(100000, 100000, Rgb)));
    table.push_back(refused("header of 30000 x 30000 RGBA", liarPng(30000, 30000, Rgba)));
    // Small enough for the decoder's own size check, so it reserves the whole
    // picture before it finds the data missing.
    table.push_back(
        refused("header of 12000 x 12000 with 64 bytes of data", liarPng(12000, 12000, Rgb)));
    table.push_back(refused("header of 1 x 2147483647", liarPng(1, 0x7FFFFFFF, Rgb)));
    table.push_back(refused("header of 0 x 4", liarPng(0, 4, Rgb)));
    table.push_back(refused("header of 4 x 0", liarPng(4, 0, Rgb)));

    // A picture the decoder accepts but the context cannot hold, and one at
    // the limit.
    const Picture tallest = pattern(1, maxTextureSize, 3);
    table.push_back(loaded("as tall as the context allows", storedPng(tallest), tallest));
    table.push_back(
        refused("taller than the context allows", storedPng(pattern(1, maxTextureSize + 1, 3))));
    return table;
}

// The texture holds `expected` with its bottom row first, in the format its
// channel count gives, level 0 exactly.
::testing::AssertionResult holdsPicture(GLuint texture, const Picture& expected) {
    if (texture == 0 || !glIsTexture(texture))
        return ::testing::AssertionFailure() << "no texture";
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint width = 0;
    GLint height = 0;
    GLint internalFormat = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internalFormat);
    const GLenum format = expected.channels == 4 ? GL_RGBA : GL_RGB;
    Bytes texels(static_cast<size_t>(expected.width) * expected.height * expected.channels);
    GLint packAlignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (width == expected.width && height == expected.height)
        glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, texels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));

    if (width != expected.width || height != expected.height)
        return ::testing::AssertionFailure()
               << "texture is " << width << "x" << height << ", the picture " << expected.width
               << "x" << expected.height;
    if (internalFormat != static_cast<GLint>(format))
        return ::testing::AssertionFailure()
               << "internal format 0x" << std::hex << internalFormat << ", expected 0x" << format;
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < expected.channels; ++c) {
                const unsigned char texel =
                    texels[(static_cast<size_t>(row) * width + x) * expected.channels + c];
                const unsigned char sample = expected.at(x, height - 1 - row, c);
                if (texel != sample)
                    return ::testing::AssertionFailure()
                           << "texel (" << x << ", " << row << ") channel " << c << " is "
                           << int(texel) << ", the picture's row " << height - 1 - row << " holds "
                           << int(sample);
            }
    return ::testing::AssertionSuccess();
}

class DamagedResources : public gltest::PluginTest {
protected:
    DamagedResources() : PluginTest(32, 32) {}

    void SetUp() override {
        PluginTest::SetUp();
        if (HasFatalFailure())
            return;
        table_ = damagedPictures(context().maxTextureSize());
    }

    // A bundle in a new folder whose noise picture is the case's.
    std::string bundleFor(const DamagedPicture& picture) {
        const gltest::TempDir& folder = newFolder();
        const std::string bundle = makeBundleFolder(folder, "Damaged.bundle");
        const std::string path = resourcesOf(bundle) + "/" + kNoisePicture;
        if (picture.kind == DamagedPicture::File) {
            EXPECT_TRUE(writeFile(path, picture.bytes));
        } else if (picture.kind == DamagedPicture::Folder)
            folder.makeFolder("Damaged.bundle/Contents/Resources/" + std::string(kNoisePicture));
        return bundle;
    }

    std::vector<DamagedPicture> table_;
};

// Unpack state a host may have left set when the plug-in loads its picture.
struct UnpackState {
    GLint alignment;
    GLint rowLength;
    GLint skipRows;
    GLint skipPixels;
};
const UnpackState kUnpackStates[] = {
    {1, 0, 0, 0}, {2, 0, 0, 0}, {4, 0, 0, 0}, {8, 0, 0, 0}, {8, 13, 2, 3},
};
const GLenum kUnpackNames[] = {GL_UNPACK_ALIGNMENT, GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS,
                               GL_UNPACK_SKIP_PIXELS};

// The loader itself, given the file's path, under each unpack state; the
// host's state is left as it was.
TEST_F(DamagedResources, TextureLoaderMakesTheRightTextureOrNone) {
    int loads = 0;
    for (const DamagedPicture& picture : table_) {
        SCOPED_TRACE(picture.name);
        const std::string path = resourcesOf(bundleFor(picture)) + "/" + kNoisePicture;
        for (const UnpackState& state : kUnpackStates) {
            SCOPED_TRACE("unpack alignment " + std::to_string(state.alignment) + ", row length " +
                         std::to_string(state.rowLength) + ", skipping " +
                         std::to_string(state.skipRows) + " rows and " +
                         std::to_string(state.skipPixels) + " pixels");
            const GLint values[] = {state.alignment, state.rowLength, state.skipRows,
                                    state.skipPixels};
            for (size_t i = 0; i < 4; ++i)
                glPixelStorei(kUnpackNames[i], values[i]);
            KEMT::Texture texture;
            texture.init();
            const bool created = texture.create(path, nullptr);
            EXPECT_EQ(gltest::takeGlError(), static_cast<GLenum>(GL_NO_ERROR));
            EXPECT_EQ(created, picture.loads);
            EXPECT_EQ(texture.textureId != 0, created);
            for (size_t i = 0; i < 4; ++i) {
                GLint after = -1;
                glGetIntegerv(kUnpackNames[i], &after);
                EXPECT_EQ(after, values[i]) << "unpack parameter 0x" << std::hex << kUnpackNames[i];
                glPixelStorei(kUnpackNames[i], i == 0 ? 4 : 0);
            }
            if (created) {
                EXPECT_TRUE(holdsPicture(texture.textureId, picture.expected));
            }
            const GLuint name = texture.textureId;
            texture.clean();
            EXPECT_FALSE(name != 0 && glIsTexture(name));
        }
        loads += picture.loads ? 1 : 0;
    }
    std::printf("damaged pictures tried: %zu (%d load, %zu refused), under %zu unpack states\n",
                table_.size(), loads, table_.size() - static_cast<size_t>(loads),
                sizeof kUnpackStates / sizeof kUnpackStates[0]);
}

// The plug-in in a bundle holding the picture: OnDeviceInit reports a refused
// picture with S_FALSE and keeps its program; frames still draw.
TEST_F(DamagedResources, PluginKeepsRunningOnEveryPicture) {
    host().deck(1).setPicture(mixhost::Image{2, 2, Bytes(16, 200)});
    host().deck(2).setPicture(mixhost::Image{2, 2, Bytes(16, 50)});
    ASSERT_EQ(gltest::takeGlError(), static_cast<GLenum>(GL_NO_ERROR));

    for (const DamagedPicture& picture : table_) {
        SCOPED_TRACE(picture.name);
        CFBundleRef bundle = bundleRef(bundleFor(picture));
        ASSERT_NE(bundle, nullptr);
        mixhost::StartResults started;
        IMixPluginVideoTransition8* plugin = start(host(), bundle, &started);
        ASSERT_NE(plugin, nullptr);
        CVelmoran* velmoran = gltest::velmoran(plugin);
        EXPECT_EQ(started.load, S_OK);

        EXPECT_EQ(plugin->OnDeviceInit(), picture.loads ? S_OK : S_FALSE);
        EXPECT_EQ(gltest::takeGlError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_NE(velmoran->shader.program, 0u);
        EXPECT_EQ(velmoran->noiseTexture.textureId != 0, picture.loads);
        if (picture.loads) {
            EXPECT_TRUE(holdsPicture(velmoran->noiseTexture.textureId, picture.expected));
        }
        const GLuint texture = velmoran->noiseTexture.textureId;

        for (float position : {0.0f, 0.5f, 0.25f, 1.0f}) {
            EXPECT_EQ(host().drawFrame(plugin, position), S_OK) << "at " << position;
            EXPECT_EQ(gltest::takeGlError(), static_cast<GLenum>(GL_NO_ERROR)) << "at " << position;
        }
        EXPECT_EQ(release(plugin), S_OK);
        EXPECT_EQ(gltest::takeGlError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_FALSE(texture != 0 && glIsTexture(texture));
    }
}

// A good file cut at every length: refused until the end marker is whole
// enough for the decoder to stop there, and then the right picture.
TEST_F(DamagedResources, EveryCutOfAGoodFileIsRefusedOrRight) {
    const Picture picture = pattern(6, 5, 4);
    int cuts = 0;
    int refusals = 0;
    for (const Bytes& whole : {encodedPng(picture), storedPng(picture)}) {
        const std::string path = newFolder().path() + "/" + kNoisePicture;
        // The last 12 bytes are the end marker: length, type, checksum.
        const size_t markerEnd = whole.size() - 4;
        for (size_t length = 0; length < whole.size(); ++length) {
            SCOPED_TRACE("first " + std::to_string(length) + " of " + std::to_string(whole.size()) +
                         " bytes");
            ASSERT_TRUE(writeFile(path, Bytes(whole.begin(), whole.begin() + long(length))));
            KEMT::Texture texture;
            texture.init();
            const bool created = texture.create(path, nullptr);
            EXPECT_EQ(gltest::takeGlError(), static_cast<GLenum>(GL_NO_ERROR));
            if (length < markerEnd) {
                EXPECT_FALSE(created);
            }
            if (created) {
                EXPECT_TRUE(holdsPicture(texture.textureId, picture));
            }
            ++cuts;
            refusals += created ? 0 : 1;
        }
    }
    std::printf("cut files tried: %d (%d refused, %d loaded right)\n", cuts, refusals,
                cuts - refusals);
}

} // namespace
} // namespace reliability
