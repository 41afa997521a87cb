// How far a render is and how fast it goes, for people and for scripts:
// ffmpeg's status line (rewritten in place on a terminal, else a line about
// once a second), with the time left estimated from the recent frames'
// rate, and the elapsed time and mean rate at the end; and, when asked,
// ffmpeg's -progress blocks of key=value lines (frame, fps, out_time,
// speed, ... then progress=continue, or progress=end after the last).
#pragma once

#include <chrono>
#include <cstdio>

#include "decode/FrameRate.h"

namespace mixhost {

class Progress {
public:
    // `total` frames at `fps`; the status line goes to `status` (null:
    // none), rewritten in place when `terminal`; the blocks to `report`
    // (null: none).
    Progress(int total, FrameRate fps, std::FILE* status, bool terminal, std::FILE* report);

    // After each frame: `done` frames so far, `seconds` since the start.
    void frame(int done, double seconds);
    // After each frame, timed by the steady clock from construction.
    void frame(int done);
    // At the end, also of a run stopped early: the last line and block.
    void finish(int done, double seconds);
    void finish(int done);

    // The estimated seconds left after `done` frames: the frames to go at
    // the rate of the recent frames (the last 2 s, at least 8 frames), so
    // that a slow start or a pipeline filling up does not mislead it.
    double secondsLeft(int done) const;

private:
    static constexpr int kWindow = 64;
    void line(int done, double seconds, bool last);
    void block(int done, double seconds, bool last);
    double elapsed() const;

    int total_;
    FrameRate fps_;
    std::FILE* status_;
    bool terminal_;
    std::FILE* report_;
    std::chrono::steady_clock::time_point start_;
    double lastLine_ = -1.0;
    double lastBlock_ = -1.0;
    // The times and counts of recent frames, a ring.
    double times_[kWindow] = {};
    int counts_[kWindow] = {};
    int recorded_ = 0;
};

} // namespace mixhost
