// Where mixhost finds the plug-in it runs when none is named: beside its own
// executable, so that a build folder and an installed prefix both work
// without a path compiled in.
#pragma once

#include <string>

namespace mixhost {

// The folder of the running executable, "" if unknown.
std::string executableFolder();
// <folder>/Velmoran.bundle (a build folder) or, when that does not exist,
// <folder>/../lib/velmoran/Velmoran.bundle (an installed prefix) if it does;
// otherwise the first, so that a message names where it was looked for. On
// Windows the same with Velmoran.dll.
std::string bundleBeside(const std::string& folder);

} // namespace mixhost
