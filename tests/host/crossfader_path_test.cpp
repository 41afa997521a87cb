// The crossfader moves a render makes: legs through listed positions, the
// frames a contact sheet shows, and one frame at a position after a rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "move/CrossfaderPath.h"

TEST(CrossfaderPathTest, LegsTurnOnceAndTheSheetShowsEveryTurn) {
    std::vector<float> path;
    std::string error;
    ASSERT_TRUE(mixhost::parsePath("0,1,0.5", path, error)) << error;
    const std::vector<mixhost::PathFrame> frames = mixhost::pathSchedule(path, 3, 1);
    // Rest at 0, then 0, 0.5, 1 and 0.75, 0.5: the turn at 1 is drawn once.
    const float positions[] = {0.0f, 0.0f, 0.5f, 1.0f, 0.75f, 0.5f};
    ASSERT_EQ(frames.size(), 6u);
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(frames[i].position, positions[i]) << i;
    EXPECT_TRUE(frames[0].resting);
    EXPECT_TRUE(frames[3].turning);

    // Out and back over 20 frames a leg: the sheet has the start, the turn
    // at 1 and the end, and no position twice.
    const std::vector<mixhost::PathFrame> back = mixhost::pathSchedule({0.0f, 1.0f, 0.0f}, 20, 3);
    const std::vector<int> sheet = mixhost::sheetFrames(back, 8);
    ASSERT_EQ(sheet.size(), 8u);
    std::vector<float> shown;
    for (int index : sheet)
        shown.push_back(back[static_cast<size_t>(index)].position);
    EXPECT_EQ(shown.front(), 0.0f);
    EXPECT_EQ(shown.back(), 0.0f);
    EXPECT_NE(std::find(shown.begin(), shown.end(), 1.0f), shown.end());
    for (size_t i = 1; i + 1 < shown.size(); ++i)
        EXPECT_EQ(std::count(shown.begin(), shown.end(), shown[i]), 1) << shown[i];

    // --at rests at the nearer end and keeps only the frame at the position.
    for (const auto& at : {std::make_pair(0.7f, 1.0f), std::make_pair(0.5f, 0.0f)}) {
        const std::vector<mixhost::PathFrame> one = mixhost::atSchedule(at.first, 2);
        ASSERT_EQ(one.size(), 3u);
        EXPECT_EQ(one[0].position, at.second);
        EXPECT_FALSE(one[1].written);
        EXPECT_EQ(one[2].position, at.first);
        EXPECT_EQ(mixhost::sheetFrames(one, 8), std::vector<int>{2});
    }
}

TEST(CrossfaderPathTest, EasingShapesEachLegAndKeepsItsEnds) {
    // Each curve at a quarter, half and three quarters of a leg's time,
    // against its definition (CSS's curves, whose values at these points
    // browsers agree on to the third decimal).
    const struct {
        const char* name;
        double quarter, half, threeQuarters;
    } curves[] = {
        {"linear", 0.25, 0.5, 0.75},     {"smoothstep", 0.15625, 0.5, 0.84375},
        {"in", 0.0935, 0.3153, 0.6218},  {"out", 0.3782, 0.6847, 0.9065},
        {"in-out", 0.1291, 0.5, 0.8709}, {"cubic-bezier(0.42,0,0.58,1)", 0.1291, 0.5, 0.8709},
        {"0,0,1,1", 0.25, 0.5, 0.75},
    };
    for (const auto& curve : curves) {
        SCOPED_TRACE(curve.name);
        mixhost::Easing easing;
        std::string error;
        ASSERT_TRUE(mixhost::parseEasing(curve.name, easing, error)) << error;
        EXPECT_NEAR(easing.at(0.0), 0.0, 1e-9);
        EXPECT_NEAR(easing.at(0.25), curve.quarter, 2e-3);
        EXPECT_NEAR(easing.at(0.5), curve.half, 2e-3);
        EXPECT_NEAR(easing.at(0.75), curve.threeQuarters, 2e-3);
        EXPECT_NEAR(easing.at(1.0), 1.0, 1e-9);
        // Along a path there and back: each leg starts and ends exactly at
        // its positions and is eased alike in its own direction.
        const std::vector<mixhost::PathFrame> frames =
            mixhost::pathSchedule({0.2f, 1.0f, 0.2f}, 9, 0, easing);
        ASSERT_EQ(frames.size(), 17u);
        EXPECT_EQ(frames[0].position, 0.2f);
        EXPECT_EQ(frames[8].position, 1.0f);
        EXPECT_EQ(frames[16].position, 0.2f);
        for (size_t i = 1; i < 9; ++i) {
            EXPECT_GE(frames[i].position, frames[i - 1].position);
            // The way back has come as far from 1 as the way out from 0.2.
            EXPECT_NEAR(1.0f - frames[8 + i].position, frames[i].position - 0.2f, 1e-6);
        }
        EXPECT_NEAR(frames[2].position, 0.2 + 0.8 * curve.quarter, 2e-3);
    }
    // Linear is the schedule without easing, bit for bit.
    const auto plain = mixhost::pathSchedule({0.0f, 0.7f, 0.1f}, 13, 2);
    const auto linear = mixhost::pathSchedule({0.0f, 0.7f, 0.1f}, 13, 2, mixhost::Easing());
    ASSERT_EQ(plain.size(), linear.size());
    for (size_t i = 0; i < plain.size(); ++i)
        EXPECT_EQ(plain[i].position, linear[i].position) << i;

    // A curve that overshoots keeps the crossfader within 0 and 1.
    mixhost::Easing back;
    std::string error;
    ASSERT_TRUE(mixhost::parseEasing("cubic-bezier(0.3,-0.8,0.7,1.8)", back, error)) << error;
    for (const mixhost::PathFrame& frame : mixhost::pathSchedule({0.0f, 1.0f}, 21, 0, back)) {
        EXPECT_GE(frame.position, 0.0f);
        EXPECT_LE(frame.position, 1.0f);
    }
    for (const char* wrong :
         {"", "fast", "cubic-bezier(1.2,0,0.5,1)", "0,0,1", "0,0,1,1,0", "cubic-bezier(a,0,1,1)"}) {
        mixhost::Easing unused;
        EXPECT_FALSE(mixhost::parseEasing(wrong, unused, error)) << wrong;
        EXPECT_NE(error.find("easing"), std::string::npos) << wrong;
    }
}
