#include "DeckSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include "TestCards.h"

namespace mixhost {

namespace {

// Frame times are compared with this much slack, so that a frame starting
// at exactly k / fps is not missed by a rounding error.
constexpr double kTimeSlack = 1e-6;

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

void quietLibraries() {
    // The libraries' own notes (deprecated pixel formats, probing) would
    // clutter the host's output; errors still come back as results.
    static const bool once = (av_log_set_level(AV_LOG_FATAL), true);
    (void)once;
}

struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// Converts `frame` (any pixel format) into `target` (RGBA, width x height)
// with the fit's rule. `scaler` is kept between calls.
void fitFrame(const AVFrame& frame, Fit fit, Image& target, SwsContext*& scaler) {
    const int w = target.width;
    const int h = target.height;
    const double sx = static_cast<double>(w) / frame.width;
    const double sy = static_cast<double>(h) / frame.height;

    // The part of the source that is drawn, and where in the target.
    AVFrame cropped = frame;
    int outX = 0, outY = 0, outW = w, outH = h;
    if (fit == Fit::Cover && sx != sy) {
        const double scale = std::max(sx, sy);
        const int keepW = std::min(frame.width, static_cast<int>(std::lround(w / scale)));
        const int keepH = std::min(frame.height, static_cast<int>(std::lround(h / scale)));
        cropped.crop_left = static_cast<size_t>((frame.width - keepW) / 2);
        cropped.crop_right = static_cast<size_t>(frame.width - keepW) - cropped.crop_left;
        cropped.crop_top = static_cast<size_t>((frame.height - keepH) / 2);
        cropped.crop_bottom = static_cast<size_t>(frame.height - keepH) - cropped.crop_top;
        // Moves the plane pointers; subsampled planes round the left edge.
        (void)av_frame_apply_cropping(&cropped, AV_FRAME_CROP_UNALIGNED);
    } else if (fit == Fit::Contain && sx != sy) {
        const double scale = std::min(sx, sy);
        outW = std::max(1, std::min(w, static_cast<int>(std::lround(frame.width * scale))));
        outH = std::max(1, std::min(h, static_cast<int>(std::lround(frame.height * scale))));
        outX = (w - outW) / 2;
        outY = (h - outH) / 2;
    }
    scaler = sws_getCachedContext(scaler, cropped.width, cropped.height,
                                  static_cast<AVPixelFormat>(cropped.format), outW, outH,
                                  AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (scaler == nullptr)
        return;
    uint8_t* dst[4] = {target.pixel(outX, outY), nullptr, nullptr, nullptr};
    const int dstStride[4] = {w * 4, 0, 0, 0};
    sws_scale(scaler, cropped.data, cropped.linesize, 0, cropped.height, dst, dstStride);
}

// The deck's size for a source of width x height: the asked size, or the
// source's own when none was asked.
void targetSize(int width, int height, int sourceWidth, int sourceHeight, Image& target) {
    const int w = width > 0 && height > 0 ? width : sourceWidth;
    const int h = width > 0 && height > 0 ? height : sourceHeight;
    if (target.width != w || target.height != h) {
        target.width = w;
        target.height = h;
        // Opaque black: what the bars of a letterboxed source show.
        target.rgba.assign(static_cast<size_t>(w) * h * 4, 0);
        makeOpaque(target);
    }
}

} // namespace

bool parseFit(const std::string& text, Fit& fit) {
    for (Fit candidate : {Fit::Cover, Fit::Contain, Fit::Stretch})
        if (text == fitName(candidate)) {
            fit = candidate;
            return true;
        }
    return false;
}

const char* fitName(Fit fit) {
    switch (fit) {
    case Fit::Cover:
        return "cover";
    case Fit::Contain:
        return "contain";
    case Fit::Stretch:
        return "stretch";
    }
    return "cover";
}

// An open file with its decoder: the demuxer, the video stream's codec, and
// the two frames the lookup by time works with (the one shown and the next
// one decoded after it).
struct DeckSource::Decoder {
    std::string path;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    FramePtr shown{av_frame_alloc()};
    FramePtr next{av_frame_alloc()};
    int stream = -1;
    double timeBase = 0.0;
    double startTime = 0.0;
    double frameDuration = 0.0;
    double duration = 0.0;
    bool hasShown = false;
    bool hasNext = false;
    bool flushed = false; // the end of the file was handed to the decoder
    int width = 0;
    int height = 0;
    Fit fit = Fit::Cover;
    double lastEnd = 0.0; // the end of the latest frame decoded

