/*
 * Encodes RGBA or ready-made YUV frames, with an optional stereo sound track, into MP4, MOV,
 * Matroska, WebM or GIF through FFmpeg. open() builds the container, the encoders and, for a GIF,
 * a filter graph; each frame is then converted or filtered, numbered and encoded, and its packets
 * go to mux(), which video and sound share under a lock. finish() flushes every stage in turn,
 * writes the trailer and renames the temporary file. The first failure is kept in State and
 * refuses all later writes.
 */
#include "encode/VideoEncoder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/ProcessEnd.h"
#include "base/Text.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "decode/Ffmpeg.h"

namespace mixhost {

namespace {

enum class Kind { None, H264, Vp9, Gif };

// Judges by the end of the name alone; the file is not looked at. None makes open() fail.
Kind kindOf(const std::string& anyCase) {
    // Extensions in any case: "move.MP4" is an MP4.
    std::string path = anyCase;
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes of UTF-8 names can be.
    std::transform(path.begin(), path.end(), path.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* tail : {".mp4", ".mov", ".mkv"})
        if (endsWith(path, tail))
            return Kind::H264;
    if (endsWith(path, ".webm"))
        return Kind::Vp9;
    if (endsWith(path, ".gif"))
        return Kind::Gif;
    return Kind::None;
}

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The encoders a codec name asks for, the first one this FFmpeg has taken.
std::vector<const char*> encodersFor(const std::string& codec) {
    // Compares lower-case names only; the caller folds the case first.
    if (codec == "h264" || codec == "avc" || codec == "x264")
        return {"libx264"};
    if (codec == "hevc" || codec == "h265" || codec == "x265")
        return {"libx265"};
    if (codec == "vp9")
        return {"libvpx-vp9"};
    // The order is the order of preference: chooseEncoder() takes the first one that is present
    // and fits the picture's size.
    if (codec == "av1")
        return {"libsvtav1", "libaom-av1", "librav1e"};
    if (codec == "prores")
        return {"prores_ks"};
    // An empty list means an unknown name, which the caller reports differently from a known codec
    // whose encoder is absent.
    return {};
}

// Whether a file named `path` holds the codec `id`: WebM takes VP9 and AV1,
// MP4 all but ProRes, MOV all but VP9 and AV1, Matroska all.
bool containerHolds(const std::string& path, AVCodecID id) {
    // Expects the path in lower case, as endsWith() is given lower-case tails here.
    if (endsWith(path, ".webm"))
        return id == AV_CODEC_ID_VP9 || id == AV_CODEC_ID_AV1;
    if (endsWith(path, ".mp4"))
        return id != AV_CODEC_ID_PRORES;
    if (endsWith(path, ".mov"))
        return id != AV_CODEC_ID_VP9 && id != AV_CODEC_ID_AV1;
    return true;
}

// An encoder that publishes no list of formats is taken to accept 8-bit 4:2:0 only. A published
// list ends with AV_PIX_FMT_NONE.
bool takesPixelFormat(const AVCodec& encoder, AVPixelFormat format) {
    if (encoder.pix_fmts == nullptr)
        return format == AV_PIX_FMT_YUV420P;
    for (const AVPixelFormat* f = encoder.pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
        if (*f == format)
            return true;
    return false;
}

} // namespace

// One side is enough: 720 x 1280 counts as HD through its height, 1024 x 576 does not. The
// converter, the direct scaler and the stream's colour tags all ask here, so the limit must stay
// in this one place.
bool YuvConverter::isHd(int width, int height) {
    return width >= 1280 || height >= 720;
}

YuvConverter::YuvConverter(int width, int height) : width_(width), height_(height) {
    if (width <= 0 || height <= 0)
        return;
    // The output has even sides, as 4:2:0 halves both for its chroma planes. A context that cannot
    // be made is null, and convert() then returns false. In the colour call below, 1 << 16 is 1.0
    // in 16.16 fixed point, so contrast and saturation are left unchanged.
    scaler_ = sws_getContext(width, height, AV_PIX_FMT_RGBA, evenSide(width), evenSide(height),
                             AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    // Full-range RGB in, limited-range YUV out with the matrix the stream
    // is tagged with.
    if (scaler_ != nullptr)
        (void)sws_setColorspaceDetails(
            scaler_, sws_getCoefficients(SWS_CS_DEFAULT), 1,
            sws_getCoefficients(isHd(width, height) ? SWS_CS_ITU709 : SWS_CS_SMPTE170M), 0, 0,
            1 << 16, 1 << 16);
}

YuvConverter::~YuvConverter() {
    sws_freeContext(scaler_);
}

// One full-size luma plane and two chroma planes of a quarter each: 1280 x 720 takes 921600 +
// 460800 = 1382400 bytes.
size_t YuvConverter::size(int width, int height) {
    const size_t luma = static_cast<size_t>(evenSide(width)) * evenSide(height);
    return luma + luma / 2;
}

// `yuv` must have room for size() bytes, and `rgba` must have the width and height given to the
// constructor; neither is checked here.
bool YuvConverter::convert(const PixelRows& rgba, unsigned char* yuv) {
    if (scaler_ == nullptr)
        return false;
    const int w = evenSide(width_);
    const int h = evenSide(height_);
    // The scaler reads the rows in picture order whichever way they lie.
    const unsigned char* rows[4] = {rgba.row(0), nullptr, nullptr, nullptr};
    // Only row 0 and the step to the next row are handed over, so the rows must be evenly spaced.
    // swscale also accepts a negative step.
    const int strides[4] = {static_cast<int>(rgba.rowStep()), 0, 0, 0};
    const size_t luma = static_cast<size_t>(w) * h;
    // The planes lie back to back without padding, the layout writeYuv() reads. For 1280 x 720, U
    // starts at byte 921600 and V at 1152000.
    unsigned char* planes[4] = {yuv, yuv + luma, yuv + luma + luma / 4, nullptr};
    const int planeStrides[4] = {w, w / 2, w / 2, 0};
    sws_scale(scaler_, rows, strides, 0, height_, planes, planeStrides);
    return true;
}

// All that one open video owns. open() makes a new one and finish() drops it; the destructor also
// has to cope with one that open() left half built, so the pointers start null.
struct VideoEncoder::State {
    std::string path;
    // Where the file is written until it is finished, renamed to `path`
    // then; empty when written directly (a device, a pipe).
    std::string temporary;
    Kind kind = Kind::None;
    int width = 0; // what is encoded
    int height = 0;
    int inWidth = 0; // what is handed in
    int inHeight = 0;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    // One frame reused for every picture, so it has to be made writable before each fill.
    AVFrame* frame = nullptr;   // what the encoder gets
    // pullFiltered() receives each filtered GIF frame here.
    AVFrame* picture = nullptr; // the GIF's filter input, and its output
    AVPacket* packet = nullptr;
    std::unique_ptr<YuvConverter> converter; // for frames handed in as RGBA
    // Holds one converted picture between the converter and writeYuv(); sized on the first RGBA
    // frame.
    std::vector<unsigned char> converted;
    AVFilterGraph* graph = nullptr;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    // The number of the next frame, used as its time: the encoder's time base is one frame long,
    // so frame n starts n ticks in.
    int64_t next = 0;
    // Frames handed in as RGBA for a pixel format other than 8-bit 4:2:0
    // are converted straight into the encoder's frame.
    AVPixelFormat pixelFormat = AV_PIX_FMT_YUV420P;
    // Made by the first write() that needs it.
    SwsContext* direct = nullptr;
    // The sound track: its encoder and stream, the samples not yet encoded
    // (interleaved stereo), and the next sample's time. `muxing` guards the
    // container, which the video thread and the sound's writer share.
    AVCodecContext* audio = nullptr;
    AVStream* audioStream = nullptr;
    AVFrame* audioFrame = nullptr;
    AVPacket* audioPacket = nullptr;
    std::vector<float> audioPending;
    // Counted in samples per channel, as the sound's time base is 1 / rate: at 48000 Hz, 48000 is
    // one second.
    int64_t audioNext = 0;
    std::mutex muxing;
    // The trailer may only be written after a successful header; finish() checks this.
    bool headerWritten = false;
    bool failed = false;
    std::string failure;

    ~State() {
        av_packet_free(&audioPacket);
        av_frame_free(&audioFrame);
        avcodec_free_context(&audio);
        avfilter_graph_free(&graph);
        sws_freeContext(direct);
        av_packet_free(&packet);
        av_frame_free(&picture);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (format != nullptr) {
            // avformat_free_context() does not close the file, so that is done first.
            if (format->pb != nullptr)
                (void)avio_closep(&format->pb);
            avformat_free_context(format);
        }
        // Never finished: what was written goes.
        if (!temporary.empty()) {
            // finish() clears `temporary`, so a finished video is not touched here.
            std::remove(temporary.c_str());
            forgetTemporary(temporary);
        }
    }

    // Keeps the first failure and reports that one from then on, even when called again with
    // another cause. It returns false in every case, so callers can return its result directly.
    bool fail(const std::string& what, int code, std::string& error) {
        if (!failed) {
            failed = true;
            failure = "video '" + path + "': " + what + (code != 0 ? ": " + avError(code) : "");
        }
        error = failure;
        return false;
    }

    // The encoder the settings ask for, or the kind's own; null with the
    // failure set when there is none.
    const AVCodec* findEncoder(const VideoSettings& settings, std::string& error) {
        const AVCodec* encoder = nullptr;
        std::string why;
        if (!chooseEncoder(settings, encoder, why))
            fail(why, 0, error);
        else if (encoder == nullptr)
            fail("this FFmpeg has no encoder for it", 0, error);
        // Both branches above go through fail(), so `failed` tells whether there is an encoder to
        // return.
        return failed ? nullptr : encoder;
    }

    // False and why when the settings ask for what cannot be made.
    bool chooseEncoder(const VideoSettings& settings, const AVCodec*& chosen, std::string& why) {
        const std::string name = lowerCase(settings.codec);
        if (kind == Kind::Gif) {
            // Filled in before the check; the caller reads it only when the result is false. A
            // missing GIF encoder leaves `chosen` null, which findEncoder() reports.
            why = "a GIF takes no codec, CRF, preset or pixel format";
            chosen = avcodec_find_encoder(AV_CODEC_ID_GIF);
            return name.empty() && settings.crf < 0.0 && settings.preset.empty() &&
                   settings.pixelFormat.empty();
        }
        // Without a codec name the kind decides: VP9 for WebM, H.264 for the rest. The named
        // library is preferred, and any other encoder for the same codec is the fallback.
        if (name.empty()) {
            chosen = avcodec_find_encoder_by_name(kind == Kind::Vp9 ? "libvpx-vp9" : "libx264");
            if (chosen == nullptr)
                chosen =
                    avcodec_find_encoder(kind == Kind::Vp9 ? AV_CODEC_ID_VP9 : AV_CODEC_ID_H264);
            return true;
        }
        const std::vector<const char*> names = encodersFor(name);
        if (names.empty()) {
            why = "unknown codec '" + settings.codec + "': use " + kVideoCodecs;
            return false;
        }
        // An absent encoder is passed over, but a codec the container cannot hold ends the search,
        // since the other candidates make the same codec. AV1 at 48 x 48 skips libsvtav1 and goes
        // on to libaom-av1.
        for (const char* candidate : names) {
            // SVT-AV1 takes pictures of 64 x 64 and up only.
            if (std::string(candidate) == "libsvtav1" && (width < 64 || height < 64))
                continue;
            // The container check comes before anything is chosen, with the path in lower case as
            // containerHolds() needs. The final 0 given to setenv() keeps an SVT_LOG value that is
            // already set.
            if (const AVCodec* encoder = avcodec_find_encoder_by_name(candidate)) {
                if (!containerHolds(lowerCase(path), encoder->id)) {
                    why = "'" + lowerCase(path.substr(path.find_last_of('.'))) +
                          "' files do not hold " + name + " (Matroska, '.mkv', holds every codec)";
                    return false;
                }
                // SVT-AV1 writes its banner to standard error unless told
                // to say errors only.
                if (std::string(candidate) == "libsvtav1")
                    (void)setenv("SVT_LOG", "1", 0);
                chosen = encoder;
                return true;
            }
        }
        // Reached when every candidate was absent or passed over for the picture's size.
        why = "this FFmpeg has no " + name + " encoder";
        return false;
    }

    // The settings' CRF and preset as the encoder's own options; false and
    // a message when the encoder has no such setting or value.
    bool setQuality(const AVCodec& encoder, const VideoSettings& settings, std::string& error) {
        // Runs between allocating the codec context and opening it, as the private options have to
        // be in place by then.
        const std::string name = encoder.name;
        const bool x26x = name == "libx264" || name == "libx265";
        if (name == "libx265")
            (void)av_opt_set(codec->priv_data, "x265-params", "log-level=error", 0);
        // A negative CRF means none was asked for; 0 is a real value.
        if (settings.crf >= 0.0) {
            const double most = x26x ? 51.0 : 63.0;
            // Checked before the range, so that these encoders are reported as having no CRF
            // rather than a limit for it.
            if (name == "prores_ks" || name == "librav1e")
                return fail(name + " takes no --crf", 0, error);
            if (settings.crf > most)
                return fail("--crf for " + name + " is 0 to " + std::to_string(int(most)), 0,
                            error);
            char value[32];
            // x264 and x265 take fractions, so 22.5 stays \"22.5\"; the others get a whole number,
            // so 31.7 becomes \"32\".
            std::snprintf(value, sizeof value, x26x ? "%g" : "%.0f", settings.crf);
            if (av_opt_set(codec->priv_data, "crf", value, 0) < 0)
                return fail(name + " takes no --crf", 0, error);
            // With a bit rate set, encoders such as libvpx treat the CRF as a bound within that
            // rate; zero leaves quality alone in charge.
            codec->bit_rate = 0;
        }
        if (!settings.preset.empty()) {
            const std::string preset = lowerCase(settings.preset);
            // Each encoder has its own name for the trade of speed against size; for ProRes the
            // preset selects the profile. Null means the encoder takes no preset, and the request
            // fails below.
            const char* option = x26x                   ? "preset"
                                 : name == "libvpx-vp9" ? "deadline"
                                 : name == "libsvtav1"  ? "preset"
                                 : name == "libaom-av1" ? "cpu-used"
                                 : name == "prores_ks"  ? "profile"
                                                        : nullptr;
            // The x264 and x265 wrappers store any preset text and reject a wrong one only when
            // the encoder opens. Checking it here gives a message that names the preset.
            static const char* const kX26x[] = {"ultrafast", "superfast", "veryfast", "faster",
                                                "fast",      "medium",    "slow",     "slower",
                                                "veryslow",  "placebo"};
            // For the other encoders the answer of av_opt_set() decides whether the value is
            // known.
            const bool known =
                !x26x || std::find(std::begin(kX26x), std::end(kX26x), preset) != std::end(kX26x);
            if (option == nullptr || !known ||
                av_opt_set(codec->priv_data, option, preset.c_str(), 0) < 0)
                return fail("no preset '" + settings.preset + "' for " + name, 0, error);
        }
        return true;
    }

    // Needs the container from open(), whose flags shape the encoder. The options come before
    // avcodec_open2(), and the stream's parameters are copied after it.
    bool openCodec(std::string& error, const VideoSettings& settings) {
        const FrameRate fps = settings.fps;
        const AVCodec* encoder = findEncoder(settings, error);
        if (encoder == nullptr)
            return false;
        if (kind != Kind::Gif) {
            const std::string asked = lowerCase(settings.pixelFormat);
            // A name FFmpeg does not know gives AV_PIX_FMT_NONE, which is refused below.
            pixelFormat = !asked.empty()                      ? av_get_pix_fmt(asked.c_str())
                          : encoder->id == AV_CODEC_ID_PRORES ? AV_PIX_FMT_YUV422P10LE
                                                              : AV_PIX_FMT_YUV420P;
            // Only YUV formats pass: the frames are converted with a YUV matrix and tagged to
            // match, so RGB is refused, and so are grey formats, which have fewer than three
            // components.
            const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(pixelFormat);
            if (pixelFormat == AV_PIX_FMT_NONE || desc == nullptr ||
                (desc->flags & AV_PIX_FMT_FLAG_RGB) != 0 || desc->nb_components < 3 ||
                !takesPixelFormat(*encoder, pixelFormat))
                return fail("the " + std::string(encoder->name) +
                                " encoder takes no pixel format '" + settings.pixelFormat + "'",
                            0, error);
        }
        codec = avcodec_alloc_context3(encoder);
        if (codec == nullptr)
            return fail("out of memory", 0, error);
        codec->width = width;
        codec->height = height;
        // The inverse of the frame rate: 30000/1001 frames a second gives ticks of 1001/30000 s,
        // one per frame. This is why write() and writeYuv() can count timestamps up by one.
        codec->time_base = AVRational{fps.den, fps.num};
        codec->framerate = AVRational{fps.num, fps.den};
        codec->sample_aspect_ratio = AVRational{1, 1};
        // A GIF frame reaches the encoder already reduced to a palette by the filters.
        codec->pix_fmt = kind == Kind::Gif ? AV_PIX_FMT_PAL8 : pixelFormat;
        if (kind != Kind::Gif) {
            // The colour the converter wrote, stated in the stream, so that a
            // player does not guess: BT.709 from HD sizes on, BT.601 (as
            // SMPTE 170M) below, limited range.
            const bool hd = YuvConverter::isHd(width, height);
            codec->colorspace = hd ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
            codec->color_primaries = hd ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
            codec->color_trc = hd ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
            codec->color_range = AVCOL_RANGE_MPEG;
        }
        // H.264 keeps x264's defaults (preset medium, CRF 23), as ffmpeg
        // does; VP9 is made quick (realtime, CRF 32) unless asked otherwise.
        if (std::string(encoder->name) == "libvpx-vp9") {
            (void)av_opt_set(codec->priv_data, "deadline", "realtime", 0);
            (void)av_opt_set(codec->priv_data, "cpu-used", "8", 0);
            codec->bit_rate = 0;
            (void)av_opt_set(codec->priv_data, "crf", "32", 0);
        }
        // Comes after the VP9 defaults, so that a CRF or preset asked for replaces them.
        if (kind != Kind::Gif && !setQuality(*encoder, settings, error))
            return false;
        // Containers such as MP4 keep the codec's headers once, in their own header, instead of in
        // the packets. The encoder must know this before it opens.
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int code = avcodec_open2(codec, encoder, nullptr);
        if (code < 0)
            return fail("cannot start the encoder", code, error);
        stream = avformat_new_stream(format, nullptr);
        if (stream == nullptr)
            return fail("out of memory", 0, error);
        // Only a hint: avformat_write_header() may choose another time base, so mux() converts
        // every packet's times.
        stream->time_base = codec->time_base;
        stream->avg_frame_rate = codec->framerate;
        // Copied after the encoder is open, because its global headers exist only from then on.
        if ((code = avcodec_parameters_from_context(stream->codecpar, codec)) < 0)
            return fail("cannot set up the stream", code, error);
        return true;
    }

    // The sound track's encoder: AAC, or Opus in WebM, stereo at `rate`.
    bool openAudio(int rate, int bitrate, std::string& error) {
        // The file's kind decides, not the video codec: AV1 in WebM gets Opus, VP9 in Matroska
        // gets AAC.
        const AVCodec* encoder = kind == Kind::Vp9 ? avcodec_find_encoder_by_name("libopus")
                                                   : avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (encoder == nullptr)
            return fail("this FFmpeg has no encoder for its sound", 0, error);
        audio = avcodec_alloc_context3(encoder);
        audioFrame = av_frame_alloc();
        audioPacket = av_packet_alloc();
        if (audio == nullptr || audioFrame == nullptr || audioPacket == nullptr)
            return fail("out of memory", 0, error);
        // A rate the encoder does not support makes avcodec_open2() fail below.
        audio->sample_rate = rate;
        audio->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
        audio->time_base = AVRational{1, rate};
        audio->bit_rate = bitrate > 0 ? bitrate : 160000;
        // The encoders take planar floats (AAC) or interleaved floats (Opus).
        audio->sample_fmt = kind == Kind::Vp9 ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_FLTP;
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int code = avcodec_open2(audio, encoder, nullptr);
        if (code < 0)
            return fail("cannot start the sound's encoder", code, error);
        // The stream has to be added before open() writes the header, which lists every stream.
        audioStream = avformat_new_stream(format, nullptr);
        if (audioStream == nullptr)
            return fail("out of memory", 0, error);
        audioStream->time_base = audio->time_base;
        if ((code = avcodec_parameters_from_context(audioStream->codecpar, audio)) < 0)
            return fail("cannot set up the sound's stream", code, error);
        return true;
    }

    // Writes a packet of `from`'s stream into the file.
    bool mux(AVPacket* out, AVCodecContext* from, AVStream* to, std::string& error) {
        // From the encoder's ticks to the stream's: frame 3 at 25 frames a second, in a stream
        // counting 1/12800 s, becomes 3 * 512 = 1536.
        av_packet_rescale_ts(out, from->time_base, to->time_base);
        out->stream_index = to->index;
        // Taken only around the container. The packet belongs to the calling side, and encoding
        // goes on outside the lock, so sound and video hold each other up only while writing.
        std::lock_guard<std::mutex> lock(muxing);
        // Takes over the packet's data and leaves the packet blank, ready for the next receive.
        // Packets may be held back here until they can be written in order of time across both
        // streams.
        const int code = av_interleaved_write_frame(format, out);
        if (code < 0)
            return fail("cannot write", code, error);
        // Output is buffered, so a failed write, such as on a full disk, can show in the file's
        // error field although the call above succeeded.
        if (format->pb->error < 0)
            return fail("cannot write", format->pb->error, error);
        return true;
    }

    // Encodes `count` pending frames of sound (all of them when null is the
    // end of the track), then every packet ready.
    bool encodeAudio(int count, std::string& error) {
        // `audioPending` must hold at least `count` frames. Zero is not an empty frame but the
        // flush, after which the encoder takes no more sound.
        if (count > 0) {
            // Set anew each time, as av_frame_unref() below clears the frame's description along
            // with its buffers.
            audioFrame->nb_samples = count;
            audioFrame->format = audio->sample_fmt;
            int code = av_channel_layout_copy(&audioFrame->ch_layout, &audio->ch_layout);
            if (code >= 0)
                code = av_frame_get_buffer(audioFrame, 0);
            if (code < 0)
                return fail("out of memory", code, error);
            const float* in = audioPending.data();
            if (audio->sample_fmt == AV_SAMPLE_FMT_FLTP) {
                auto* left = reinterpret_cast<float*>(audioFrame->data[0]);
                auto* right = reinterpret_cast<float*>(audioFrame->data[1]);
                // Pending sound is interleaved: L0 R0 L1 R1 becomes L0 L1 in one plane and R0 R1
                // in the other.
                for (int i = 0; i < count; ++i) {
                    left[i] = in[2 * i];
                    right[i] = in[2 * i + 1];
                }
            } else {
                std::memcpy(audioFrame->data[0], in, sizeof(float) * 2 * count);
            }
            // Two floats per frame go, so the next sample to encode is at the front again.
            audioPending.erase(audioPending.begin(), audioPending.begin() + 2 * count);
            audioFrame->pts = audioNext;
            audioNext += count;
            code = avcodec_send_frame(audio, audioFrame);
            av_frame_unref(audioFrame);
            if (code < 0)
                return fail("cannot encode the sound", code, error);
        } else {
            (void)avcodec_send_frame(audio, nullptr);
        }
        // One frame in can give no packet or several. EAGAIN means the encoder wants more input,
        // and EOF that a flush is complete; both end the loop normally.
        for (;;) {
            const int code = avcodec_receive_packet(audio, audioPacket);
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
                return true;
            if (code < 0)
                return fail("cannot encode the sound", code, error);
            if (!mux(audioPacket, audio, audioStream, error))
                return false;
        }
    }

    // The GIF's filters: scale to its size, one palette for the whole clip.
    bool openGifFilters(FrameRate fps, std::string& error) {
        // The graph runs from `source` through the chain to `sink`; write() feeds the one end and
        // pullFiltered() empties the other.
        graph = avfilter_graph_alloc();
        if (graph == nullptr)
            return fail("out of memory", 0, error);
        char args[160];
        // Has to describe the frames write() sends: the size handed in, in RGBA, one tick per
        // frame. The scaling to the GIF's size happens inside the graph.
        std::snprintf(args, sizeof args,
                      "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=1/1", inWidth,
                      inHeight, static_cast<int>(AV_PIX_FMT_RGBA), fps.den, fps.num);
        int code = avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), "in", args,
                                                nullptr, graph);
        if (code < 0 ||
            (code = avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out",
                                                 nullptr, nullptr, graph)) < 0)
            return fail("cannot make the GIF filters", code, error);
        char chain[200];
        // The scaled frames are split: one copy goes to palettegen, which gives its palette only
        // once the clip has ended, the other waits for that palette in paletteuse. The whole clip
        // is therefore held in memory until finish().
        std::snprintf(chain, sizeof chain,
                      "scale=%d:%d:flags=lanczos,split[a][b];[a]palettegen=stats_mode=full[p];"
                      "[b][p]paletteuse=dither=sierra2_4a",
                      width, height);
        AVFilterInOut* outputs = avfilter_inout_alloc();
        AVFilterInOut* inputs = avfilter_inout_alloc();
        if (outputs == nullptr || inputs == nullptr) {
            avfilter_inout_free(&outputs);
            avfilter_inout_free(&inputs);
            return fail("out of memory", 0, error);
        }
        // The names are seen from outside the chain: `outputs` is the source's open end, which
        // feeds the chain's start, and `inputs` is the sink's. The labels are copied with
        // av_strdup() because avfilter_inout_free() frees them.
        outputs->name = av_strdup("in");
        outputs->filter_ctx = source;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = sink;
        code = avfilter_graph_parse_ptr(graph, chain, &inputs, &outputs, nullptr);
        // Parsing may leave unused ends in both lists, so they are freed before its result is
        // looked at.
        avfilter_inout_free(&outputs);
        avfilter_inout_free(&inputs);
        if (code < 0 || (code = avfilter_graph_config(graph, nullptr)) < 0)
            return fail("cannot make the GIF filters", code, error);
        return true;
    }

