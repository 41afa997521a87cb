// Pieces of the host core that the preview relies on: the test cards tell
// the decks and their orientation apart, and the contact sheet picks its
// frames evenly with both ends included; the validator counts the pixels
// that differ between two frames.
#include <gtest/gtest.h>

#include <algorithm>

#include "picture/ContactSheet.h"
#include "picture/ImageMetrics.h"
#include "picture/TestCards.h"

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

TEST(ImageMetricsTest, DifferingPixelsCountsThoseBeyondTheToleranceInAnyChannel) {
    const mixhost::Image base = mixhost::solidImage(4, 3, {100, 100, 100, 255});
    struct Case {
        const char* what;
        int channel;   // the channel of pixel (1, 1) changed
        int change;    // by this much
        size_t differ; // pixels counted at tolerance 2
    };
    const Case cases[] = {
        {"equal", 0, 0, 0},          {"red by the tolerance", 0, 2, 0},
        {"green past it", 1, 3, 1},  {"blue lower past it", 2, -3, 1},
        {"alpha past it", 3, -3, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        mixhost::Image changed = base;
        changed.pixel(1, 1)[test.channel] =
            static_cast<unsigned char>(changed.pixel(1, 1)[test.channel] + test.change);
        EXPECT_EQ(mixhost::differingPixels(base, changed, 2), test.differ);
        EXPECT_DOUBLE_EQ(mixhost::differingShare(base, changed, 2), test.differ / 12.0);
    }
    // Pictures of other sizes differ everywhere.
    const mixhost::Image wider = mixhost::solidImage(5, 3, {100, 100, 100, 255});
    EXPECT_EQ(mixhost::differingPixels(base, wider, 255), 15u);
}

} // namespace
