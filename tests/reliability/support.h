// What the reliability suites share besides tests/support: plug-in bundles
// made in a temporary folder.
#pragma once

#include <string>
#include <vector>

#include "TempDir.h"
#include "Velmoran.h"

namespace reliability {

// Makes <folder>/<name>.bundle with an empty Contents/Resources and returns
// the bundle's path.
std::string makeBundle(const gltest::TempDir& folder, const std::string& name);
std::string resourcesOf(const std::string& bundle);

bool writeFile(const std::string& path, const std::vector<unsigned char>& bytes);

// The plug-in object behind the interface the factory hands out.
inline CVelmoran* asVelmoran(IMixPluginVideoTransition8* plugin) {
    return static_cast<CVelmoran*>(plugin);
}

} // namespace reliability
