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

// How many packets the decoder turned into no frame: the packets sent and
// the frames received, counted from a seek to the decoder's end, where
// every frame it holds has come out. A clip of variable frame rate, whose
// frames' gaps are its own, counts nothing; nor do frames whose times a
// container leaves out. Right after a seek, the packets before the first
// frame out whose times are before it (or unknown) are pictures that lean
// on frames before the seek point (an open GOP's leading pictures) and are
// not counted, nor is a seek after which no frame came out at all (a
// container that seeks to no key frame). A pass the run leaves before the
// decoder's end is not judged.
class LostPackets {
public:
    int lost() const { return lost_; }
    // Forgets what is counted: after a seek or a flush.
    void restart() {
        sent_ = received_ = 0;
        started_ = false;
        early_.clear();
    }
    void sent(const AVPacket& packet) {
        ++sent_;
        if (!started_)
            early_.push_back(packet.pts);
    }
    void received(const AVFrame& frame) {
        ++received_;
        if (started_)
            return;
        started_ = true;
        const int64_t time =
            frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
        // A packet without a time sent before it cannot be told from one:
        // it is not counted either.
        sent_ -= static_cast<int>(std::count_if(early_.begin(), early_.end(), [time](int64_t pts) {
            return pts == AV_NOPTS_VALUE || (time != AV_NOPTS_VALUE && pts < time);
        }));
        early_.clear();
    }
    // The decoder gave its last frame: what it made no frame of is lost.
    void ended() {
        if (started_)
            lost_ += std::max(0, sent_ - received_);
        sent_ = received_ = 0;
    }

private:
    int sent_ = 0;
    int received_ = 0;
    bool started_ = false;
    std::vector<int64_t> early_; // the times of packets sent before the first frame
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
