#include "decode/DeckSource.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <sys/stat.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "decode/Deinterlacer.h"
#include "decode/Ffmpeg.h"

#include "picture/TestCards.h"
#include "decode/WebpClip.h"

namespace mixhost {

namespace {

// Frame times are compared with this much slack, so that a frame starting
// at exactly k / fps is not missed by a rounding error.
constexpr double kTimeSlack = 1e-6;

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

// The shown pixel (x, y) is the stored pixel (y, x) when `transpose`, else
// (x, y), then mirrored across the stored picture's width (`flipX`) and
// height (`flipY`): the eight ways a picture can be turned and mirrored.
struct Orientation {
    bool transpose = false;
    bool flipX = false;
    bool flipY = false;
    bool identity() const { return !transpose && !flipX && !flipY; }
};

// What a player needs besides the pixels to show a frame: how it is turned
// and how wide its pixels are.
struct DisplayFacts {
    Orientation turn;
    double sampleAspect = 1.0; // a stored pixel's width over its height
};

// The turn a display matrix asks for, by the rule ffmpeg's autorotation
// follows: quarter turns, read with the matrix's mirror, and mirrors alone.
// Other angles are shown unturned.
Orientation orientationOf(const int32_t* matrix) {
    Orientation turn;
    if (matrix == nullptr)
        return turn;
    double theta = -std::round(av_display_rotation_get(matrix));
    theta -= 360.0 * std::floor(theta / 360.0 + 0.9 / 360.0);
    if (std::fabs(theta - 90.0) < 1.0) {
        // Clockwise, or a plain transpose when the matrix also mirrors.
        turn.transpose = true;
        turn.flipY = matrix[3] <= 0;
    } else if (std::fabs(theta - 180.0) < 1.0) {
        turn.flipX = matrix[0] < 0;
        turn.flipY = matrix[4] < 0;
    } else if (std::fabs(theta - 270.0) < 1.0) {
        // Counter-clockwise, or the other diagonal when it also mirrors.
        turn.transpose = true;
        turn.flipX = true;
        turn.flipY = matrix[3] < 0;
    } else if (std::fabs(theta) < 1.0) {
        turn.flipY = matrix[4] < 0;
    }
    return turn;
}

// The swscale context for frames like `frame` into RGBA of width x height,
// made again only when the frame's size, format or colour facts change. YUV
// is read with the matrix and range the frame is tagged with (BT.601, as
// ffmpeg's scaler, when it is untagged).
class Scaler {
public:
    Scaler() = default;
    ~Scaler() { sws_freeContext(context_); }
    Scaler(const Scaler&) = delete;
    Scaler& operator=(const Scaler&) = delete;

