// Rendered frames written out while the next one draws: PNG files encoded
// on worker threads, and a video encoded on a thread of its own in frame
// order, its frames converted to YUV by the workers so that the encoding
// thread only encodes. The caller fills a buffer from acquire() with a frame read back
// from OpenGL (rows bottom-up) and hands it back with submit(); the buffers
// are made as they are first needed, up to a few, and reused after, so only
// a few frames are ever in memory and none is cleared before it is filled.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Image.h"

namespace mixhost {

class VideoEncoder;

class FrameOutput {
public:
    // Frames of width x height; PNGs in RGBA when `alpha`, else RGB.
    // `video` (may be null) gets every frame in order. `threads` <= 0: one
    // PNG worker per processor, less one for the drawing thread, at most 8.
    // The frame buffers together take at most `budgetBytes` (but at least
    // one frame's).
    static constexpr size_t kDefaultBudget = size_t{1} << 30;
    FrameOutput(int width, int height, bool alpha, VideoEncoder* video, int threads = 0,
                size_t budgetBytes = kDefaultBudget);
    ~FrameOutput();
    FrameOutput(const FrameOutput&) = delete;
    FrameOutput& operator=(const FrameOutput&) = delete;

    // A free buffer of width * height * 4 bytes; waits for one if all are busy.
    unsigned char* acquire();
    // Queues the buffer from acquire(): written as the PNG `path` (none when
    // empty) and handed to the video.
    void submit(unsigned char* buffer, const std::string& path);
    // False once a write failed, with the first failure's message.
    bool ok(std::string& error);
    // Waits until every queued frame is written; false and the first
    // failure's message when any write failed. The video is left open.
    bool finish(std::string& error);
    int pngThreads() const { return static_cast<int>(workers_.size()); }

private:
    struct Frame {
        // Left as they come from the allocator: every byte is written before
        // it is read (the read-back fills the pixels, the conversion the
        // picture), so the pages are touched once, by the writer.
        std::unique_ptr<unsigned char[]> pixels;
        std::unique_ptr<unsigned char[]> yuv; // the video's picture, when it takes YUV
        std::string path;
        int pending = 0;        // the writers that still read it
        bool converted = false; // yuv holds this frame
    };
    Frame* frameOf(unsigned char* buffer);
    PixelRows rowsOf(const Frame& frame) const;
    void release(Frame* frame, const std::string& failure);
    void work();
    void writeVideo();

    int width_;
    int height_;
    bool alpha_;
    VideoEncoder* video_;
    bool convert_; // the workers convert the video's frames
    std::vector<std::unique_ptr<Frame>> frames_;
    size_t maxFrames_ = 0;
    std::vector<Frame*> free_;
    std::deque<Frame*> pngJobs_;
    std::deque<Frame*> convertJobs_;
    std::deque<Frame*> videoJobs_;
    std::vector<std::thread> workers_;
    std::thread videoThread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int inFlight_ = 0;
    bool stopping_ = false;
    std::string failure_;
};

} // namespace mixhost
