/*
 * Writes a byte vector to a file in binary mode, reporting any failure to open, write or close.
 */
#include "support.h"

#include <cstdio>

namespace reliability {

bool writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first in the test, so the file is closed even after a short write.
    return std::fclose(file) == 0 && written;
}

} // namespace reliability
