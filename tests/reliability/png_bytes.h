// PNG files made byte by byte, for pictures that an ordinary encoder will not
// write: 16-bit samples, palettes, headers that lie about the size. The pixel
// data goes into stored (uncompressed) deflate blocks; chunk CRCs and the
// zlib checksum are correct, so a decoder meets exactly the damage intended.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace reliability {

using Bytes = std::vector<unsigned char>;

// PNG colour types.
enum PngColor : uint8_t { Grey = 0, Rgb = 2, Palette = 3, GreyAlpha = 4, Rgba = 6 };

class PngFile {
public:
    // Starts the file with the signature and an IHDR chunk.
    PngFile(uint32_t width, uint32_t height, uint8_t bitDepth, PngColor color);

    // Appends any chunk; `type` is four letters.
    PngFile& chunk(const std::string& type, const Bytes& data);
    // Appends the zlib stream of `scanlines` (each row already led by its
    // filter byte), split over `pieces` IDAT chunks.
    PngFile& imageData(const Bytes& scanlines, size_t pieces = 1);
    // Appends IEND and hands the file over.
    Bytes finish();

private:
    Bytes bytes_;
};

// Rows of `rowBytes` each, every one led by filter byte 0 (none).
Bytes unfilteredScanlines(const Bytes& rows, size_t rowBytes);
// The zlib stream of `raw` in stored deflate blocks.
Bytes zlibStored(const Bytes& raw);
uint32_t crc32(const unsigned char* data, size_t size, uint32_t crc = 0);

void appendBigEndian32(Bytes& bytes, uint32_t value);

} // namespace reliability
