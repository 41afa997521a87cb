/*
 * Makes a uniquely named folder under the system's temporary path, or under /tmp when that can't
 * be found, and removes the whole tree on destruction, ignoring errors.
 */
#include "TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace gltest {

TempDir::TempDir() {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    std::string pattern = (error ? std::string("/tmp") : base.string()) + "/velmoran-test-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back('\0');
    if (mkdtemp(text.data()) != nullptr)
        path_ = text.data();
}

TempDir::~TempDir() {
    if (path_.empty())
        return;
    std::error_code error;
    std::filesystem::remove_all(path_, error);
}

std::string TempDir::makeFolder(const std::string& relative) const {
    const std::string folder = path_ + "/" + relative;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return folder;
}

} // namespace gltest
