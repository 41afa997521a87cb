// What a bundle's Contents/Info.plist says about it; on Windows, what the
// DLL's version resource says.
#pragma once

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

} // namespace mixhost
