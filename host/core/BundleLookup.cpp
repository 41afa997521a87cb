/*
 * Derives the plug-in's path from the place of the running program. executableFolder() asks the
 * system for the executable's full path and cuts off the file name; bundleBeside() joins a folder
 * with two known layouts and probes them on disk. Nothing is cached and no error is raised: an
 * unknown folder comes back as an empty string, which bundleBeside() takes as the current
 * directory.
 */
#include "core/BundleLookup.h"

#include <sys/stat.h>
#if defined(_WIN32)
#include "base/LeanWindows.h"
#else
#include <unistd.h>
#endif

#include <climits>

#include "base/OutputFile.h"

namespace mixhost {

namespace {

#if defined(_WIN32)
// On Windows the plug-in is one DLL.
bool isPlugin(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(widePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}
const char kPluginName[] = "Velmoran.dll";
const char kSeparator = '\\';
#else
bool isPlugin(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
const char kPluginName[] = "Velmoran.bundle";
const char kSeparator = '/';
#endif

} // namespace

std::string executableFolder() {
#if defined(_WIN32)
    wchar_t path[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A result as large as the size passed in means the path was cut off, so it counts as unknown
    // instead of giving a wrong folder.
    if (length == 0 || length >= MAX_PATH)
        return std::string();
    path[length] = L'\0';
    const std::string executable = utf8FromWide(path);
    const size_t slash = executable.find_last_of("/\\");
#else
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return std::string();
    // readlink() writes no terminating zero, so the string must be built from the returned length.
    const std::string executable(path, static_cast<size_t>(length));
    const size_t slash = executable.find_last_of('/');
#endif
    return slash == std::string::npos ? std::string(".") : executable.substr(0, slash);
}

std::string bundleBeside(const std::string& folder) {
    const std::string base = folder.empty() ? std::string(".") : folder;
    const std::string build = base + kSeparator + kPluginName;
    const std::string installed = base + kSeparator + ".." + kSeparator + "lib" + kSeparator +
                                  "velmoran" + kSeparator + kPluginName;
    if (!isPlugin(build) && isPlugin(installed))
        return installed;
    return build;
}

} // namespace mixhost
