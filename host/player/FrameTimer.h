// The play window's frame times: the recent history the panel graphs, and
// the samples of a run with --frames, printed at its end. With
// --compare-offscreen, one window frame in kPartsEvery is split into its
// parts (each finished before the next is timed) and left out of the frame
// time, and after every kCompareBlock window frames as many of the same
// frame are drawn offscreen and timed on their own.
#pragma once

#include <chrono>
#include <vector>

#include "player/Panel.h"

namespace mixhost {

class FrameTimer {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kPartsEvery = 5;
    static constexpr int kCompareBlock = 50;

    // `frames`: the frames of a run that reports its times (0: none).
    FrameTimer(long frames, bool compareOffscreen);

    // Whether window frame `frame` (from 0) is split into its parts.
    bool splits(long frame) const {
        return compareOffscreen_ && frame % kPartsEvery == kPartsEvery - 1;
    }
    // Whether a block of offscreen frames follows window frame `frame`.
    bool offscreenBlockAfter(long frame) const {
        return compareOffscreen_ && frame % kCompareBlock == kCompareBlock - 1;
    }

    // When a window frame started, when its OnDraw started and ended, when
    // its panel was drawn, and when it was presented.
    struct Marks {
        Clock::time_point start, drawStart, drawEnd, panelEnd, end;
    };
    void addFrame(long frame, const Marks& marks);
    void addOffscreen(Clock::time_point start, Clock::time_point end);

    const FrameTimes& recent() const { return recent_; }
    // The run's figures on standard output, after `frames` window frames.
    void report(long frames, int width, int height, bool vsync, bool panel) const;

private:
    bool reporting_;
    bool compareOffscreen_;
    FrameTimes recent_;
    std::vector<float> frameSamples_;
    std::vector<float> drawSamples_;
    std::vector<float> offscreenSamples_;
    // With --compare-offscreen, the rest of each split frame's parts beside
    // OnDraw's: events and decks, the panel and the presentation.
    std::vector<float> eventSamples_;
    std::vector<float> panelSamples_;
    std::vector<float> presentSamples_;
};

} // namespace mixhost
