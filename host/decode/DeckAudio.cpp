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

namespace {

// A loop up to this long is decoded whole when the deck opens and played
// from memory (11.5 MB of stereo float a deck at most): its seam is sample
// exact whatever the codec, with no seek and no decoder starting cold at
// every loop. A longer one seeks at each loop.
constexpr int64_t kMostFramesKept = 30LL * DeckAudio::kRate;

} // namespace

// The demuxer, the audio decoder and the resampler, and the samples decoded
// but not read yet (`pending`, from `pendingAt`, the first at sample
// `pendingPosition` of the clip); or the whole loop (`whole`), decoded once.
struct DeckAudio::Decoder {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    double timeBase = 0.0;
    double zero = 0.0;      // the clip's start in the stream's seconds
    double preroll = 0.0;   // decoded before a seek's target, then dropped
    int64_t loopFrames = 0; // the clip's length in output frames; 0: no loop
    std::vector<float> pending;
    size_t pendingAt = 0; // floats of `pending` already read
    int64_t pendingPosition = 0;
    bool positionKnown = false; // pendingPosition is set (not right after a seek)
    bool fresh = true;          // reading on from the file's start, never sought
    bool flushed = false;
    bool ended = false;
    bool resamplerDrained = false;
    std::vector<float> whole; // the whole loop, when it is kept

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
        // The decoder drops the encoder's priming and padding (skip samples,
        // the end trim) and moves a frame's time past them only when it
        // knows the packets' time base.
        codec->pkt_timebase = audio->time_base;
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
        // A decoder starting cold after a seek makes its first frame from
        // half a transform (AAC, Vorbis) or without its bit reservoir (MP3):
        // it starts this far before the target, at least an Opus pre-roll.
        const int sampleRate = std::max(1, audio->codecpar->sample_rate);
        preroll = std::max(0.1, static_cast<double>(audio->codecpar->seek_preroll) / sampleRate);
        return 1;
    }

    // Where the first frame read from the file's start begins. When the
    // decoder trimmed the encoder's priming, the first sample it keeps is
    // the sound's first; Matroska states that start a few milliseconds
    // before the picture's (its muxer shifts the picture by the delay, its
    // demuxer moves the sound back by it), which left a gap at every loop.
    // Such a start, less than 1/20 s before the picture, is the picture's.
    // An untrimmed start (AAC in Matroska keeps its priming in the stream)
    // stays where its time says.
    void alignStart(int64_t pts) {
        const AVStream* audio = format->streams[stream];
        const bool trimmed = audio->start_time != AV_NOPTS_VALUE && pts > audio->start_time;
        const double first = pts * timeBase - zero;
        if (trimmed && first < 0.0 && first > -0.05)
            zero += first;
    }

    // Seeks for clip sample `position`, the pre-roll before it. Near the
    // start the target lies before the stream's first packet and the seek
    // lands on that packet (an MP4's priming packet, which a seek to 0
    // passes over). Samples are placed by their time, so those before the
    // target are dropped.
    void seekTo(int64_t position) {
        const double seconds = static_cast<double>(position) / kRate + zero - preroll;
        const auto target = static_cast<int64_t>(std::floor(seconds / timeBase));
        if (av_seek_frame(format, stream, target, AVSEEK_FLAG_BACKWARD) < 0)
            (void)av_seek_frame(format, stream, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
        avcodec_flush_buffers(codec);
        (void)swr_init(resampler);
        pending.clear();
        pendingAt = 0;
        positionKnown = fresh = flushed = ended = resamplerDrained = false;
    }

    // Decodes one more frame into `pending`; false at the end of the sound.
    // Frames the decoder refuses are skipped (the rest plays on).
    bool decodeMore() {
        if (!ended && receiveFrame(format, codec, stream, packet, frame, flushed)) {
            append();
            return true;
        }
        ended = true;
        // The resampler's last samples, held back for its filter.
        if (!resamplerDrained && positionKnown) {
            resamplerDrained = true;
            return resample(nullptr, 0) > 0;
        }
        return false;
    }

    void append() {
        if (!positionKnown) {
            const int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE
                                    ? frame->best_effort_timestamp
                                    : frame->pts;
            if (fresh && pts != AV_NOPTS_VALUE)
                alignStart(pts);
            const double seconds = pts != AV_NOPTS_VALUE ? pts * timeBase - zero : 0.0;
            // Right after a seek nothing is pending: the frame's time is
            // where the samples start.
            pendingPosition = std::llround(seconds * kRate);
            positionKnown = true;
        }
        (void)resample(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        av_frame_unref(frame);
    }

    // Resamples `count` samples (none: the resampler's rest) onto `pending`;
    // the frames made.
    int resample(const uint8_t** in, int count) {
        const int room = swr_get_out_samples(resampler, count);
        if (room <= 0)
            return 0;
        const size_t old = pending.size();
        pending.resize(old + static_cast<size_t>(room) * kChannels);
        uint8_t* out = reinterpret_cast<uint8_t*>(pending.data() + old);
        const int made = std::max(0, swr_convert(resampler, &out, room, in, count));
        pending.resize(old + static_cast<size_t>(made) * kChannels);
        return made;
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
        // Near ahead (within a second) is decoded through, as is the start
        // of a file never sought; else a seek.
        const bool nearAhead =
            (positionKnown && position > pendingPosition && position - pendingPosition < kRate) ||
            (fresh && !positionKnown && position < kRate);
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
        if (decoder->loopFrames > 0 && decoder->loopFrames <= kMostFramesKept) {
            decoder->whole.resize(static_cast<size_t>(decoder->loopFrames) * kChannels);
            decoder->readAt(0, static_cast<int>(decoder->loopFrames), decoder->whole.data());
            decoder->pending = std::vector<float>();
        }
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
    const bool kept = !d.whole.empty();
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
        if (kept)
            std::copy(d.whole.begin() + static_cast<long>(position) * kChannels,
                      d.whole.begin() + static_cast<long>(position + n) * kChannels, out);
        else
            d.readAt(position, n, out);
        out += static_cast<size_t>(n) * kChannels;
        frames -= n;
        position += n;
        if (d.loopFrames > 0 && position >= d.loopFrames)
            position = 0;
    }
}

} // namespace mixhost
