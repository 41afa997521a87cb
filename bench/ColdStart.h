// Device start in a process that has never drawn: each measurement runs in a
// child process forked before the parent touches EGL or OpenGL, so the
// child's OnDeviceInit is the very first one of its process. The figures go
// into the report's context, not into a benchmark of their own.
#pragma once

#include <string>

namespace bench {

// Three fresh processes at 1920x1080: OnDeviceInit as the first OpenGL work
// after the context ("cold"), the same after a driver warm-up of a trivial
// program, quad and mipmapped texture ("cold_driver_first"), and the first
// again with Mesa's on-disk shader cache off ("cold_no_cache"); each also
// repeats OnDeviceInit and the frame after it warm. Must be called before
// this process touches EGL.
void addColdStartContext(const std::string& bundlePath);

} // namespace bench
