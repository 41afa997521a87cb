// Writing pictures out fast: a PNG encoder (libspng, low compression level,
// the "up" filter) that flips rows and drops alpha in its row loop, and
// files that are never left half-written under their name.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace mixhost {

// A file written under its name only once it is complete. A regular file
// (or a new name) is written to a temporary file beside it and renamed over
// it at commit; anything else that already exists under the name (a device
// such as /dev/null, a pipe) is written directly and never replaced.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile(); // an uncommitted temporary file is removed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool open(const std::string& path, std::string& error);
    FILE* stream() const { return file_; }
    // Checks that every byte reached the file (write, flush and close
    // results), then renames the temporary file. False and a message
    // naming the file otherwise.
    bool commit(std::string& error);

private:
    void abandon();
    std::string path_;
    std::string temporary_; // empty when written directly
    FILE* file_ = nullptr;
};

// What the pixels handed to a PngEncoder look like.
struct PixelRows {
    const unsigned char* rgba = nullptr; // 4 bytes a pixel, rows packed
    int width = 0;
    int height = 0;
    bool bottomUp = false; // the first row is the picture's bottom row
    // The colour is already multiplied by alpha (drawn with blending over
    // transparent black); an RGBA file gets it divided back out, since PNG
    // keeps colour and alpha apart.
    bool premultiplied = false;
};

class PngEncoder {
public:
    // 1 is the fastest deflate level that still compresses.
    explicit PngEncoder(int level = 1) : level_(level) {}
    // Writes 8-bit RGBA when `alpha`, else 8-bit RGB with alpha dropped.
    bool write(const std::string& path, const PixelRows& pixels, bool alpha, std::string& error);

private:
    int level_;
    std::vector<unsigned char> row_;
};

} // namespace mixhost
