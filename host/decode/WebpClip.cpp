/*
 * Recognises an animated WebP by its first bytes and decodes one whole into memory.
 * decodeWebpClip() reads the file, lets libwebp compose each frame onto the canvas, and fills
 * frames and starts in step, one entry each per frame. libwebp reports when a frame ends, so each
 * start is the end of the frame before.
 */
#include "decode/WebpClip.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include <webp/demux.h>

namespace mixhost {

namespace {

struct AnimDecoderDeleter {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

bool readWhole(const std::string& path, std::vector<unsigned char>& bytes) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    unsigned char buffer[65536];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + got);
    // fread returns 0 at the end of the file and on an error alike; ferror tells them apart.
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

} // namespace

bool isAnimatedWebp(const std::string& path) {
    // Only a regular file is looked into: opening a FIFO would wait.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    unsigned char head[21] = {};
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    // 21 bytes reach just as far as the flags byte at offset 20; a shorter file is no animated
    // WebP.
    const size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    return got == sizeof head && std::memcmp(head, "RIFF", 4) == 0 &&
           std::memcmp(head + 8, "WEBPVP8X", 8) == 0 && (head[20] & 0x02) != 0;
}

bool decodeWebpClip(const std::string& path, WebpClip& clip, std::string& error, size_t maxBytes) {
    std::vector<unsigned char> bytes;
    if (!readWhole(path, bytes)) {
        error = "cannot read it";
        return false;
    }
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) {
        error = "libwebp's animation decoder is of another version";
        return false;
    }
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    // Only points into bytes, which must therefore outlive the decoder; declared earlier, it is
    // destroyed later.
    const WebPData data = {bytes.data(), bytes.size()};
    std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> decoder(
        WebPAnimDecoderNew(&data, &options));
    WebPAnimInfo info = {};
    if (decoder == nullptr || !WebPAnimDecoderGetInfo(decoder.get(), &info) ||
        info.canvas_width == 0 || info.canvas_height == 0) {
        error = "it is a damaged animated WebP";
        return false;
    }
    clip = WebpClip{};
    clip.width = static_cast<int>(info.canvas_width);
    clip.height = static_cast<int>(info.canvas_height);
    const size_t frameBytes = static_cast<size_t>(clip.width) * clip.height * 4;
    int previousEnd = 0;
    while (WebPAnimDecoderHasMoreFrames(decoder.get())) {
        uint8_t* pixels = nullptr;
        int end = 0; // the frame's end, in milliseconds
        if (!WebPAnimDecoderGetNext(decoder.get(), &pixels, &end)) {
            // A damaged frame ends the clip where it is.
            break;
        }
        // Checked before the copy, counting the new frame: at 1920x1080 a frame takes 8294400
        // bytes, so the default limit holds 129 and the 130th is refused.
        if ((clip.frames.size() + 1) * frameBytes > maxBytes) {
            error = "its " + std::to_string(info.frame_count) + " frames of " +
                    std::to_string(clip.width) + "x" + std::to_string(clip.height) +
                    " would not fit in memory";
            return false;
        }
        // The pixels belong to the decoder, which reuses them for the next frame, hence the copy.
        clip.frames.emplace_back(pixels, pixels + frameBytes);
        clip.starts.push_back(previousEnd / 1000.0);
        // Keeps starts strictly rising: a frame that does not end after the one before gets 100
        // ms. Ends of 100, 100 and 250 give starts of 0, 0.1 and 0.2 and a duration of 0.25.
        previousEnd = end > previousEnd ? end : previousEnd + 100;
    }
    // Reached with no frames when the very first one is damaged.
    if (clip.frames.empty()) {
        error = "it holds no frame";
        return false;
    }
    clip.duration = previousEnd / 1000.0;
    return true;
}

} // namespace mixhost
