// Device start and the first crossfader move in a process that has never
// drawn: each measurement runs in a child process forked before the parent
// touches EGL or OpenGL, so the child's OnDeviceInit is the very first one of
// its process.
#pragma once

#include <string>

namespace bench {

enum class ColdOrder {
    PluginFirst, // OnDeviceInit is the first OpenGL work after the context
    DriverFirst, // a trivial program, quad and mipmapped texture come first
};

struct ColdStart {
    bool ok = false;
    double contextMs = 0;     // GlContext::create: EGL and the driver loaded
    double driverMs = 0;      // DriverFirst: the trivial program, quad and texture
    double deviceInitMs = 0;  // OnDeviceInit + glFinish
    double firstFrameMs = 0;  // then OnDraw mid-move + glFinish, 1920x1080
    double secondFrameMs = 0; // the frame after it, for comparison
    // Then, in the same process: the median of kWarmRepeats further
    // OnDeviceInit + glFinish calls, and of the first frame after each.
    double warmDeviceInitMs = 0;
    double warmFirstFrameMs = 0;
};

constexpr int kWarmRepeats = 9;

// `shaderCache` false switches Mesa's on-disk shader cache off in the child
// (MESA_SHADER_CACHE_DISABLE), as on a machine where nothing was ever built.
ColdStart measureColdStart(const std::string& bundlePath, ColdOrder order, bool shaderCache);

// The first crossfader move of a fresh process, 1920x1080, as a host plays
// it: its output bound for drawing when it calls OnDeviceInit, two thirds of
// a second of frames at rest (drawn by the host), then the move's frames. The
// steady figures come from the same frames drawn again later in the same
// process and are taken the same way: a single frame against a single
// frame, the worst of kNextFrames against the worst of kNextFrames (on a busy
// machine the slowest of several frames is slower than their median, warm
// or not).
struct FirstMove {
    bool ok = false;
    double deviceInitMs = 0;  // OnDeviceInit + glFinish
    double firstMs = 0;       // the move's first frame: OnDraw + glFinish
    double worstNextMs = 0;   // the slowest of the kNextFrames frames after it
    double steadyMs = 0;      // the median of kSteadyFrames frames at the first one's position
    double steadyFirstMs = 0; // the first frame of each of kSteadyReplays replays: median
    double steadyWorstMs = 0; // the slowest of the next kNextFrames in each replay: median
};

constexpr int kNextFrames = 7;
constexpr int kSteadyFrames = 15;
constexpr int kSteadyReplays = 5;

// `blend`: the host draws its frames with alpha blending on (and has it on
// when it calls OnDeviceInit), else with blending off. `bgraDecks`: the
// host's deck pictures are uploaded as BGRA (as many video hosts do) instead
// of RGBA. `bothDecksAtRest` false: the host shows only deck 1 before the
// move, so the move's frames are the first to sample deck 2's picture.
FirstMove measureFirstMove(const std::string& bundlePath, bool shaderCache, bool blend,
                           bool bgraDecks = false, bool bothDecksAtRest = true);

} // namespace bench
