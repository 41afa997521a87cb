/*
 * Runs interlaced frames through a graph of buffer, bwdif and buffersink that push() builds on the
 * first frame it gets. The order is wanted(), push(), then pull() until it returns 0; at the
 * stream's end finish() and further pulls bring out the last frames. graph_ owns the filters that
 * source_ and sink_ point at, so neither may be used while graph_ is null. started_ and refused_
 * outlive the graph: reset() drops frames but not what was learnt of the stream.
 */
#include "decode/Deinterlacer.h"

#include <cstdio>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

namespace mixhost {

Deinterlacer::~Deinterlacer() {
    avfilter_graph_free(&graph_);
}

bool Deinterlacer::tagged(const AVStream& stream) {
    const AVFieldOrder order = stream.codecpar->field_order;
    return order == AV_FIELD_TT || order == AV_FIELD_BB || order == AV_FIELD_TB ||
           order == AV_FIELD_BT;
}

bool Deinterlacer::wanted(const AVStream& stream, const AVFrame& frame) const {
    // Once started, progressive frames go in too: bwdif holds a frame back until the next arrives,
    // so one sent round it would come out ahead of an earlier one.
    return !refused_ && (started_ || tagged(stream) || frame.interlaced_frame != 0);
}

bool Deinterlacer::open(const AVStream& stream, const AVFrame& frame) {
    avfilter_graph_free(&graph_);
    graph_ = avfilter_graph_alloc();
    if (graph_ == nullptr)
        return false;
    const AVRational timeBase = stream.time_base;
    // FFmpeg gives an unknown aspect a numerator of 0; square pixels stand in for it.
    const AVRational aspect =
        frame.sample_aspect_ratio.num > 0 ? frame.sample_aspect_ratio : AVRational{1, 1};
    char args[200];
    std::snprintf(args, sizeof args,
                  "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", frame.width,
                  frame.height, frame.format, timeBase.num, timeBase.den, aspect.num, aspect.den);
    // One frame out for each in; every frame when the stream is tagged,
    // else those flagged interlaced. The field order comes with each frame.
    const char* deinterlace = tagged(stream) ? "all" : "interlaced";
    char options[80];
    std::snprintf(options, sizeof options, "mode=send_frame:parity=auto:deint=%s", deinterlace);
    AVFilterContext* bwdif = nullptr;
    bool ok = avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", args,
                                           nullptr, graph_) >= 0 &&
              avfilter_graph_create_filter(&bwdif, avfilter_get_by_name("bwdif"), "bwdif", options,
                                           nullptr, graph_) >= 0 &&
              avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out",
                                           nullptr, nullptr, graph_) >= 0 &&
              avfilter_link(source_, 0, bwdif, 0) >= 0 && avfilter_link(bwdif, 0, sink_, 0) >= 0 &&
              avfilter_graph_config(graph_, nullptr) >= 0;
    // A half-made graph is freed, so that active() does not report a filter that cannot run.
    if (!ok)
        avfilter_graph_free(&graph_);
    return ok;
}

bool Deinterlacer::push(const AVStream& stream, AVFrame* frame) {
    if (refused_)
        return false;
    if (graph_ == nullptr && !open(stream, *frame)) {
        refused_ = true;
        return false;
    }
    started_ = true;
    // KEEP_REF leaves the caller's reference in place, so the same frame can be offered again to a
    // rebuilt filter, or stays intact when that fails too. Only success reaches the unref below.
    if (av_buffersrc_add_frame_flags(source_, frame, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) {
        // A frame of another size or format than the filter was made for
        // (the stream changed): the filter is made again for it.
        if (!open(stream, *frame) ||
            av_buffersrc_add_frame_flags(source_, frame, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) {
            avfilter_graph_free(&graph_);
            refused_ = true;
            return false;
        }
    }
    av_frame_unref(frame);
    return true;
}

void Deinterlacer::finish() {
    // Refused only when the filter already ended, which pull() then says.
    if (graph_ != nullptr && av_buffersrc_add_frame_flags(source_, nullptr, 0) < 0)
        return;
}

int Deinterlacer::pull(AVFrame* frame) {
    if (graph_ == nullptr)
        return -1;
    const int got = av_buffersink_get_frame(sink_, frame);
    if (got >= 0)
        return 1;
    if (got == AVERROR(EAGAIN))
        return 0;
    // The end of the stream and a real error finish alike: the graph goes, active() turns false,
    // and a later push() builds a new one.
    avfilter_graph_free(&graph_);
    return -1;
}

void Deinterlacer::reset() {
    avfilter_graph_free(&graph_);
}

} // namespace mixhost
