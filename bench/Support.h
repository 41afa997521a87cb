// Shared pieces of the benchmarks: programs written by hand, deck pictures,
// hosts and plug-in objects set up the way a host sets them up.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "Host.h"
#include "KEMT_GL.h"
#include "PluginModule.h"

namespace bench {

// The crossfader position of every frame in the middle of a move; the rest
// before it is at 0, so the wipe runs from deck 1 to deck 2.
constexpr float kMidMove = 0.4f;

// The noise picture that the plug-in loads from its bundle.
constexpr const char* kNoiseResource = "noise_512_24.png";

// Compiles and links one fragment shader; 0, with the driver's log on
// standard error, when that fails.
GLuint buildProgram(const char* source);

// A (u, v, blue) colour ramp of the given size.
mixhost::Image rampPicture(int width, int height, unsigned char blue);

// A host whose output and both deck pictures are width x height.
std::unique_ptr<mixhost::Host> makeHost(int width, int height);

struct ReleasePlugin {
    void operator()(IMixPluginVideoTransition8* plugin) const {
        if (plugin != nullptr)
            plugin->Release();
    }
};
using PluginPtr = std::unique_ptr<IMixPluginVideoTransition8, ReleasePlugin>;

// A new transition object connected to `host` and loaded (OnLoad); null if
// the factory refuses.
PluginPtr makePlugin(const mixhost::PluginModule& module, mixhost::Host& host);

// Milliseconds from `start` to now.
double millisecondsSince(std::chrono::steady_clock::time_point start);

} // namespace bench
