// Small pieces over FFmpeg's libraries that decoding and encoding share.
#pragma once

#include <string>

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

// Receives the next decoded frame of `stream` into `frame`, reading the
// file's packets and sending them to `codec` as it asks for them. True with a
// frame; false at the end of the stream. A packet or frame the decoder
// refuses is skipped, as a player skips it (after a thousand refusals in a
// row the stream ends there); a read that fails ends the file, as a damaged
// end does for a player. `flushed` tells whether the decoder was told of the
// end already, and is set when it is.
inline bool receiveFrame(AVFormatContext* format, AVCodecContext* codec, int stream,
                         AVPacket* packet, AVFrame* frame, bool& flushed) {
    for (int refused = 0; refused < 1000;) {
        const int got = avcodec_receive_frame(codec, frame);
        if (got == 0)
            return true;
        if (got == AVERROR_EOF)
            return false;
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
            const int sent = avcodec_send_packet(codec, packet);
            if (sent < 0 && sent != AVERROR(EAGAIN))
                ++refused;
        }
        av_packet_unref(packet);
    }
    return false;
}

} // namespace mixhost
