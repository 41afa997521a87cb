// A temporary folder for test files, removed with everything in it when the
// object goes away.
#pragma once

#include <string>

namespace gltest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Empty if the folder could not be made.
    const std::string& path() const { return path_; }
    // Makes `relative` (and the folders above it) inside; returns its path.
    std::string makeFolder(const std::string& relative) const;

private:
    std::string path_;
};

} // namespace gltest