    // Hands every packet the encoder has ready to the file.
    bool drain(std::string& error) {
        // Runs after every frame sent, so that packets do not pile up and block the next send. An
        // encoder that looks ahead gives nothing for the first frames and the rest at the flush.
        for (;;) {
            int code = avcodec_receive_packet(codec, packet);
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
                return true;
            if (code < 0)
                return fail("cannot encode a frame", code, error);
            if (!mux(packet, codec, stream, error))
                return false;
        }
    }

    // A null `input` starts the flush: the encoder gives out what it held back and takes no more
    // frames.
    bool encode(AVFrame* input, std::string& error) {
        const int code = avcodec_send_frame(codec, input);
        if (code < 0)
            return fail("cannot encode a frame", code, error);
        return drain(error);
    }

    // Frames the GIF's filters have let through go to the encoder.
    bool pullFiltered(std::string& error) {
        for (;;) {
            // The frame must be blank before the sink fills it, or the buffers it still refers to
            // would leak.
            av_frame_unref(picture);
            const int code = av_buffersink_get_frame(sink, picture);
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
                return true;
            if (code < 0)
                return fail("cannot filter a frame", code, error);
            // Clears any picture type the frame carries, which an encoder could take as an order;
            // the encoder decides for itself.
            picture->pict_type = AV_PICTURE_TYPE_NONE;
            if (!encode(picture, error))
                return false;
        }
    }
};