    ~Decoder() {
        sws_freeContext(scaler);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    double timeOf(const AVFrame& frame) const {
        const int64_t pts =
            frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
        return pts == AV_NOPTS_VALUE ? 0.0 : pts * timeBase - startTime;
    }

    double durationOf(const AVFrame& frame) const {
        return frame.pkt_duration > 0 ? frame.pkt_duration * timeBase : frameDuration;
    }

    bool fail(const std::string& what, int code, std::string& error) const {
        error = "cannot read picture or clip '" + path + "': " + what +
                (code != 0 ? " (" + avError(code) + ")" : "");
        return false;
    }

    bool open(const std::string& file, std::string& error) {
        quietLibraries();
        path = file;
        int code = avformat_open_input(&format, file.c_str(), nullptr, nullptr);
        if (code < 0)
            return fail("cannot open it", code, error);
        if ((code = avformat_find_stream_info(format, nullptr)) < 0)
            return fail("cannot read its streams", code, error);
        const AVCodec* decoder = nullptr;
        stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (stream < 0 || decoder == nullptr)
            return fail("it holds no video or picture", stream < 0 ? stream : 0, error);
        const AVStream* video = format->streams[stream];
        codec = avcodec_alloc_context3(decoder);
        packet = av_packet_alloc();
        if (codec == nullptr || packet == nullptr || shown == nullptr || next == nullptr)
            return fail("out of memory", 0, error);
        // The decoder's own threads: a 1080p clip keeps up with the drawing.
        codec->thread_count = 0;
        if ((code = avcodec_parameters_to_context(codec, video->codecpar)) < 0 ||
            (code = avcodec_open2(codec, decoder, nullptr)) < 0)
            return fail("cannot start its decoder", code, error);
        for (unsigned i = 0; i < format->nb_streams; ++i)
            if (static_cast<int>(i) != stream)
                format->streams[i]->discard = AVDISCARD_ALL;
        timeBase = av_q2d(video->time_base);
        startTime = video->start_time != AV_NOPTS_VALUE ? video->start_time * timeBase : 0.0;
        const AVRational rate =
            video->avg_frame_rate.num > 0 ? video->avg_frame_rate : video->r_frame_rate;
        frameDuration = rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 0.04;
        if (video->duration != AV_NOPTS_VALUE && video->duration > 0)
            duration = video->duration * timeBase;
        else if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
            duration = static_cast<double>(format->duration) / AV_TIME_BASE;
        return true;
    }

    // Decodes the frame after the last one into `next`: 1 when there is
    // one, 0 at the end of the file, -1 on an error.
    int decodeNext(std::string& error) {
        for (;;) {
            const int got = avcodec_receive_frame(codec, next.get());
            if (got == 0) {
                hasNext = true;
                lastEnd = std::max(lastEnd, timeOf(*next) + durationOf(*next));
                return 1;
            }
            if (got == AVERROR_EOF)
                return 0;
            if (got != AVERROR(EAGAIN))
                return fail("cannot decode a frame", got, error), -1;
            if (flushed)
                return 0;
            const int read = av_read_frame(format, packet);
            if (read == AVERROR_EOF) {
                flushed = true;
                (void)avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (read < 0)
                return fail("cannot read the file", read, error), -1;
            if (packet->stream_index == stream) {
                const int sent = avcodec_send_packet(codec, packet);
                av_packet_unref(packet);
                if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA)
                    return fail("cannot decode a frame", sent, error), -1;
            } else {
                av_packet_unref(packet);
            }
        }
    }

    void takeNext() {
        av_frame_unref(shown.get());
        av_frame_move_ref(shown.get(), next.get());
        hasShown = true;
        hasNext = false;
    }

    bool rewind(double seconds, std::string& error) {
        const int64_t target =
            static_cast<int64_t>(std::floor((seconds + startTime) / timeBase + 0.5));
        int code = av_seek_frame(format, stream, target, AVSEEK_FLAG_BACKWARD);
        if (code < 0 &&
            (code = av_seek_frame(format, stream, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY)) < 0)
            return fail("cannot seek in it", code, error);
        avcodec_flush_buffers(codec);
        av_frame_unref(shown.get());
        av_frame_unref(next.get());
        hasShown = hasNext = flushed = false;
        return true;
    }

    // Brings `shown` to the frame at `seconds` (already inside the clip).
    // True and `changed` when it moved.
    bool moveTo(double seconds, bool& changed, std::string& error) {
        changed = false;
        const double shownTime = hasShown ? timeOf(*shown) : 0.0;
        // Backwards, or far ahead: a seek is quicker than decoding through.
        if (!hasShown || seconds + kTimeSlack < shownTime || seconds > shownTime + 2.0) {
            if (!rewind(seconds, error))
                return false;
            changed = true;
        }
        for (;;) {
            if (!hasNext) {
                const int got = decodeNext(error);
                if (got < 0)
                    return false;
                if (got == 0)
                    break;
            }
            // The first frame after a seek is shown even if it starts late.
            if (!hasShown || timeOf(*next) <= seconds + kTimeSlack) {
                takeNext();
                changed = true;
                continue;
            }
            break;
        }
        if (!hasShown)
            return fail("it holds no frame", 0, error);
        return true;
    }
};

DeckSource::DeckSource() = default;
DeckSource::~DeckSource() = default;

bool DeckSource::open(const std::string& path, int width, int height, Fit fit, std::string& error) {
    auto decoder = std::make_unique<Decoder>();
    if (!decoder->open(path, error))
        return false;
    const int first = decoder->decodeNext(error);
    if (first <= 0)
        return first < 0 ? false : decoder->fail("it holds no frame", 0, error);
    decoder->takeNext();
    // A file with a second frame is a clip; one with a single frame is a
    // picture, and its decoder is let go.
    const int second = decoder->decodeNext(error);
    if (second < 0)
        return false;
    const AVFrame& shown = *decoder->shown;
    targetSize(width, height, shown.width, shown.height, picture_);
    fitFrame(shown, fit, picture_, decoder->scaler);
    ++version_;
    frameTime_ = 0.0;
    decoder_.reset();
    if (second > 0) {
        if (decoder->duration <= 0.0)
            decoder->duration = decoder->lastEnd;
        decoder->width = width;
        decoder->height = height;
        decoder->fit = fit;
        decoder_ = std::move(decoder);
    }
    return true;
}

void DeckSource::setPicture(const Image& picture, int width, int height, Fit fit) {
    decoder_.reset();
    if (picture.empty())
        return;
    AVFrame frame = {};
    frame.width = picture.width;
    frame.height = picture.height;
    frame.format = AV_PIX_FMT_RGBA;
    frame.data[0] = const_cast<uint8_t*>(picture.rgba.data());
    frame.linesize[0] = picture.width * 4;
    SwsContext* scaler = nullptr;
    targetSize(width, height, picture.width, picture.height, picture_);
    fitFrame(frame, fit, picture_, scaler);
    sws_freeContext(scaler);
    ++version_;
    frameTime_ = 0.0;
}

bool DeckSource::isClip() const {
    return decoder_ != nullptr;
}

double DeckSource::duration() const {
    return decoder_ != nullptr ? decoder_->duration : 0.0;
}

bool DeckSource::seek(double seconds, std::string& error) {
    if (decoder_ == nullptr)
        return true;
    Decoder& d = *decoder_;
    if (!std::isfinite(seconds))
        seconds = 0.0;
    double inClip = d.duration > 0.0 ? std::fmod(seconds, d.duration) : seconds;
    if (inClip < 0.0)
        inClip += d.duration;
    // Within the slack of the end is the start of the next loop.
    if (d.duration - inClip <= kTimeSlack)
        inClip = 0.0;
    bool changed = false;
    if (!d.moveTo(inClip, changed, error))
        return false;
    if (changed) {
        targetSize(d.width, d.height, d.shown->width, d.shown->height, picture_);
        fitFrame(*d.shown, d.fit, picture_, d.scaler);
        ++version_;
        frameTime_ = d.timeOf(*d.shown);
    }
    return true;
}

bool openDeckSource(DeckSource& source, const std::string& path, int deck, int width, int height,
                    Fit fit, std::string& error) {
    if (path.empty()) {
        source.setPicture(makeTestCard(deck, width, height), width, height, fit);
        return true;
    }
    if (!source.open(path, width, height, fit, error)) {
        error = "deck " + std::to_string(deck) + ": " + error;
        return false;
    }
    return true;
}

} // namespace mixhost
