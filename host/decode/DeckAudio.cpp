#include "decode/DeckAudio.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

#include "decode/Ffmpeg.h"

namespace mixhost {

// The demuxer, the audio decoder and the resampler, and the samples decoded
// but not read yet (`pending`, from `pendingAt`, the first at sample
// `pendingPosition` of the clip).
struct DeckAudio::Decoder {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    double timeBase = 0.0;
    double zero = 0.0;      // the clip's start in the stream's seconds
    int64_t loopFrames = 0; // the clip's length in output frames; 0: no loop
    std::vector<float> pending;
    size_t pendingAt = 0; // floats of `pending` already read
    int64_t pendingPosition = 0;
    bool positionKnown = false; // pendingPosition is set (not right after a seek)
    bool flushed = false;
    bool ended = false;

    ~Decoder() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&resampler);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    size_t pendingFrames() const { return (pending.size() - pendingAt) / kChannels; }

    // 1: opened; 0: the file has no audio; -1: its audio cannot be decoded.
    int open(const std::string& path, std::string& error) {
        struct stat info {};
        if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            return 0;
        if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0 ||
            avformat_find_stream_info(format, nullptr) < 0)
            return 0;
        const AVCodec* decoder = nullptr;
        stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (stream < 0 || decoder == nullptr)
            return 0;
        const AVStream* audio = format->streams[stream];
        codec = avcodec_alloc_context3(decoder);
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        int code = codec == nullptr || packet == nullptr || frame == nullptr ? AVERROR(ENOMEM) : 0;
        if (code == 0)
            code = avcodec_parameters_to_context(codec, audio->codecpar);
        if (code == 0)
            code = avcodec_open2(codec, decoder, nullptr);
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        if (code == 0)
            code = swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_FLT, kRate,
                                       &codec->ch_layout, codec->sample_fmt, codec->sample_rate, 0,
                                       nullptr);
        if (code == 0)
            code = swr_init(resampler);
        if (code < 0) {
            error = "cannot decode the sound of '" + path + "' (" + avError(code) + ")";
            return -1;
        }
        for (unsigned i = 0; i < format->nb_streams; ++i)
            if (static_cast<int>(i) != stream)
                format->streams[i]->discard = AVDISCARD_ALL;
        timeBase = av_q2d(audio->time_base);
        // The clip's time starts where its picture starts, as a deck shows it.
        const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const AVStream* zeroStream = video >= 0 ? format->streams[video] : audio;
        zero = zeroStream->start_time != AV_NOPTS_VALUE
                   ? zeroStream->start_time * av_q2d(zeroStream->time_base)
                   : 0.0;
        return 1;
    }

    void seekTo(int64_t position) {
        const double seconds = static_cast<double>(position) / kRate + zero;
        const auto target = static_cast<int64_t>(std::floor(seconds / timeBase));
        if (av_seek_frame(format, stream, target, AVSEEK_FLAG_BACKWARD) < 0)
            (void)av_seek_frame(format, stream, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
        avcodec_flush_buffers(codec);
        (void)swr_init(resampler);
        pending.clear();
        pendingAt = 0;
        positionKnown = flushed = ended = false;
    }

    // Decodes one more frame into `pending`; false at the end of the sound.
    // Frames the decoder refuses are skipped (the rest plays on).
    bool decodeMore() {
        if (!ended && receiveFrame(format, codec, stream, packet, frame, flushed)) {
            append();
            return true;
        }
        ended = true;
        return false;
    }

    void append() {
        if (!positionKnown) {
            const int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE
                                    ? frame->best_effort_timestamp
                                    : frame->pts;
            const double seconds = pts != AV_NOPTS_VALUE ? pts * timeBase - zero : 0.0;
            // Right after a seek nothing is pending: the frame's time is
            // where the samples start.
            pendingPosition = std::llround(seconds * kRate);
            positionKnown = true;
        }
        const int room = swr_get_out_samples(resampler, frame->nb_samples);
        if (room <= 0)
            return;
        const size_t old = pending.size();
        pending.resize(old + static_cast<size_t>(room) * kChannels);
        uint8_t* out = reinterpret_cast<uint8_t*>(pending.data() + old);
        const int made =
            swr_convert(resampler, &out, room, const_cast<const uint8_t**>(frame->extended_data),
                        frame->nb_samples);
        pending.resize(old + static_cast<size_t>(std::max(0, made)) * kChannels);
        av_frame_unref(frame);
    }

    // Drops read samples from the front of `pending` now and then.
    void consume(size_t frames) {
        pendingAt += frames * kChannels;
        pendingPosition += static_cast<int64_t>(frames);
        if (pendingAt > 1 << 16 && pendingAt * 2 > pending.size()) {
            pending.erase(pending.begin(), pending.begin() + static_cast<long>(pendingAt));
            pendingAt = 0;
        }
    }

    // `count` frames from clip sample `position` on, without looping.
    void readAt(int64_t position, int count, float* out) {
        const bool inPending = positionKnown && position >= pendingPosition &&
                               position <= pendingPosition + static_cast<int64_t>(pendingFrames());
        // Near ahead (within a second) is decoded through; else a seek.
        const bool nearAhead =
            positionKnown && position > pendingPosition && position - pendingPosition < kRate;
        if (!inPending && !nearAhead)
            seekTo(position);
        while (count > 0) {
            if (pendingFrames() == 0 && !decodeMore()) {
                std::fill(out, out + static_cast<size_t>(count) * kChannels, 0.0f);
                return;
            }
            if (pendingFrames() == 0)
                continue;
            if (pendingPosition < position) {
                // Decoded before the time asked for: dropped.
                consume(std::min<size_t>(pendingFrames(),
                                         static_cast<size_t>(position - pendingPosition)));
                continue;
            }
            if (pendingPosition > position) {
                // The sound starts later (or has a hole): silence until then.
                const int gap =
                    static_cast<int>(std::min<int64_t>(count, pendingPosition - position));
                std::fill(out, out + static_cast<size_t>(gap) * kChannels, 0.0f);
                out += static_cast<size_t>(gap) * kChannels;
                count -= gap;
                position += gap;
                continue;
            }
            const int n = static_cast<int>(std::min<size_t>(pendingFrames(), count));
            std::copy(pending.begin() + static_cast<long>(pendingAt),
                      pending.begin() + static_cast<long>(pendingAt) + n * kChannels, out);
            consume(static_cast<size_t>(n));
            out += static_cast<size_t>(n) * kChannels;
            count -= n;
            position += n;
        }
    }
};

