// Shared pieces of the benchmarks: programs written by hand, deck pictures,
// hosts and plug-in objects set up the way a host sets them up.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "Host.h"
#include "KEMT_GL.h"
#include "KEMT_Quad.h"
#include "PluginModule.h"
#include "PluginStart.h"

namespace bench {

// The crossfader position of every frame in the middle of a move; the rest
// before it is at 0, so the wipe runs from deck 1 to deck 2.
constexpr float kMidMove = 0.4f;

// The noise picture that the plug-in loads from its bundle.
constexpr const char* kNoiseResource = "noise_512_24.png";

// Compiles and links one fragment shader; 0, with the driver's log on
// standard error, when that fails.
GLuint buildProgram(const char* source);

// A host whose output and both deck pictures are width x height: colour
// ramps, blue 0 on deck 1 and 255 on deck 2.
std::unique_ptr<mixhost::Host> makeHost(int width, int height);

// Milliseconds from `start` to now.
double millisecondsSince(std::chrono::steady_clock::time_point start);

} // namespace bench
