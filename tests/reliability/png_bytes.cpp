/*
 * Builds PNG bytes by appending to one growing buffer. The constructor writes the signature and
 * IHDR, imageData wraps scanlines as a zlib stream and cuts it into IDAT chunks, and finish closes
 * with IEND. Each of these goes through chunk, which adds length and CRC, so calls must follow the
 * order wanted in the file.
 */
#include "png_bytes.h"

#include <algorithm>

namespace reliability {

void appendBigEndian32(Bytes& bytes, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<unsigned char>(value >> shift));
}

// The complement on entry undoes the one on exit, so a former result passed as `crc` continues the
// sum over further data.
uint32_t crc32(const unsigned char* data, size_t size, uint32_t crc) {
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

Bytes zlibStored(const Bytes& raw) {
    Bytes out = {0x78, 0x01};
    size_t offset = 0;
    // The body runs once even for empty input, which still needs a final block of length 0.
    do {
        const size_t length = std::min<size_t>(raw.size() - offset, 65535);
        const bool last = offset + length == raw.size();
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<unsigned char>(length));
        out.push_back(static_cast<unsigned char>(length >> 8));
        // The length is repeated as its complement: 3 gives 03 00 FC FF.
        out.push_back(static_cast<unsigned char>(~length));
        out.push_back(static_cast<unsigned char>(~length >> 8));
        out.insert(out.end(), raw.begin() + static_cast<long>(offset),
                   raw.begin() + static_cast<long>(offset + length));
        offset += length;
    } while (offset < raw.size());
    uint32_t a = 1;
    uint32_t b = 0;
    for (unsigned char byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    appendBigEndian32(out, (b << 16) | a);
    return out;
}

Bytes unfilteredScanlines(const Bytes& rows, size_t rowBytes) {
    Bytes out;
    // `rowBytes` must be above 0, or the offset never advances. A short last row is copied as it
    // is.
    for (size_t offset = 0; offset < rows.size(); offset += rowBytes) {
        out.push_back(0);
        out.insert(out.end(), rows.begin() + static_cast<long>(offset),
                   rows.begin() + static_cast<long>(std::min(offset + rowBytes, rows.size())));
    }
    return out;
}

PngFile::PngFile(uint32_t width, uint32_t height, uint8_t bitDepth, PngColor color)
    : bytes_{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'} {
    Bytes header;
    appendBigEndian32(header, width);
    appendBigEndian32(header, height);
    header.push_back(bitDepth);
    header.push_back(color);
    header.push_back(0); // deflate
    header.push_back(0); // adaptive filtering
    header.push_back(0); // not interlaced
    chunk("IHDR", header);
}

PngFile& PngFile::chunk(const std::string& type, const Bytes& data) {
    appendBigEndian32(bytes_, static_cast<uint32_t>(data.size()));
    // The CRC covers type and data but not the length, so it starts here.
    const size_t start = bytes_.size();
    bytes_.insert(bytes_.end(), type.begin(), type.begin() + 4);
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    appendBigEndian32(bytes_, crc32(&bytes_[start], bytes_.size() - start));
    return *this;
}

PngFile& PngFile::imageData(const Bytes& scanlines, size_t pieces) {
    const Bytes stream = zlibStored(scanlines);
    // Rounded up, so fewer chunks than `pieces` may result: 11 bytes in 8 pieces give steps of 2
    // and 6 chunks.
    const size_t step = (stream.size() + pieces - 1) / pieces;
    for (size_t offset = 0; offset < stream.size(); offset += step)
        chunk("IDAT",
              Bytes(stream.begin() + static_cast<long>(offset),
                    stream.begin() + static_cast<long>(std::min(offset + step, stream.size()))));
    return *this;
}

Bytes PngFile::finish() {
    chunk("IEND", {});
    return bytes_;
}

} // namespace reliability