DeckAudio::DeckAudio() = default;
DeckAudio::~DeckAudio() = default;

bool DeckAudio::open(const std::string& path, double loopSeconds, std::string& error) {
    decoder_.reset();
    auto decoder = std::make_unique<Decoder>();
    const int opened = decoder->open(path, error);
    if (opened < 0)
        return false;
    if (opened > 0) {
        decoder->loopFrames =
            loopSeconds > 0.0 ? std::max<int64_t>(1, std::llround(loopSeconds * kRate)) : 0;
        decoder_ = std::move(decoder);
    }
    return true;
}

void DeckAudio::read(double seconds, int frames, float* out) {
    if (decoder_ == nullptr) {
        std::fill(out, out + static_cast<size_t>(frames) * kChannels, 0.0f);
        return;
    }
    Decoder& d = *decoder_;
    int64_t position = std::llround((std::isfinite(seconds) ? seconds : 0.0) * kRate);
    if (d.loopFrames > 0) {
        position %= d.loopFrames;
        if (position < 0)
            position += d.loopFrames;
    }
    while (frames > 0) {
        int n = frames;
        if (d.loopFrames > 0)
            n = static_cast<int>(std::min<int64_t>(n, d.loopFrames - position));
        d.readAt(position, n, out);
        out += static_cast<size_t>(n) * kChannels;
        frames -= n;
        position += n;
        if (d.loopFrames > 0 && position >= d.loopFrames)
            position = 0;
    }
}

} // namespace mixhost