VideoEncoder::VideoEncoder() = default;
// Defined here because destroying `state_` needs the complete State.
VideoEncoder::~VideoEncoder() = default;

bool VideoEncoder::supported(const std::string& path) {
    return kindOf(path) != Kind::None;
}

// Goes by the name alone, before anything is opened; hasAudio() tells whether an open video really
// has a sound track.
bool VideoEncoder::carriesAudio(const std::string& path) {
    const Kind kind = kindOf(path);
    return kind == Kind::H264 || kind == Kind::Vp9;
}

// The order matters: the container first, then both streams, then the file and its header, which
// describes the streams as they stand. After a failure the State stays, so later writes answer
// with the same message.
bool VideoEncoder::open(const std::string& path, int width, int height,
                        const VideoSettings& settings, std::string& error) {
    // Applies to FFmpeg in the whole process, not just to this encoder.
    av_log_set_level(AV_LOG_FATAL);
    // Replaces a video that is still open; its destructor removes the unfinished file.
    state_ = std::make_unique<State>();
    State& s = *state_;
    s.path = path;
    s.kind = kindOf(path);
    s.inWidth = width;
    s.inHeight = height;
    if (s.kind == Kind::None)
        return s.fail("unsupported kind: use .mp4, .mov, .mkv, .webm or .gif", 0, error);
    if (width <= 0 || height <= 0 || !settings.fps.valid())
        return s.fail("empty frames", 0, error);
    if (s.kind == Kind::Gif) {
        s.width = settings.gifWidth > 0 ? settings.gifWidth : width;
        // Keeps the proportions: 1920 x 1080 at a GIF width of 480 gives 1080 * 480 / 1920 = 270.
        // The product is widened so that it cannot overflow an int, and a very flat picture still
        // gets one row.
        s.height = std::max(1, static_cast<int>(static_cast<long long>(height) * s.width / width));
    } else {
        // 4:2:0 needs even sides: the odd last column or row is repeated.
        s.width = YuvConverter::evenSide(width);
        s.height = YuvConverter::evenSide(height);
    }
    // The container is chosen from the final name, so the temporary name's ending does not matter
    // later.
    int code = avformat_alloc_output_context2(&s.format, nullptr, nullptr, path.c_str());
    if (code < 0 || s.format == nullptr)
        return s.fail("cannot make the container", code, error);
    if (!s.openCodec(error, settings))
        return false;
    if (settings.audioRate > 0 && s.kind != Kind::Gif &&
        !s.openAudio(settings.audioRate, settings.audioBitrate, error))
        return false;
    // A file is written under a temporary name beside it, so that a video
    // under its final name is always a finished one; what exists and is no
    // regular file is written directly.
    struct stat existing {};
    // A new name or a regular file goes through the temporary; something like /dev/null is opened
    // directly, as a rename would put a plain file in its place.
    if (stat(path.c_str(), &existing) != 0 || S_ISREG(existing.st_mode)) {
        // The process number keeps two processes writing the same video out of each other's
        // temporary file. The same directory means the same file system, which rename() needs.
        s.temporary = path + ".partial-" + std::to_string(getpid());
        // Registered before the file is created, so it never exists unregistered.
        addTemporary(s.temporary);
    }
    const std::string& target = s.temporary.empty() ? path : s.temporary;
    if ((code = avio_open(&s.format->pb, target.c_str(), AVIO_FLAG_WRITE)) < 0)
        return s.fail("cannot create the file", code, error);
    if ((code = avformat_write_header(s.format, nullptr)) < 0)
        return s.fail("cannot write the file's header", code, error);
    s.headerWritten = true;
    s.packet = av_packet_alloc();
    s.frame = av_frame_alloc();
    s.picture = av_frame_alloc();
    if (s.packet == nullptr || s.frame == nullptr || s.picture == nullptr)
        return s.fail("out of memory", 0, error);
    // A GIF's frames enter the graph at the size handed in, and the graph scales them; other
    // frames are filled at the encoded size.
    s.frame->width = s.kind == Kind::Gif ? width : s.width;
    s.frame->height = s.kind == Kind::Gif ? height : s.height;
    s.frame->format = s.kind == Kind::Gif ? AV_PIX_FMT_RGBA : s.pixelFormat;
    if ((code = av_frame_get_buffer(s.frame, 0)) < 0)
        return s.fail("out of memory", code, error);
    if (s.kind == Kind::Gif)
        return s.openGifFilters(settings.fps, error);
    return true;
}

