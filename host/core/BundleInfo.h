// What a bundle's Contents/Info.plist says about it, as a host reads it; on
// Windows, what the DLL's version resource says.
#pragma once

#include <map>
#include <string>

namespace mixhost {

struct BundleInfo {
    std::string identifier;   // CFBundleIdentifier
    std::string version;      // CFBundleVersion
    std::string shortVersion; // CFBundleShortVersionString
};

// Reads the bundle's property list; false and a reason (the system's when
// the file cannot be read) when it cannot be read or is not a property
// list. Keys it lacks stay empty.
bool readBundleInfo(const std::string& bundlePath, BundleInfo& info, std::string& error);

#if !defined(_WIN32)
// The string values of the property list at `path` by key (its top
// dictionary's). Only a regular file of at most 16 MiB is read, and
// without blocking; false and why otherwise, or when it is not a property
// list.
bool readPropertyList(const std::string& path, std::map<std::string, std::string>& values,
                      std::string& error);
#endif

} // namespace mixhost
