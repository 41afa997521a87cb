// Pieces of the host core that the preview relies on: the test cards tell
// the decks and their orientation apart, and the contact sheet picks its
// frames evenly with both ends included.
#include <gtest/gtest.h>

#include <algorithm>

#include "ContactSheet.h"
#include "TestCards.h"

namespace {

void meanColour(const mixhost::Image& image, double (&mean)[3]) {
    std::fill(mean, mean + 3, 0.0);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            for (int c = 0; c < 3; ++c)
                mean[c] += image.pixel(x, y)[c] / (1.0 * image.width * image.height);
}

// The share of pixels that differ from the same picture flipped.
double flipDifference(const mixhost::Image& image, bool vertical) {
    int differing = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const unsigned char* a = image.pixel(x, y);
            const unsigned char* b = vertical ? image.pixel(x, image.height - 1 - y)
                                              : image.pixel(image.width - 1 - x, y);
            if (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 30)
                ++differing;
        }
    return static_cast<double>(differing) / (image.width * image.height);
}

TEST(TestCardTest, DecksDifferInColourAndShowFlips) {
    for (const auto& size : {std::make_pair(64, 36), std::make_pair(640, 360)}) {
        const mixhost::Image warm = mixhost::makeTestCard(1, size.first, size.second);
        const mixhost::Image cool = mixhost::makeTestCard(2, size.first, size.second);
        ASSERT_EQ(warm.width, size.first);
        ASSERT_EQ(warm.height, size.second);
        double mean1[3];
        double mean2[3];
        meanColour(warm, mean1);
        meanColour(cool, mean2);
        EXPECT_GT(mean1[0], mean1[2] + 80) << "deck 1 is warm";
        EXPECT_GT(mean2[2], mean2[0] + 80) << "deck 2 is cool";
        for (const mixhost::Image* card : {&warm, &cool}) {
            // The marked corner is white, the opposite one is not.
            EXPECT_EQ(card->pixel(0, 0)[0], 255);
            EXPECT_EQ(card->pixel(0, 0)[2], 255);
            EXPECT_NE(card->pixel(card->width - 1, card->height - 1)[1], 255);
            EXPECT_GT(flipDifference(*card, true), 0.05);
            EXPECT_GT(flipDifference(*card, false), 0.05);
        }
    }
}

TEST(ContactSheetTest, PicksFramesEvenlyWithBothEnds) {
    EXPECT_EQ(mixhost::pickFrames(5, 8), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(mixhost::pickFrames(48, 8), (std::vector<int>{0, 7, 13, 20, 27, 34, 40, 47}));
    EXPECT_EQ(mixhost::pickFrames(9, 1), (std::vector<int>{0}));
    EXPECT_TRUE(mixhost::pickFrames(0, 8).empty());
}

} // namespace
