#include "support.h"

#include <cstdio>

namespace reliability {

std::string resourcesOf(const std::string& bundle) {
    return bundle + "/Contents/Resources";
}

std::string makeBundle(const gltest::TempDir& folder, const std::string& name) {
    const std::string bundle = name + ".bundle";
    folder.makeFolder(bundle + "/Contents/Resources");
    return folder.path() + "/" + bundle;
}

bool writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

} // namespace reliability
