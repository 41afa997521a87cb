// Interlaced video as a player shows it: each frame of a stream tagged
// interlaced (top or bottom field first), or flagged so frame by frame,
// goes through libavfilter's bwdif at the frame rate (one frame out for
// each frame in, its time kept). Progressive video never comes here.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

struct AVFilterGraph;
struct AVFilterContext;

namespace mixhost {

class Deinterlacer {
public:
    Deinterlacer() = default;
    ~Deinterlacer();
    Deinterlacer(const Deinterlacer&) = delete;
    Deinterlacer& operator=(const Deinterlacer&) = delete;

    // Whether the stream says it is interlaced.
    static bool tagged(const AVStream& stream);
    // Whether `frame` of `stream` is to be deinterlaced: the stream is
    // tagged, the frame is flagged, or frames before it were (the filter,
    // once started, sees every frame; bwdif passes progressive ones through
    // when the stream is not tagged).
    bool wanted(const AVStream& stream, const AVFrame& frame) const;

    // Hands `frame` (taken, left empty) to the filter, made for it on the
    // first frame. False when the filter cannot take it (a pixel format
    // bwdif does not know): the frame is left as it was, and no frame of
    // this stream is deinterlaced again.
    bool push(const AVStream& stream, AVFrame* frame);
    // Tells the filter no frame follows, so that it gives the last ones.
    void finish();
    // The next deinterlaced frame into `frame`: 1 with one, 0 when it needs
    // more frames, -1 when it has given all after finish().
    int pull(AVFrame* frame);
    // Whether frames are in the filter or still to come out of it.
    bool active() const { return graph_ != nullptr; }
    // Forgets the frames in the filter: after a seek.
    void reset();

private:
    bool open(const AVStream& stream, const AVFrame& frame);
    AVFilterGraph* graph_ = nullptr;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    bool started_ = false; // a frame of this stream needed it
    bool refused_ = false; // the filter could not be made for this stream
};

} // namespace mixhost
