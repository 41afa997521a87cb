#include "core/BundleLookup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace mixhost {

namespace {

bool isFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

std::string executableFolder() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return std::string();
    const std::string executable(path, static_cast<size_t>(length));
    const size_t slash = executable.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : executable.substr(0, slash);
}

std::string bundleBeside(const std::string& folder) {
    const std::string base = folder.empty() ? std::string(".") : folder;
    const std::string build = base + "/Velmoran.bundle";
    const std::string installed = base + "/../lib/velmoran/Velmoran.bundle";
    if (!isFolder(build) && isFolder(installed))
        return installed;
    return build;
}

} // namespace mixhost
