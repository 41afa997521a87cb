// The cost of a frame of the plug-in, each measured side by side with what it
// cannot beat (Floors.h):
//   draw_cpu  OnDraw's CPU cost with the GPU out of the way, against the same
//             host and OpenGL calls written out by hand and against only the
//             calls a frame needs;
//   frame/*   whole frames (draw + glFinish) at three output sizes, against
//             the host's own one-deck draw and plain fade programs.
// Heap allocations are counted in both.
#pragma once

namespace bench {

// Frames queued between two glFinish calls (made outside the timing) so that
// the driver's command queue stays short.
constexpr int kBatch = 64;

void registerDrawCpu();
void registerFrames();

} // namespace bench
