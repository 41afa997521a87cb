// The move each command builds from its options: render and play read the
// same words into the same move, and the window's crossfader follows the
// path through the runner's frames at their times.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mixhost/Cli.h"
#include "mixhost/Commands.h"
#include "move/Move.h"

namespace {

using mixhost::Move;

TEST(CommandMoveTest, PlayPutsTheCrossfaderWhereRenderDoesAtTheSameTime) {
    const std::vector<std::vector<std::string>> cases = {
        {"--path", "0,0.6,0.2,1", "--duration", "0.5"},
        {"--back", "--bpm", "120", "--beats", "2"},
        {"--duration", "1.3", "--reverse", "--seed", "4"},
        {"--path", "1,0.25", "--bpm", "174", "--beats", "1"},
        // Eased alike: the window's crossfader on the render's curve.
        {"--path", "0,1,0.3", "--duration", "0.6", "--ease", "in-out"},
        {"--duration", "0.4", "--ease", "cubic-bezier(0.3,-0.5,0.7,1.5)"},
    };
    for (const std::vector<std::string>& words : cases) {
        std::string line;
        for (const std::string& word : words)
            line += word + " ";
        SCOPED_TRACE(line);
        Move render;
        Move play;
        ASSERT_EQ(mixhost::renderMoveOf(words, render), mixhost::kContinue);
        ASSERT_EQ(mixhost::playMoveOf(words, play), mixhost::kContinue);
        EXPECT_EQ(play.path, render.path);
        EXPECT_EQ(play.legSeconds, render.legSeconds);
        ASSERT_GT(render.frames.size(), 4u);

        // Frame k after the rest is shown k / fps after the path starts.
        int moving = 0;
        for (const mixhost::PathFrame& frame : render.frames) {
            if (frame.resting)
                continue;
            const double seconds = render.fps.seconds(moving++);
            EXPECT_NEAR(play.positionAt(seconds), frame.position, 1e-5) << "at " << seconds;
        }
        EXPECT_EQ(play.positionAt(-1.0), render.path.front());
        EXPECT_EQ(play.positionAt(render.fps.seconds(moving)), render.path.back());
    }
}

// Without a leg's time, play takes --seconds for the whole path, each leg
// an equal share; --at moves nowhere.
TEST(CommandMoveTest, PlaysOwnSecondsShareThePathAmongItsLegs) {
    Move play;
    ASSERT_EQ(mixhost::playMoveOf({"--path", "0,1,0.5", "--seconds", "3"}, play),
              mixhost::kContinue);
    EXPECT_DOUBLE_EQ(play.legSeconds, 1.5);
    EXPECT_FLOAT_EQ(play.positionAt(0.75), 0.5f);
    EXPECT_FLOAT_EQ(play.positionAt(1.5), 1.0f);
    EXPECT_FLOAT_EQ(play.positionAt(2.25), 0.75f);
    EXPECT_NE(mixhost::playMoveOf({"--seconds", "3", "--duration", "1"}, play), mixhost::kContinue);
}

} // namespace
