/*
 * Turns clock readings into millisecond samples and prints their mean and median at the end of a
 * run. addFrame feeds the recent history on every call, but keeps run samples only when the timer
 * was built with a positive frame count; addOffscreen gathers the comparison timings in a list of
 * their own. splits decides which lists a window frame's times go to, and report only reads what
 * has been gathered.
 */
#include "player/FrameTimer.h"

#include <algorithm>
#include <cstdio>

namespace mixhost {

namespace {

float millisecondsBetween(FrameTimer::Clock::time_point start, FrameTimer::Clock::time_point end) {
    return static_cast<float>(std::chrono::duration<double>(end - start).count() * 1000.0);
}

struct Statistics {
    double mean = 0;
    double median = 0;
};

// Taken by value because the sort reorders it, while report must leave the samples as they are.
Statistics statistics(std::vector<float> values) {
    Statistics result;
    if (values.empty())
        return result;
    double sum = 0;
    for (float value : values)
        sum += value;
    result.mean = sum / values.size();
    std::sort(values.begin(), values.end());
    // An even count averages the two middle values: 2, 3, 5, 9 gives 4. A single slow frame moves
    // the mean but hardly the median.
    const size_t middle = values.size() / 2;
    result.median =
        values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) * 0.5;
    return result;
}

} // namespace

// The samples are reserved up front: a frame of the run allocates nothing.
FrameTimer::FrameTimer(long frames, bool compareOffscreen)
    : reporting_(frames > 0), compareOffscreen_(compareOffscreen) {
    if (!reporting_)
        return;
    frameSamples_.reserve(static_cast<size_t>(frames));
    drawSamples_.reserve(static_cast<size_t>(frames));
    if (compareOffscreen_) {
        // The capacity reserved here is also the limit that addOffscreen checks.
        offscreenSamples_.reserve(static_cast<size_t>(frames));
        for (std::vector<float>* part : {&eventSamples_, &panelSamples_, &presentSamples_})
            part->reserve(static_cast<size_t>(frames));
    }
}

void FrameTimer::addFrame(long frame, const Marks& marks) {
    // A frame's time: events, the decks, the plug-in, the panel and the
    // presentation.
    const float frameMs = millisecondsBetween(marks.start, marks.end);
    const float drawMs = millisecondsBetween(marks.drawStart, marks.drawEnd);
    // Comes before the filters below, so the history also holds the first frame and the split
    // ones.
    recent_.add(frameMs, drawMs);
    // The first frame builds the device's first programs; it is left out.
    // A frame split into its parts is not one as it runs: its time is left
    // out of the frames'.
    if (frame == 0 || !reporting_)
        return;
    // When comparing, frames 4, 9, 14 and so on are split; without comparison none are.
    if (!splits(frame)) {
        frameSamples_.push_back(frameMs);
        // When comparing, OnDraw samples come from split frames alone, so that their median
        // belongs to the same frames as the other parts in the report.
        if (!compareOffscreen_)
            drawSamples_.push_back(drawMs);
        return;
    }
    // The four parts follow one another without gaps, so together they make up the whole of
    // frameMs.
    drawSamples_.push_back(drawMs);
    eventSamples_.push_back(millisecondsBetween(marks.start, marks.drawStart));
    panelSamples_.push_back(millisecondsBetween(marks.drawEnd, marks.panelEnd));
    presentSamples_.push_back(millisecondsBetween(marks.panelEnd, marks.end));
}

void FrameTimer::addOffscreen(Clock::time_point start, Clock::time_point end) {
    // Samples beyond the reserved room are dropped rather than growing the vector in the middle of
    // a run; without a reservation nothing is kept.
    if (offscreenSamples_.size() < offscreenSamples_.capacity())
        offscreenSamples_.push_back(millisecondsBetween(start, end));
}

void FrameTimer::report(long frames, int width, int height, bool vsync, bool panel) const {
    if (!reporting_)
        return;
    const Statistics frameStats = statistics(frameSamples_);
    const Statistics drawStats = statistics(drawSamples_);
    std::printf("frames %ld at %dx%d, vsync %s, panel %s\n", frames, width, height,
                vsync ? "on" : "off", panel ? "shown" : "hidden");
    // The text counts frames from 1, so index 0 is frame 1. A run of 100 gives 99 samples, or 79
    // when comparing, as 20 are split.
    std::printf("frame time: mean %.3f ms, median %.3f ms (%zu of frames 2 to %ld)\n",
                frameStats.mean, frameStats.median, frameSamples_.size(), frames);
    std::printf("OnDraw time: mean %.3f ms, median %.3f ms\n", drawStats.mean, drawStats.median);
    if (compareOffscreen_) {
        const Statistics offscreen = statistics(offscreenSamples_);
        std::printf("offscreen frame time: mean %.3f ms, median %.3f ms (%zu of the same "
                    "frame offscreen, with glFinish)\n",
                    offscreen.mean, offscreen.median, offscreenSamples_.size());
        // One window frame in kPartsEvery, split into its parts.
        std::printf("window frame parts (medians of %zu split frames): events and decks %.3f "
                    "ms, OnDraw %.3f ms, panel %.3f ms, presentation %.3f ms\n",
                    panelSamples_.size(), statistics(eventSamples_).median, drawStats.median,
                    statistics(panelSamples_).median, statistics(presentSamples_).median);
    }
}

} // namespace mixhost