// Tells the caller whether it may convert frames itself and use writeYuv(); otherwise RGBA has to
// go through write().
bool VideoEncoder::takesYuv() const {
    return state_ != nullptr && state_->kind != Kind::Gif && state_->kind != Kind::None &&
           state_->pixelFormat == AV_PIX_FMT_YUV420P;
}

// Takes one of three ways: through the GIF's filters, scaled directly into the encoder's frame, or
// converted to 4:2:0 and passed to writeYuv(). Frames must come in display order, as each call
// gives out the next frame number.
bool VideoEncoder::write(const PixelRows& rgba, std::string& error) {
    if (state_ == nullptr)
        return (error = "video: not open"), false;
    State& s = *state_;
    if (s.failed)
        return (error = s.failure), false;
    // The encoder or the filters may still refer to the last picture's buffer; this gives the
    // frame a buffer of its own, so that filling it does not change a picture in use.
    int code = av_frame_make_writable(s.frame);
    if (code < 0)
        return s.fail("out of memory", code, error);
    if (s.kind == Kind::Gif) {
        const int w = s.frame->width;
        const int h = s.frame->height;
        // Copied row by row, as the frame's rows may be padded and the input's may lie in another
        // order.
        for (int y = 0; y < h; ++y) {
            const unsigned char* row = rgba.row(y);
            std::copy(row, row + static_cast<size_t>(w) * 4,
                      s.frame->data[0] + y * s.frame->linesize[0]);
        }
        s.frame->pts = s.next++;
        // KEEP_REF leaves the frame its reference; without it the graph would take the buffer and
        // leave the frame blank for the next call.
        if ((code = av_buffersrc_add_frame_flags(s.source, s.frame, AV_BUFFERSRC_FLAG_KEEP_REF)) <
            0)
            return s.fail("cannot filter a frame", code, error);
        // Usually finds nothing yet, since the palette waits for the end of the clip.
        return s.pullFiltered(error);
    }
    if (s.pixelFormat != AV_PIX_FMT_YUV420P) {
        // Scaled straight into the frame, with the matrix and range the
        // stream is tagged with, as the 4:2:0 converter does.
        if (s.direct == nullptr) {
            s.direct = sws_getContext(s.inWidth, s.inHeight, AV_PIX_FMT_RGBA, s.width, s.height,
                                      s.pixelFormat, SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (s.direct == nullptr)
                return s.fail("cannot convert the frames", 0, error);
            (void)sws_setColorspaceDetails(
                s.direct, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                sws_getCoefficients(YuvConverter::isHd(s.inWidth, s.inHeight) ? SWS_CS_ITU709
                                                                              : SWS_CS_SMPTE170M),
                0, 0, 1 << 16, 1 << 16);
        }
        const unsigned char* rows[4] = {rgba.row(0), nullptr, nullptr, nullptr};
        const int strides[4] = {static_cast<int>(rgba.rowStep()), 0, 0, 0};
        sws_scale(s.direct, rows, strides, 0, s.inHeight, s.frame->data, s.frame->linesize);
        s.frame->pts = s.next++;
        return s.encode(s.frame, error);
    }
    // Made on the first RGBA frame, so a caller that hands in YUV never pays for it.
    if (s.converter == nullptr) {
        s.converter = std::make_unique<YuvConverter>(s.inWidth, s.inHeight);
        s.converted.resize(YuvConverter::size(s.inWidth, s.inHeight));
    }
    if (!s.converter->convert(rgba, s.converted.data()))
        return s.fail("cannot convert the frames", 0, error);
    // writeYuv() numbers the frame, so `next` must not be advanced here.
    return writeYuv(s.converted.data(), error);
}

// `yuv` must be laid out as YuvConverter::convert() writes it, for the size given to open(); its
// length cannot be checked.
bool VideoEncoder::writeYuv(const unsigned char* yuv, std::string& error) {
    if (!takesYuv())
        return (error = "video: not open for converted frames"), false;
    State& s = *state_;
    if (s.failed)
        return (error = s.failure), false;
    const int code = av_frame_make_writable(s.frame);
    if (code < 0)
        return s.fail("out of memory", code, error);
    // The planes are packed in `yuv`; the frame's rows may be padded.
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane == 0 ? s.width : s.width / 2;
        const int h = plane == 0 ? s.height : s.height / 2;
        // `yuv` runs on from plane to plane: for 1280 x 720, 720 rows of 1280 bytes, then twice
        // 360 rows of 640.
        for (int y = 0; y < h; ++y, yuv += w)
            std::memcpy(s.frame->data[plane] + static_cast<size_t>(y) * s.frame->linesize[plane],
                        yuv, static_cast<size_t>(w));
    }
    s.frame->pts = s.next++;
    return s.encode(s.frame, error);
}

