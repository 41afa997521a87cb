// Clips and pictures as deck sources: timing, looping and fit, files that
// cannot be read, and each new frame uploaded into the deck's own texture.
// The clips are made here, tiny, with each frame's colour telling its index.
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "decode/DeckSource.h"
#include "GlTest.h"
#include "core/Host.h"
#include "encode/PictureFiles.h"
#include "TempDir.h"
#include "picture/TestCards.h"
#include "TestClip.h"

namespace {

using testclip::indexOf;
using testclip::kClip;

int shownIndex(const mixhost::DeckSource& source) {
    const mixhost::Image& picture = source.picture();
    return picture.empty() ? -1 : indexOf(picture.pixel(picture.width / 2, picture.height / 2));
}

TEST(DeckSourceTest, ClipsWrittenInProcessPlayByTimeAndLoop) {
    gltest::TempDir dir;
    for (const char* name : {"clip.mp4", "clip.gif"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.path() + "/" + name;
        ASSERT_TRUE(testclip::make(path));
        mixhost::DeckSource source;
        std::string error;
        ASSERT_TRUE(source.open(path, kClip.side, kClip.side, mixhost::Fit::Cover, error)) << error;
        EXPECT_TRUE(source.isClip());
        EXPECT_NEAR(source.duration(), 1.2, 1e-3);
        EXPECT_EQ(shownIndex(source), 0);
        // Forward, on and between frame starts, past the end (looping),
        // backwards, and far ahead.
        const struct {
            double seconds;
            int index;
        } steps[] = {{0.0, 0},  {0.1, 1},  {0.15, 1}, {0.999, 9}, {1.15, 11}, {1.2, 0},
                     {1.35, 1}, {0.35, 3}, {0.3, 3},  {0.2, 2},   {7.25, 0},  {37.1, 11}};
        for (const auto& step : steps) {
            ASSERT_TRUE(source.seek(step.seconds, error)) << error;
            EXPECT_EQ(shownIndex(source), step.index) << "at " << step.seconds << " s";
        }
    }
}

TEST(DeckSourceTest, PictureFitsCoverContainOrStretch) {
    // 40 x 20, four stripes of 10 columns: red, green, blue, white; written
    // as BMP, a format the old loader did not take.
    const unsigned char stripes[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    std::vector<unsigned char> rgb;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            rgb.insert(rgb.end(), stripes[x / 10], stripes[x / 10] + 3);
    gltest::TempDir dir;
    const std::string path = dir.path() + "/stripes.bmp";
    ASSERT_NE(stbi_write_bmp(path.c_str(), 40, 20, 3, rgb.data()), 0);

    // On a 20 x 20 deck: the colour expected at some pixels (-1: black bar).
    const struct {
        mixhost::Fit fit;
        int x, y, stripe;
    } cases[] = {
        // Cover keeps the middle 20 columns: green, then blue.
        {mixhost::Fit::Cover, 0, 0, 1},
        {mixhost::Fit::Cover, 9, 19, 1},
        {mixhost::Fit::Cover, 10, 10, 2},
        {mixhost::Fit::Cover, 19, 0, 2},
        // Contain shows all four stripes, 5 columns each, rows 5 to 14.
        {mixhost::Fit::Contain, 2, 10, 0},
        {mixhost::Fit::Contain, 17, 10, 3},
        {mixhost::Fit::Contain, 10, 2, -1},
        {mixhost::Fit::Contain, 10, 17, -1},
        // Stretch squeezes all four into the whole deck.
        {mixhost::Fit::Stretch, 2, 0, 0},
        {mixhost::Fit::Stretch, 7, 19, 1},
        {mixhost::Fit::Stretch, 17, 10, 3},
    };
    for (const auto& test : cases) {
        mixhost::DeckSource source;
        std::string error;
        ASSERT_TRUE(source.open(path, 20, 20, test.fit, error)) << error;
        EXPECT_FALSE(source.isClip());
        ASSERT_EQ(source.picture().width, 20);
        ASSERT_EQ(source.picture().height, 20);
        const unsigned char* pixel = source.picture().pixel(test.x, test.y);
        const unsigned char black[3] = {0, 0, 0};
        const unsigned char* expected = test.stripe < 0 ? black : stripes[test.stripe];
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(pixel[c], expected[c], 8)
                << mixhost::fitName(test.fit) << " at " << test.x << "," << test.y;
        EXPECT_EQ(pixel[3], 255);
    }
}

TEST(DeckSourceTest, UnreadableFilesAreNamed) {
    gltest::TempDir dir;
    const std::string garbage = dir.path() + "/garbage.mp4";
    ASSERT_EQ(std::system(("printf 'not a clip' > '" + garbage + "'").c_str()), 0);
    for (const std::string& path : {dir.path() + "/missing.webm", garbage}) {
        mixhost::DeckSource source;
        std::string error;
        EXPECT_FALSE(source.open(path, 8, 8, mixhost::Fit::Cover, error));
        EXPECT_NE(error.find("cannot read picture or clip '" + path + "'"), std::string::npos)
            << error;
    }
}

class DeckUploadTest : public gltest::GlTest {};

TEST_F(DeckUploadTest, EachNewFrameGoesIntoTheDecksOwnTexture) {
    gltest::TempDir dir;
    const std::string path = dir.path() + "/clip.mp4";
    ASSERT_TRUE(testclip::make(path));
    mixhost::DeckSource source;
    std::string error;
    ASSERT_TRUE(source.open(path, 16, 16, mixhost::Fit::Cover, error)) << error;
    mixhost::Host host(16, 16);
    mixhost::Deck& deck = host.deck(1);
    deck.show(source.picture(), source.version());
    const GLuint texture = deck.texture();
    ASSERT_NE(texture, 0u);
    for (int frame : {3, 4, 11}) {
        ASSERT_TRUE(source.seek(frame / 10.0, error)) << error;
        deck.show(source.picture(), source.version());
        EXPECT_EQ(deck.texture(), texture);
        std::vector<unsigned char> texels(16 * 16 * 4);
        glBindTexture(GL_TEXTURE_2D, texture);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(indexOf(&texels[(8 * 16 + 8) * 4]), frame);
    }
    EXPECT_EQ(gltest::takeGlError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
