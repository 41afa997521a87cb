// The first crossfader move of a fresh process, with the plug-in as built and
// with the reference built without its driver warm-up (the
// VelmoranNoWarmUp bundle), for four hosts, with Mesa's shader cache off and
// warm. Each measurement runs in a child process forked before the parent
// touches EGL; the figures go into the report's context.
#pragma once

#include <string>

namespace bench {

// Fresh processes for each first move, whose figures are the medians.
constexpr int kFirstMoveRuns = 5;

// Must be called before this process touches EGL.
void addFirstMoveContext(const std::string& bundlePath, const std::string& referencePath);

} // namespace bench
