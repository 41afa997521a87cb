#include "encode/FrameOutput.h"

#include <algorithm>

#include "encode/PngWriter.h"
#include "encode/VideoEncoder.h"

namespace mixhost {

// A frame's buffer as it was read back from OpenGL: bottom-up, drawn with
// blending over transparent black.
PixelRows FrameOutput::rowsOf(const Frame& frame) const {
    return PixelRows{frame.pixels.get(), width_, height_, true, true};
}

FrameOutput::FrameOutput(int width, int height, bool alpha, VideoEncoder* video, int threads,
                         size_t budgetBytes)
    : width_(width), height_(height), alpha_(alpha), video_(video),
      convert_(video != nullptr && video->takesYuv()) {
    // Eight workers write a PNG at level 1 of a 1080p frame faster than
    // the drawing thread makes them; more would only take processors from
    // the drawing and hold more frames in memory.
    if (threads <= 0)
        threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()) - 1, 1, 8);
    // At most one buffer a worker, one for the video, and two for the frames
    // being read back and queued, so that the drawing thread rarely waits;
    // but no more than the byte budget holds (at least one), and no more
    // workers than buffers: a huge frame is written with fewer at a time
    // instead of taking the machine's memory. The buffers are made as they
    // are first needed: a video without PNGs keeps only the few that its
    // frames in flight use.
    const size_t frameBytes = static_cast<size_t>(width) * height * 4 +
                              (convert_ ? YuvConverter::size(width, height) : 0);
    const size_t fits = std::max<size_t>(1, budgetBytes / std::max<size_t>(1, frameBytes));
    const int count = static_cast<int>(std::min<size_t>(static_cast<size_t>(threads) + 3, fits));
    threads = std::max(1, std::min(threads, count));
    maxFrames_ = static_cast<size_t>(count);
    frames_.reserve(maxFrames_);
    for (int i = 0; i < threads; ++i)
        workers_.emplace_back([this] { work(); });
    if (video_ != nullptr)
        videoThread_ = std::thread([this] { writeVideo(); });
}

FrameOutput::~FrameOutput() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
    if (videoThread_.joinable())
        videoThread_.join();
}

unsigned char* FrameOutput::acquire() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (free_.empty() && frames_.size() < maxFrames_) {
        // A new buffer only when every one made so far is in use.
        auto frame = std::make_unique<Frame>();
        frame->pixels.reset(new unsigned char[static_cast<size_t>(width_) * height_ * 4]);
        if (convert_)
            frame->yuv.reset(new unsigned char[YuvConverter::size(width_, height_)]);
        frames_.push_back(std::move(frame));
        return frames_.back()->pixels.get();
    }
    changed_.wait(lock, [this] { return !free_.empty(); });
    Frame* frame = free_.back();
    free_.pop_back();
    return frame->pixels.get();
}

FrameOutput::Frame* FrameOutput::frameOf(unsigned char* buffer) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::unique_ptr<Frame>& frame : frames_)
        if (frame->pixels.get() == buffer)
            return frame.get();
    return nullptr;
}

void FrameOutput::submit(unsigned char* buffer, const std::string& path) {
    Frame* frame = frameOf(buffer);
    if (frame == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        frame->path = path;
        frame->pending = (path.empty() ? 0 : 1) + (video_ != nullptr ? 1 : 0);
        if (frame->pending == 0) {
            free_.push_back(frame);
        } else {
            ++inFlight_;
            if (!path.empty())
                pngJobs_.push_back(frame);
            if (video_ != nullptr)
                videoJobs_.push_back(frame);
            frame->converted = false;
            if (convert_)
                convertJobs_.push_back(frame);
        }
    }
    changed_.notify_all();
}

bool FrameOutput::ok(std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failure_.empty())
        return true;
    error = failure_;
    return false;
}

bool FrameOutput::finish(std::string& error) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return inFlight_ == 0; });
    if (failure_.empty())
        return true;
    error = failure_;
    return false;
}

// Called with the lock held, when one writer is done with the frame.
void FrameOutput::release(Frame* frame, const std::string& failure) {
    if (!failure.empty() && failure_.empty())
        failure_ = failure;
    if (--frame->pending == 0) {
        free_.push_back(frame);
        --inFlight_;
    }
    changed_.notify_all();
}

void FrameOutput::work() {
    PngEncoder encoder;
    std::unique_ptr<YuvConverter> converter;
    std::string error;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock,
                      [this] { return stopping_ || !pngJobs_.empty() || !convertJobs_.empty(); });
        // The video's frames first: they are encoded in order, one at a time.
        if (!convertJobs_.empty()) {
            Frame* frame = convertJobs_.front();
            convertJobs_.pop_front();
            const bool skip = !failure_.empty();
            lock.unlock();
            if (!skip && converter == nullptr)
                converter = std::make_unique<YuvConverter>(width_, height_);
            const bool converted = skip || converter->convert(rowsOf(*frame), frame->yuv.get());
            lock.lock();
            if (!converted && failure_.empty())
                failure_ = "video: cannot convert the frames";
            frame->converted = true;
            changed_.notify_all();
            continue;
        }
        if (pngJobs_.empty())
            return;
        Frame* frame = pngJobs_.front();
        pngJobs_.pop_front();
        // After a failure the rest is dropped: the run fails anyway.
        const bool skip = !failure_.empty();
        const std::string path = frame->path;
        lock.unlock();
        const bool written = skip || encoder.write(path, rowsOf(*frame), alpha_, error);
        lock.lock();
        release(frame, written ? std::string() : error);
    }
}

void FrameOutput::writeVideo() {
    std::string error;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] {
            return (stopping_ && videoJobs_.empty()) ||
                   (!videoJobs_.empty() && (!convert_ || videoJobs_.front()->converted));
        });
        if (videoJobs_.empty())
            return;
        Frame* frame = videoJobs_.front();
        videoJobs_.pop_front();
        const bool skip = !failure_.empty();
        lock.unlock();
        const bool written = skip || (convert_ ? video_->writeYuv(frame->yuv.get(), error)
                                               : video_->write(rowsOf(*frame), error));
        lock.lock();
        release(frame, written ? std::string() : error);
    }
}

} // namespace mixhost
