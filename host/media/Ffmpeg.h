// Small pieces over FFmpeg's libraries that decoding and encoding share.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

namespace mixhost {

// FFmpeg's own words for one of its error codes.
inline std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Which packets the decoder turned into no frame: each packet sent is noted
// by its time, each frame received takes its own off, and a packet still
// noted when a later frame comes out (frames come out in time order) or
// when the decoder ends was refused or dropped. Frames are never judged by
// the gaps between their times, which a clip of variable frame rate has
// anyway. Right after a seek, packets before the first frame out are
// pictures that lean on frames before the seek point (an open GOP's
// leading pictures) and are not counted.
class LostPackets {
public:
    int lost() const { return lost_; }
    // Forgets what is noted: after a seek or a flush.
    void restart() {
        sent_.clear();
        started_ = false;
    }
    void sent(const AVPacket& packet) {
        const int64_t time = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
        if (time != AV_NOPTS_VALUE)
            sent_.push_back(time);
    }
    void received(const AVFrame& frame) {
        const int64_t time = frame.pts != AV_NOPTS_VALUE ? frame.pts : frame.pkt_dts;
        if (time == AV_NOPTS_VALUE) {
            // Nothing to tell by: what is noted cannot be judged.
            sent_.clear();
            return;
        }
        const auto own = std::find(sent_.begin(), sent_.end(), time);
        if (own != sent_.end())
            sent_.erase(own);
        const auto earlier = std::remove_if(sent_.begin(), sent_.end(),
                                            [time](int64_t noted) { return noted < time; });
        if (started_)
            lost_ += static_cast<int>(sent_.end() - earlier);
        sent_.erase(earlier, sent_.end());
        started_ = true;
    }
    // The decoder gave its last frame: what is still noted never came.
    void ended() {
        if (started_)
            lost_ += static_cast<int>(sent_.size());
        sent_.clear();
    }

private:
    std::vector<int64_t> sent_;
    bool started_ = false;
    int lost_ = 0;
};

// Receives the next decoded frame of `stream` into `frame`, reading the
// file's packets and sending them to `codec` as it asks for them. True with a
// frame; false at the end of the stream. A packet or frame the decoder
// refuses is skipped, as a player skips it (after a thousand refusals in a
// row the stream ends there); a read that fails ends the file, as a damaged
// end does for a player. `flushed` tells whether the decoder was told of the
// end already, and is set when it is. `ledger` (may be null) notes the
// packets sent and the frames received.
inline bool receiveFrame(AVFormatContext* format, AVCodecContext* codec, int stream,
                         AVPacket* packet, AVFrame* frame, bool& flushed,
                         LostPackets* ledger = nullptr) {
    for (int refused = 0; refused < 1000;) {
        const int got = avcodec_receive_frame(codec, frame);
        if (got == 0) {
            if (ledger != nullptr)
                ledger->received(*frame);
            return true;
        }
        if (got == AVERROR_EOF) {
            if (ledger != nullptr)
                ledger->ended();
            return false;
        }
        if (got != AVERROR(EAGAIN)) {
            ++refused;
            continue;
        }
        if (flushed)
            return false;
        if (av_read_frame(format, packet) < 0) {
            flushed = true;
            (void)avcodec_send_packet(codec, nullptr);
            continue;
        }
        if (packet->stream_index == stream) {
            if (ledger != nullptr)
                ledger->sent(*packet);
            const int sent = avcodec_send_packet(codec, packet);
            if (sent < 0 && sent != AVERROR(EAGAIN))
                ++refused;
        }
        av_packet_unref(packet);
    }
    return false;
}

} // namespace mixhost