bool VideoEncoder::hasAudio() const {
    return state_ != nullptr && state_->audio != nullptr;
}

// `samples` holds `frames` left and right pairs, so 2 * frames floats; they are copied, and the
// caller's buffer is free again on return.
bool VideoEncoder::writeAudio(const float* samples, int frames, std::string& error) {
    if (!hasAudio())
        return (error = "video: no sound track"), false;
    State& s = *state_;
    if (s.failed)
        return (error = s.failure), false;
    s.audioPending.insert(s.audioPending.end(), samples, samples + 2 * frames);
    // Whole encoder frames go now; the rest waits for the next samples.
    const int size = s.audio->frame_size > 0 ? s.audio->frame_size : 1024;
    // With AAC's 1024 frames at a time, 2500 pending frames send two blocks and leave 452. An
    // encoder with no fixed frame size reports 0 and gets blocks of 1024.
    while (static_cast<int>(s.audioPending.size() / 2) >= size)
        if (!s.encodeAudio(size, error))
            return false;
    return true;
}

// Flushes from the front of the chain to its end: the sound, the GIF's filters, the video encoder,
// then the trailer and the file. After a failure the remaining flushes are skipped, but the file
// is still closed and the State dropped.
bool VideoEncoder::finish(std::string& error) {
    // True when nothing is open, so also on a second call.
    if (state_ == nullptr)
        return true;
    State& s = *state_;
    bool ok = !s.failed;
    // The sound's last short frame, then its encoder's delay.
    if (ok && s.audio != nullptr) {
        // Less than one encoder frame is left, as writeAudio() sends whole ones. Only the last
        // frame may be short, which is why this waits until now.
        const int last = static_cast<int>(s.audioPending.size() / 2);
        ok = (last == 0 || s.encodeAudio(last, error)) && s.encodeAudio(0, error);
    }
    if (ok && s.kind == Kind::Gif) {
        // A null frame marks the end of the clip: the palette is made now, and the frames held in
        // the graph come out and are encoded here.
        const int code = av_buffersrc_add_frame_flags(s.source, nullptr, 0);
        ok = code >= 0 ? s.pullFiltered(error) : s.fail("cannot filter a frame", code, error);
    }
    // Comes after the filters have been emptied, as the encoder takes no frames once it is
    // flushing.
    if (ok)
        ok = s.encode(nullptr, error);
    // Written after both encoders are flushed, as it also writes out the packets the container
    // still held back.
    if (ok && s.headerWritten) {
        const int code = av_write_trailer(s.format);
        if (code < 0)
            ok = s.fail("cannot finish the file", code, error);
    }
    if (s.format->pb != nullptr) {
        // Read before closing, because avio_closep() frees the context. Closing writes the last
        // buffered bytes, so its own result counts as well.
        const int pbError = s.format->pb->error;
        const int code = avio_closep(&s.format->pb);
        if (ok && (pbError < 0 || code < 0))
            ok = s.fail("cannot write", pbError < 0 ? pbError : code, error);
    }
    // The file is closed and complete by now; rename() replaces an older video of that name in one
    // step.
    if (ok && !s.temporary.empty() && std::rename(s.temporary.c_str(), s.path.c_str()) != 0)
        ok = s.fail(std::string("cannot rename the finished file: ") + std::strerror(errno), 0,
                    error);
    if (!ok) {
        error = s.failure;
        // A broken file is not left behind; a device is never removed.
        if (!s.temporary.empty())
            std::remove(s.temporary.c_str());
    }
    if (!s.temporary.empty())
        forgetTemporary(s.temporary);
    // Cleared so that the State's destructor does not try to remove the file again.
    s.temporary.clear();
    state_.reset();
    return ok;
}

} // namespace mixhost
