/*
 * Encodes one picture as an 8-bit PNG through libspng, row by row, straight into an output file.
 * write() sets the header and options first, then passes each row on as it lies or rebuilt in
 * row_, a buffer kept between calls, so one encoder can serve only one thread at a time. The file
 * is committed only after the last row has been encoded.
 */
#include "encode/PngWriter.h"

#include <spng.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace mixhost {

namespace {

int fileWrite(spng_ctx*, void* user, void* data, size_t length) {
    FILE* file = static_cast<FILE*>(user);
    return std::fwrite(data, 1, length, file) == length ? 0 : SPNG_IO_ERROR;
}

struct SpngDeleter {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

} // namespace

bool PngEncoder::write(const std::string& path, const PixelRows& pixels, bool alpha,
                       std::string& error) {
    if (pixels.rgba == nullptr || pixels.width <= 0 || pixels.height <= 0) {
        error = "cannot write '" + path + "': empty picture";
        return false;
    }
    OutputFile file;
    if (!file.open(path, error))
        return false;
    // Declared after the file, so the context is freed first and never outlives the stream it
    // writes to.
    std::unique_ptr<spng_ctx, SpngDeleter> context(spng_ctx_new(SPNG_CTX_ENCODER));
    if (context == nullptr) {
        error = "cannot write '" + path + "': out of memory";
        return false;
    }
    spng_ctx* png = context.get();
    spng_ihdr header = {};
    header.width = static_cast<uint32_t>(pixels.width);
    header.height = static_cast<uint32_t>(pixels.height);
    header.bit_depth = 8;
    header.color_type = alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
    int code = spng_set_png_stream(png, fileWrite, file.stream());
    if (code == 0)
        code = spng_set_ihdr(png, &header);
    if (code == 0)
        code = spng_set_option(png, SPNG_IMG_COMPRESSION_LEVEL, level_);
    if (code == 0)
        code = spng_set_option(png, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_UP);
    if (code == 0)
        code = spng_encode_image(png, nullptr, 0, SPNG_FMT_PNG,
                                 SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    const size_t width = static_cast<size_t>(pixels.width);
    const size_t rowBytes = width * (alpha ? 4 : 3);
    row_.resize(rowBytes);
    for (int y = 0; code == 0 && y < pixels.height; ++y) {
        const unsigned char* in = pixels.row(y);
        const unsigned char* row = in;
        // RGB output copies the colour bytes as they stand, premultiplied or not.
        if (!alpha) {
            unsigned char* out = row_.data();
            for (size_t x = 0; x < width; ++x, in += 4, out += 3) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
            }
            row = row_.data();
        } else if (pixels.premultiplied) {
            unsigned char* out = row_.data();
            // Divides the alpha back out, rounded to nearest: colour 64 at alpha 128 gives (16320
            // + 64) / 128 = 128. Alpha 0 gives black, and a colour above its alpha is capped at
            // 255.
            for (size_t x = 0; x < width; ++x, in += 4, out += 4) {
                const unsigned a = in[3];
                for (int c = 0; c < 3; ++c)
                    out[c] = a == 0 ? 0
                                    : static_cast<unsigned char>(
                                          std::min(255u, (in[c] * 255u + a / 2) / a));
                out[3] = in[3];
            }
            row = row_.data();
        }
        code = spng_encode_row(png, row, rowBytes);
        // In progressive encoding the last row answers SPNG_EOI, which is success there; on an
        // earlier row it stays an error and ends the loop.
        if (code == SPNG_EOI && y == pixels.height - 1)
            code = 0;
    }
    if (code != 0) {
        error = "cannot write '" + path + "': " +
                (std::ferror(file.stream()) != 0 ? std::strerror(errno) : spng_strerror(code));
        return false;
    }
    return file.commit(error);
}

} // namespace mixhost