    SwsContext* get(const AVFrame& frame, int width, int height) {
        const int key[7] = {frame.width, frame.height,     frame.format,     width,
                            height,      frame.colorspace, frame.color_range};
        if (context_ != nullptr && std::equal(key, key + 7, key_))
            return context_;
        sws_freeContext(context_);
        std::copy(key, key + 7, key_);
        const auto format = static_cast<AVPixelFormat>(frame.format);
        context_ = sws_getContext(frame.width, frame.height, format, width, height, AV_PIX_FMT_RGBA,
                                  SWS_BICUBIC, nullptr, nullptr, nullptr);
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
        if (context_ != nullptr && desc != nullptr &&
            (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) == 0 &&
            desc->nb_components >= 3) {
            const bool tagged = frame.colorspace != AVCOL_SPC_UNSPECIFIED &&
                                frame.colorspace != AVCOL_SPC_RESERVED &&
                                frame.colorspace != AVCOL_SPC_RGB;
            const int matrix = tagged ? static_cast<int>(frame.colorspace) : SWS_CS_DEFAULT;
            // The J formats are full range whatever the tag says.
            const bool full = frame.color_range == AVCOL_RANGE_JPEG ||
                              format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
                              format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ440P ||
                              format == AV_PIX_FMT_YUVJ411P;
            (void)sws_setColorspaceDetails(context_, sws_getCoefficients(matrix), full ? 1 : 0,
                                           sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16,
                                           1 << 16);
        }
        return context_;
    }

private:
    SwsContext* context_ = nullptr;
    int key_[7] = {};
};

bool hasAlpha(const AVFrame& frame) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    return desc != nullptr && (desc->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
}

// The shape a player shows for a frame, in square pixels.
void shownShape(const AVFrame& frame, const DisplayFacts& facts, double& width, double& height) {
    const double storedWidth = frame.width * facts.sampleAspect;
    const double storedHeight = frame.height;
    width = facts.turn.transpose ? storedHeight : storedWidth;
    height = facts.turn.transpose ? storedWidth : storedHeight;
}

// Converts `frame` (any pixel format) into `target` (RGBA, width x height)
// as a player shows it: turned, its pixels at their aspect, fitted by the
// fit's rule to the shown shape, transparency flattened onto black when
// `opaque` (a deck is video, and video is opaque). `scratch` holds the turned picture
// between the scaling and the turn.
void fitFrame(const AVFrame& frame, const DisplayFacts& facts, Fit fit, bool opaque, Image& target,
              Scaler& scaler, std::vector<unsigned char>& scratch) {
    const int w = target.width;
    const int h = target.height;
    const Orientation turn = facts.turn;
    double shownW = 0.0, shownH = 0.0;
    shownShape(frame, facts, shownW, shownH);
    const double sx = w / shownW;
    const double sy = h / shownH;

    // The part of the stored picture that is drawn, and where in the target.
    AVFrame cropped = frame;
    int outX = 0, outY = 0, outW = w, outH = h;
    if (fit == Fit::Cover) {
        const double scale = std::max(sx, sy);
        // The kept part in shown units, then in stored pixels.
        const double keepShownW = w / scale;
        const double keepShownH = h / scale;
        const double keepStoredW = (turn.transpose ? keepShownH : keepShownW) / facts.sampleAspect;
        const double keepStoredH = turn.transpose ? keepShownW : keepShownH;
        const int keepW =
            std::max(1, std::min(frame.width, static_cast<int>(std::lround(keepStoredW))));
        const int keepH =
            std::max(1, std::min(frame.height, static_cast<int>(std::lround(keepStoredH))));
        cropped.crop_left = static_cast<size_t>((frame.width - keepW) / 2);
        cropped.crop_right = static_cast<size_t>(frame.width - keepW) - cropped.crop_left;
        cropped.crop_top = static_cast<size_t>((frame.height - keepH) / 2);
        cropped.crop_bottom = static_cast<size_t>(frame.height - keepH) - cropped.crop_top;
        // Moves the plane pointers; subsampled planes round the left edge.
        (void)av_frame_apply_cropping(&cropped, AV_FRAME_CROP_UNALIGNED);
    } else if (fit == Fit::Contain) {
        const double scale = std::min(sx, sy);
        outW = std::max(1, std::min(w, static_cast<int>(std::lround(shownW * scale))));
        outH = std::max(1, std::min(h, static_cast<int>(std::lround(shownH * scale))));
        outX = (w - outW) / 2;
        outY = (h - outH) / 2;
    }
    // The scaled picture still lies as stored: its sides are swapped when
    // it is transposed.
    const int scaledW = turn.transpose ? outH : outW;
    const int scaledH = turn.transpose ? outW : outH;
    SwsContext* context = scaler.get(cropped, scaledW, scaledH);
    if (context == nullptr)
        return;
    // swscale's fast YUV to RGB output writes whole groups of 8 pixels: a
    // row whose width is not a multiple of 8 gets up to 7 pixels of garbage
    // past its end, which drew a light stripe over a contained picture's
    // black bar. Such a picture, and a turned one, is scaled into rows
    // padded to 16 pixels and copied into its rectangle; others go straight
    // into the target.
    if (turn.identity() && scaledW % 16 == 0) {
        uint8_t* dst[4] = {target.pixel(outX, outY), nullptr, nullptr, nullptr};
        const int dstStride[4] = {w * 4, 0, 0, 0};
        sws_scale(context, cropped.data, cropped.linesize, 0, cropped.height, dst, dstStride);
    } else {
        const int paddedW = (scaledW + 15) / 16 * 16;
        const size_t stride = static_cast<size_t>(paddedW) * 4;
        scratch.resize(stride * static_cast<size_t>(scaledH));
        uint8_t* dst[4] = {scratch.data(), nullptr, nullptr, nullptr};
        const int dstStride[4] = {static_cast<int>(stride), 0, 0, 0};
        sws_scale(context, cropped.data, cropped.linesize, 0, cropped.height, dst, dstStride);
        for (int y = 0; y < outH; ++y) {
            unsigned char* row = target.pixel(outX, outY + y);
            if (turn.identity()) {
                std::memcpy(row, &scratch[static_cast<size_t>(y) * stride],
                            static_cast<size_t>(outW) * 4);
                continue;
            }
            for (int x = 0; x < outW; ++x, row += 4) {
                int u = turn.transpose ? y : x;
                int v = turn.transpose ? x : y;
                if (turn.flipX)
                    u = scaledW - 1 - u;
                if (turn.flipY)
                    v = scaledH - 1 - v;
                std::memcpy(
                    row, &scratch[static_cast<size_t>(v) * stride + static_cast<size_t>(u) * 4], 4);
            }
        }
    }
    if (opaque && hasAlpha(frame))
        for (int y = 0; y < outH; ++y) {
            unsigned char* p = target.pixel(outX, outY + y);
            for (int x = 0; x < outW; ++x, p += 4) {
                const int alpha = p[3];
                for (int c = 0; c < 3; ++c)
                    p[c] = static_cast<unsigned char>((p[c] * alpha + 127) / 255);
                p[3] = 255;
            }
        }
}

// The deck's size for `frame`: the asked size, or the frame's shown shape
// when none was asked.
void targetSize(int width, int height, const AVFrame& frame, const DisplayFacts& facts,
                Image& target) {
    double shownW = 0.0, shownH = 0.0;
    shownShape(frame, facts, shownW, shownH);
    const bool asked = width > 0 && height > 0;
    const int w = asked ? width : std::max(1, static_cast<int>(std::lround(shownW)));
    const int h = asked ? height : std::max(1, static_cast<int>(std::lround(shownH)));
    if (target.width != w || target.height != h) {
        target.width = w;
        target.height = h;
        // Opaque black: what the bars of a letterboxed source show.
        target.rgba.assign(static_cast<size_t>(w) * h * 4, 0);
        makeOpaque(target);
    }
}

// Whether `path` is something that can be read to its end without waiting
// on another process: a FIFO without a writer would block the open for
// ever, a device or socket may never end. Names that are not files (FFmpeg's
// own protocols) are left to FFmpeg.
bool blocksOrNeverEnds(const std::string& path, std::string& kind) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))
        return false;
    kind = S_ISFIFO(info.st_mode)   ? "a FIFO"
           : S_ISSOCK(info.st_mode) ? "a socket"
           : S_ISCHR(info.st_mode)  ? "a character device"
                                    : "a device";
    return true;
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
// one decoded after it). A damaged frame is skipped (the frame before it
// stays shown), a damaged end of the file ends the clip, and a clip that
// ends before its stated length learns its true end once.
struct DeckSource::Decoder {
    std::string path;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    Scaler scaler;
    std::vector<unsigned char> scratch;
    FramePtr shown{av_frame_alloc()};
    FramePtr next{av_frame_alloc()};
    int stream = -1;
    double timeBase = 0.0;
    double startTime = 0.0;
    double frameDuration = 0.0;
    double duration = 0.0;
    bool hasShown = false;
    bool hasNext = false;
    bool flushed = false;     // the end of the file was handed to the decoder
    bool decoderDone = false; // the decoder gave its last frame
    bool ended = false;       // so did the deinterlacer, when there is one
    int width = 0;
    int height = 0;
    Fit fit = Fit::Cover;
    double lastEnd = 0.0;               // the end of the latest frame decoded
    LostPackets lost;                   // packets the decoder made no frame of (damaged, skipped)
    int64_t lastStamp = AV_NOPTS_VALUE; // the time of the latest frame decoded
    int64_t lastLength = 0;             // and its length, in the stream's time base
    Deinterlacer deinterlacer;

