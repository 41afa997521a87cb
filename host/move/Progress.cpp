/*
 * Records how many frames are done and when, and turns that into a status line and report blocks.
 * A call of frame() stores its sample in a ring first, then writes to either stream whose own
 * period has passed. The time left comes from that ring, while the printed rates are means since
 * the start. finish() bypasses both the ring and the periods, so the closing line and block are
 * written however recent the last ones are.
 */
#include "move/Progress.h"

#include <algorithm>
#include <cmath>

namespace mixhost {

namespace {

// How often a line goes to a file or pipe, and a block to the report.
constexpr double kLinePeriod = 1.0;
constexpr double kBlockPeriod = 0.5;
// The recent frames the rate is taken over: those of the last this many
// seconds, and at least kFewest.
constexpr double kRecentSeconds = 2.0;
constexpr int kFewest = 8;

} // namespace

Progress::Progress(int total, FrameRate fps, std::FILE* status, bool terminal, std::FILE* report)
    : total_(total), fps_(fps), status_(status), terminal_(terminal), report_(report),
      start_(std::chrono::steady_clock::now()) {}

double Progress::elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void Progress::frame(int done) {
    frame(done, elapsed());
}

void Progress::finish(int done) {
    finish(done, elapsed());
}

void Progress::frame(int done, double seconds) {
    // recorded_ keeps counting past kWindow, so it gives both the slot to overwrite and, capped,
    // the number of valid samples.
    const int slot = recorded_ % kWindow;
    times_[slot] = seconds;
    counts_[slot] = done;
    ++recorded_;
    // lastLine_ starts negative, so the first frame prints without waiting for a period;
    // lastBlock_ works the same way.
    if (status_ != nullptr && (terminal_ || seconds - lastLine_ >= kLinePeriod || lastLine_ < 0)) {
        lastLine_ = seconds;
        line(done, seconds, false);
    }
    if (report_ != nullptr && (seconds - lastBlock_ >= kBlockPeriod || lastBlock_ < 0)) {
        lastBlock_ = seconds;
        block(done, seconds, false);
    }
}

void Progress::finish(int done, double seconds) {
    if (status_ != nullptr)
        line(done, seconds, true);
    if (report_ != nullptr)
        block(done, seconds, true);
}

double Progress::secondsLeft(int done) const {
    if (recorded_ < 2 || done >= total_)
        return 0.0;
    const int newest = (recorded_ - 1) % kWindow;
    const int kept = std::min(recorded_, kWindow);
    // Back from the newest frame while within the recent seconds, and at
    // least over the fewest frames there are.
    int oldest = newest;
    for (int back = 1; back < kept; ++back) {
        // Adding kWindow keeps the index from going negative: newest 2 and back 5 give slot 61.
        const int slot = (newest - back + kWindow) % kWindow;
        if (back >= kFewest && times_[newest] - times_[slot] > kRecentSeconds)
            break;
        oldest = slot;
    }
    const double span = times_[newest] - times_[oldest];
    const int frames = counts_[newest] - counts_[oldest];
    if (span <= 0.0 || frames <= 0)
        return 0.0;
    // With 100 frames in all, 40 done and 0.25 s a frame, the walk breaks at back 9 (2.25 s) and
    // keeps 8 frames over 2 s, so 60 x 2 / 8 = 15 s are left.
    return (total_ - done) * span / frames;
}

void Progress::line(int done, double seconds, bool last) {
    const double mean = seconds > 0.0 ? done / seconds : 0.0;
    if (last)
        std::fprintf(status_, "%sframe %d/%d  elapsed %.1fs  mean %.1f fps\n",
                     terminal_ ? "\r" : "", done, total_, seconds, mean);
    else
        std::fprintf(status_, "%sframe %d/%d  fps %.0f  eta %.1fs%s", terminal_ ? "\r" : "", done,
                     total_, mean, secondsLeft(done), terminal_ ? "   " : "\n");
    // The line rewritten in place has no newline, so without the flush it could sit in the buffer.
    std::fflush(status_);
}

void Progress::block(int done, double seconds, bool last) {
    const double video = fps_.seconds(done);
    const auto micro = static_cast<long long>(std::llround(video * 1e6));
    // Splits whole microseconds, so that rounding cannot show 60 seconds: 3723500000 gives 3723 s,
    // printed as 01:02:03.500000.
    const long long wholeSeconds = micro / 1000000;
    std::fprintf(report_,
                 "frame=%d\ntotal_frames=%d\nfps=%.2f\nout_time_us=%lld\nout_time_ms=%lld\n"
                 "out_time=%02lld:%02lld:%02lld.%06lld\nelapsed=%.3f\nspeed=%.3gx\n"
                 "progress=%s\n",
                 done, total_, seconds > 0.0 ? done / seconds : 0.0, micro, micro,
                 wholeSeconds / 3600, wholeSeconds / 60 % 60, wholeSeconds % 60, micro % 1000000,
                 seconds, seconds > 0.0 ? video / seconds : 0.0, last ? "end" : "continue");
    std::fflush(report_);
}

} // namespace mixhost
