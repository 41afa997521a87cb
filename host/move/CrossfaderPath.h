// The crossfader moves a render makes: a rest at the start, then a path
// through listed positions, or one frame at a position after a rest at the
// nearer end; and which of those frames a contact sheet shows.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "decode/FrameRate.h"

namespace mixhost {

struct PathFrame {
    float position = 0.0f;
    bool resting = false; // a frame of the rest before the move
    bool written = true;  // kept as output (the rest before --at is not)
    bool turning = false; // a listed position: the start, a turning point or the end
};

// How the crossfader travels a leg: the share of the way it has come at
// the share t of the leg's time. Linear is an even speed; the others are
// CSS's curves: in (cubic-bezier(0.42,0,1,1)) starts slow, out
// (0,0,0.58,1) ends slow, in-out (0.42,0,0.58,1) both; smoothstep is
// 3t^2 - 2t^3; cubic-bezier(x1,y1,x2,y2) any such curve (x1, x2 from 0 to
// 1; y1, y2 may overshoot, the crossfader stays within 0 and 1).
struct Easing {
    enum class Kind { Linear, Smoothstep, Bezier };
    Kind kind = Kind::Linear;
    double x1 = 0.0, y1 = 0.0, x2 = 1.0, y2 = 1.0;
    // The share of the way at the share t (0 to 1) of the time.
    double at(double t) const;
    bool linear() const { return kind == Kind::Linear; }
};
// "linear", "in", "out", "in-out", "smoothstep" or "cubic-bezier(x1,y1,x2,y2)"
// (also "x1,y1,x2,y2"); false and a message naming the problem otherwise.
bool parseEasing(const std::string& text, Easing& easing, std::string& error);

// "0,0.6,0.2,1": at least two positions, each a finite number from 0 to 1.
// False and a message naming the problem otherwise.
bool parsePath(const std::string& text, std::vector<float>& positions, std::string& error);

// The position `along` of `length` into leg `leg` of the path (from
// path[leg] to path[leg + 1]), in the caller's units (frames or seconds);
// exactly the leg's end once `along` reaches `length`.
// `easing` shapes the way along the leg.
float legPosition(const std::vector<float>& path, size_t leg, double along, double length,
                  const Easing& easing = Easing());
// The position `seconds` into a move along `path` (at least two positions)
// whose legs take `legSeconds` each: the first position until it starts,
// the last once it is over. The runner's frames lie on it, and the window
// follows it.
float pathPositionAt(const std::vector<float>& path, double legSeconds, double seconds,
                     const Easing& easing = Easing());

// `rest` frames at the first position, then `framesPerLeg` frames from each
// position to the next, i / (framesPerLeg - 1) of the way; the last frame
// of a leg is exactly its end, and a turning point shared by two legs is
// drawn once; `easing` shapes the way along each leg. `framesPerLeg` is at
// least 2.
std::vector<PathFrame> pathSchedule(const std::vector<float>& positions, int framesPerLeg, int rest,
                                    const Easing& easing = Easing());

// The frames of a leg that lasts `seconds` at `fps` frames a second: one
// frame each 1 / fps, so that the video of a one-leg move lasts `seconds`;
// at least 2.
int legFrames(double seconds, FrameRate fps);
// K beats at N beats a minute, in seconds.
double beatSeconds(double bpm, double beats);

// max(rest, 1) frames at the end nearer to `position` (0 on a tie), where
// the plug-in sees the crossfader at rest, then the one frame at `position`.
std::vector<PathFrame> atSchedule(float position, int rest);

// The frames a contact sheet shows: every turning point, and others spread
// evenly between them, `wanted` in all when there are enough (more when
// there are more turning points). Rest frames and frames not written are
// left out.
std::vector<int> sheetFrames(const std::vector<PathFrame>& frames, int wanted);

} // namespace mixhost