    ~Decoder() {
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

    // The turn and pixel aspect of `frame`: its own display matrix (a
    // picture's EXIF orientation comes so), else its stream's.
    DisplayFacts factsOf(AVFrame& frame) const {
        DisplayFacts facts;
        const int32_t* matrix = nullptr;
        if (const AVFrameSideData* side =
                av_frame_get_side_data(&frame, AV_FRAME_DATA_DISPLAYMATRIX);
            side != nullptr && side->size >= 9 * sizeof(int32_t))
            matrix = reinterpret_cast<const int32_t*>(side->data);
        size_t size = 0;
        if (matrix == nullptr)
            if (const uint8_t* data = av_stream_get_side_data(format->streams[stream],
                                                              AV_PKT_DATA_DISPLAYMATRIX, &size);
                data != nullptr && size >= 9 * sizeof(int32_t))
                matrix = reinterpret_cast<const int32_t*>(data);
        facts.turn = orientationOf(matrix);
        const AVRational aspect =
            av_guess_sample_aspect_ratio(format, format->streams[stream], &frame);
        if (aspect.num > 0 && aspect.den > 0)
            facts.sampleAspect = av_q2d(aspect);
        return facts;
    }

    bool fail(const std::string& what, int code, std::string& error) const {
        error = "cannot read picture or clip '" + path + "': " + what +
                (code != 0 ? " (" + avError(code) + ")" : "");
        return false;
    }

    // Opens the file's container and finds its video stream.
    bool openInput(std::string& error) {
        int code = avformat_open_input(&format, path.c_str(), nullptr, nullptr);
        if (code < 0)
            return fail("cannot open it", code, error);
        if ((code = avformat_find_stream_info(format, nullptr)) < 0)
            return fail("cannot read its streams", code, error);
        return true;
    }

    bool open(const std::string& file, std::string& error) {
        quietLibraries();
        path = file;
        std::string kind;
        if (blocksOrNeverEnds(file, kind))
            return fail("it is " + kind + ", not a file (reading it could wait for ever)", 0,
                        error);
        if (!openInput(error))
            return false;
        error.clear();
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
        int code = 0;
        if ((code = avcodec_parameters_to_context(codec, video->codecpar)) < 0 ||
            (code = avcodec_open2(codec, decoder, nullptr)) < 0)
            return fail("cannot start its decoder", code, error);
        discardOtherStreams();
        timeBase = av_q2d(video->time_base);
        startTime = video->start_time != AV_NOPTS_VALUE ? video->start_time * timeBase : 0.0;
        const AVRational rate =
            video->avg_frame_rate.num > 0 ? video->avg_frame_rate : video->r_frame_rate;
        frameDuration = rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 0.04;
        // MPEG program and transport streams state a length estimated from
        // the last packet that has a time, short of the frames after it.
        const bool estimated = format->duration_estimation_method == AVFMT_DURATION_FROM_PTS;
        if (video->duration != AV_NOPTS_VALUE && video->duration > 0 && !estimated)
            duration = video->duration * timeBase;
        else if (!measureLength(error)) {
            if (!error.empty())
                return false;
            // The file was opened again: its stream is another object.
            const AVStream* again = format->streams[stream];
            if (again->duration != AV_NOPTS_VALUE && again->duration > 0)
                duration = again->duration * timeBase;
            else if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
                duration = static_cast<double>(format->duration) / AV_TIME_BASE;
        }
        return true;
    }

    // The picture's own length when its stream states none (Matroska,
    // WebM) or only an estimate (MPEG program streams): the end of its last
    // packet (by its time, else its decoding time and the delay between
    // the two), read from the last key
    // frame on. The file's length, which Matroska states instead, also
    // spans the sound, which may start before the picture and end after
    // it: a loop that long held the last frame too long and left the
    // sound's loop a gap. A length within a tenth of a frame of whole
    // frames (the container's milliseconds rounded) is taken as whole
    // frames. The file is opened again afterwards, at its start (a program
    // stream's seek back can land a GOP late). False when the end cannot
    // be read; with a message too when the file cannot be opened again.
    bool measureLength(std::string& error) {
        const int64_t first = format->streams[stream]->start_time != AV_NOPTS_VALUE
                                  ? format->streams[stream]->start_time
                                  : 0;
        int64_t end = AV_NOPTS_VALUE;
        // A packet with only its decoding time is shown as late after it
        // as the packets before it that had both.
        int64_t delay = 0;
        if (av_seek_frame(format, stream, INT64_MAX, AVSEEK_FLAG_BACKWARD) >= 0)
            for (int read = 0; read < 100000 && av_read_frame(format, packet) >= 0; ++read) {
                if (packet->pts != AV_NOPTS_VALUE && packet->dts != AV_NOPTS_VALUE)
                    delay = std::max<int64_t>(0, packet->pts - packet->dts);
                const int64_t time = packet->pts != AV_NOPTS_VALUE   ? packet->pts
                                     : packet->dts != AV_NOPTS_VALUE ? packet->dts + delay
                                                                     : AV_NOPTS_VALUE;
                if (packet->stream_index == stream && time != AV_NOPTS_VALUE) {
                    const int64_t length =
                        packet->duration > 0
                            ? packet->duration
                            : static_cast<int64_t>(std::llround(frameDuration / timeBase));
                    end = end == AV_NOPTS_VALUE ? time + length : std::max(end, time + length);
                }
                av_packet_unref(packet);
            }
        avformat_close_input(&format);
        if (!openInput(error))
            return false;
        discardOtherStreams();
        if (end == AV_NOPTS_VALUE || end <= first)
            return false;
        duration = (end - first) * timeBase;
        const double frames = duration / frameDuration;
        if (std::fabs(frames - std::round(frames)) < 0.1)
            duration = std::round(frames) * frameDuration;
        return true;
    }

    void discardOtherStreams() {
        for (unsigned i = 0; i < format->nb_streams; ++i)
            if (static_cast<int>(i) != stream)
                format->streams[i]->discard = AVDISCARD_ALL;
    }

    // Decodes the frame after the last one into `next`: 1 when there is
    // one, 0 at the end of the file. A frame the decoder refuses (or drops
    // unsaid) is skipped; a read that fails ends the clip there, as a damaged
    // end of a file does for a player. Interlaced frames come deinterlaced,
    // a frame later than the decoder gives them (the filter looks ahead).
    int decodeNext() {
        const AVStream& video = *format->streams[stream];
        for (;;) {
            if (deinterlacer.active() && deinterlacer.pull(next.get()) > 0)
                return gotNext();
            if (decoderDone) {
                ended = true;
                return 0;
            }
            if (!receiveFrame(format, codec, stream, packet, next.get(), flushed, &lost)) {
                decoderDone = true;
                // The filter's last frames.
                deinterlacer.finish();
                continue;
            }
            if (!deinterlacer.wanted(video, *next) || !deinterlacer.push(video, next.get()))
                return gotNext();
        }
    }

    int gotNext() {
        // A frame the container gave no time (the last of an MPEG program
        // stream) follows the one before: as time 0 it was shown at the
        // loop's end and held there for ever.
        int64_t& stamp = next->best_effort_timestamp;
        if (stamp == AV_NOPTS_VALUE)
            stamp = next->pts;
        if (stamp == AV_NOPTS_VALUE && lastStamp != AV_NOPTS_VALUE)
            stamp = lastStamp + lastLength;
        if (stamp != AV_NOPTS_VALUE) {
            lastStamp = stamp;
            lastLength = next->pkt_duration > 0
                             ? next->pkt_duration
                             : static_cast<int64_t>(std::llround(frameDuration / timeBase));
        }
        hasNext = true;
        lastEnd = std::max(lastEnd, timeOf(*next) + durationOf(*next));
        return 1;
    }

    // Shows the next frame.
    void takeNext() {
        av_frame_unref(shown.get());
        av_frame_move_ref(shown.get(), next.get());
        hasShown = true;
        hasNext = false;
    }

    // Seeks for `seconds`; `fromStart`: reads the file again from its start.
    bool rewind(double seconds, std::string& error, bool fromStart = false) {
        const int64_t target =
            static_cast<int64_t>(std::floor((seconds + startTime) / timeBase + 0.5));
        int code = fromStart ? -1 : av_seek_frame(format, stream, target, AVSEEK_FLAG_BACKWARD);
        if (code < 0 && !fromStart)
            code = av_seek_frame(format, stream, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
        if (code < 0) {
            // A container that cannot seek is read again from its start.
            avformat_close_input(&format);
            if (!openInput(error))
                return false;
            discardOtherStreams();
        }
        avcodec_flush_buffers(codec);
        lost.restart();
        deinterlacer.reset();
        lastStamp = AV_NOPTS_VALUE;
        av_frame_unref(shown.get());
        av_frame_unref(next.get());
        hasShown = hasNext = flushed = decoderDone = ended = false;
        return true;
    }

    // Brings `shown` to the frame at `seconds` (already inside the clip).
    // True and `changed` when it moved.
    bool moveTo(double seconds, bool& changed, std::string& error) {
        changed = false;
        const double shownTime = hasShown ? timeOf(*shown) : 0.0;
        // Backwards, or far ahead: a seek is quicker than decoding through.
        const bool seeks =
            !hasShown || seconds + kTimeSlack < shownTime || seconds > shownTime + 2.0;
        if (seeks) {
            if (!rewind(seconds, error))
                return false;
            changed = true;
        }
        // A seek that lands past the time asked for (an MPEG program
        // stream's seek searches the file and can land a GOP late, or find
        // no frame at all) is made again from earlier, then from the start.
        for (int attempt = 1;; ++attempt) {
            decodeUpTo(seconds, changed);
            const bool late = !hasShown || timeOf(*shown) > seconds + frameDuration + kTimeSlack;
            if (!seeks || !late || attempt > 3)
                break;
            const double earlier = attempt == 1 ? seconds - 1.0 : seconds - 4.0;
            if (!rewind(std::max(0.0, earlier), error, attempt == 3))
                return false;
        }
        if (!hasShown)
            return fail("it holds no frame", 0, error);
        return true;
    }

    // Decodes on to the last frame that starts at or before `seconds`; the
    // first frame after a seek is shown even if it starts late.
    void decodeUpTo(double seconds, bool& changed) {
        for (;;) {
            if (!hasNext && (ended || decodeNext() == 0))
                break;
            if (!hasShown || timeOf(*next) <= seconds + kTimeSlack) {
                takeNext();
                changed = true;
                continue;
            }
            break;
        }
    }

    // The time inside the clip that `seconds` from its start falls on,
    // looping at its end; within the slack of the end is the next loop's
    // start.
    double inClip(double seconds) const {
        double t = duration > 0.0 ? std::fmod(seconds, duration) : seconds;
        if (t < 0.0)
            t += duration;
        return duration - t <= kTimeSlack ? 0.0 : t;
    }
};

// An animated WebP, decoded whole: the frame shown, looked up by time.
struct DeckSource::Animation {
    WebpClip clip;
    size_t shown = 0;
    Scaler scaler;
    std::vector<unsigned char> scratch;
    int width = 0;
    int height = 0;
    Fit fit = Fit::Cover;

    // Frame `index` as an RGBA frame for the fit.
    AVFrame frame(size_t index) const {
        AVFrame f = {};
        f.width = clip.width;
        f.height = clip.height;
        f.format = AV_PIX_FMT_RGBA;
        f.data[0] = const_cast<uint8_t*>(clip.frames[index].data());
        f.linesize[0] = clip.width * 4;
        return f;
    }
};

DeckSource::DeckSource() = default;
DeckSource::~DeckSource() = default;

bool DeckSource::openAnimation(const std::string& path, int width, int height, Fit fit,
                               std::string& error) {
    auto animation = std::make_unique<Animation>();
    if (!decodeWebpClip(path, animation->clip, error)) {
        error = "cannot read picture or clip '" + path + "': " + error;
        return false;
    }
    AVFrame first = animation->frame(0);
    const DisplayFacts facts;
    targetSize(width, height, first, facts, picture_);
    fitFrame(first, facts, fit, opaque_, picture_, animation->scaler, animation->scratch);
    ++version_;
    frameTime_ = 0.0;
    decoder_.reset();
    animation_.reset();
    // One frame is a picture.
    if (animation->clip.frames.size() > 1) {
        animation->width = width;
        animation->height = height;
        animation->fit = fit;
        animation_ = std::move(animation);
    }
    return true;
}

bool DeckSource::open(const std::string& path, int width, int height, Fit fit, std::string& error) {
    // FFmpeg's WebP decoder reads still pictures only.
    if (isAnimatedWebp(path))
        return openAnimation(path, width, height, fit, error);
    animation_.reset();
    auto decoder = std::make_unique<Decoder>();
    if (!decoder->open(path, error))
        return false;
    if (decoder->decodeNext() == 0)
        return decoder->fail("it holds no frame", 0, error);
    decoder->takeNext();
    // A file with a second frame is a clip; one with a single frame is a
    // picture, and its decoder is let go.
    const bool second = decoder->decodeNext() > 0;
    AVFrame& shown = *decoder->shown;
    const DisplayFacts facts = decoder->factsOf(shown);
    targetSize(width, height, shown, facts, picture_);
    fitFrame(shown, facts, fit, opaque_, picture_, decoder->scaler, decoder->scratch);
    ++version_;
    frameTime_ = 0.0;
    decoder_.reset();
    if (second) {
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
    animation_.reset();
    if (picture.empty())
        return;
    AVFrame frame = {};
    frame.width = picture.width;
    frame.height = picture.height;
    frame.format = AV_PIX_FMT_RGBA;
    frame.data[0] = const_cast<uint8_t*>(picture.rgba.data());
    frame.linesize[0] = picture.width * 4;
    Scaler scaler;
    std::vector<unsigned char> scratch;
    const DisplayFacts facts;
    targetSize(width, height, frame, facts, picture_);
    fitFrame(frame, facts, fit, opaque_, picture_, scaler, scratch);
    ++version_;
    frameTime_ = 0.0;
}

bool DeckSource::isClip() const {
    return decoder_ != nullptr || animation_ != nullptr;
}

double DeckSource::duration() const {
    return decoder_ != nullptr     ? decoder_->duration
           : animation_ != nullptr ? animation_->clip.duration
                                   : 0.0;
}

FrameRate DeckSource::frameRate() const {
    if (animation_ != nullptr)
        return animation_->clip.duration > 0.0
                   ? nearestFrameRate(static_cast<double>(animation_->clip.frames.size()) /
                                      animation_->clip.duration)
                   : FrameRate(0, 0);
    if (decoder_ == nullptr)
        return FrameRate(0, 0);
    const AVStream* video = decoder_->format->streams[decoder_->stream];
    const AVRational rate = video->avg_frame_rate.num > 0 && video->avg_frame_rate.den > 0
                                ? video->avg_frame_rate
                                : video->r_frame_rate;
    return rate.num > 0 && rate.den > 0 ? nearestFrameRate(av_q2d(rate))
                                        : nearestFrameRate(1.0 / decoder_->frameDuration);
}

int DeckSource::damagedFrames() const {
    return decoder_ != nullptr ? decoder_->lost.lost() : 0;
}

bool DeckSource::seek(double seconds, std::string& error) {
    if (animation_ != nullptr) {
        Animation& a = *animation_;
        const double length = a.clip.duration;
        double t = std::isfinite(seconds) && length > 0.0 ? std::fmod(seconds, length) : 0.0;
        if (t < 0.0)
            t += length;
        if (length - t <= kTimeSlack)
            t = 0.0;
        // The last frame that starts at or before t.
        const auto after =
            std::upper_bound(a.clip.starts.begin(), a.clip.starts.end(), t + kTimeSlack);
        const size_t index = static_cast<size_t>(
            std::max<std::ptrdiff_t>(0, std::distance(a.clip.starts.begin(), after) - 1));
        if (index != a.shown) {
            a.shown = index;
            AVFrame frame = a.frame(index);
            const DisplayFacts facts;
            targetSize(a.width, a.height, frame, facts, picture_);
            fitFrame(frame, facts, a.fit, opaque_, picture_, a.scaler, a.scratch);
            ++version_;
            frameTime_ = a.clip.starts[index];
        }
        return true;
    }
    if (decoder_ == nullptr)
        return true;
    Decoder& d = *decoder_;
    if (!std::isfinite(seconds))
        seconds = 0.0;
    const double wanted = d.inClip(seconds);
    bool changed = false;
    if (!d.moveTo(wanted, changed, error))
        return false;
    // The file ended before the time asked for, inside its stated length (a
    // cut file): its true end is the end of its last frame, learned once,
    // and the clip loops there from now on as an intact one would.
    if (d.ended && wanted + kTimeSlack >= d.lastEnd && d.lastEnd > 0.0 && d.lastEnd < d.duration) {
        d.duration = d.lastEnd;
        bool movedAgain = false;
        if (!d.moveTo(d.inClip(seconds), movedAgain, error))
            return false;
        changed = changed || movedAgain;
    }
    if (changed) {
        AVFrame& shown = *d.shown;
        const DisplayFacts facts = d.factsOf(shown);
        targetSize(d.width, d.height, shown, facts, picture_);
        fitFrame(shown, facts, d.fit, opaque_, picture_, d.scaler, d.scratch);
        ++version_;
        frameTime_ = d.timeOf(shown);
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
