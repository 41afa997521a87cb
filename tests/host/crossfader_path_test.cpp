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
