// The commands that run a plug-in run it in a child process while this one
// watches. The watching parent keeps its own working folder, signals and
// file-creation mask whatever the plug-in does to the child's; it turns any
// early end of the child (a signal, exit, _exit, a plug-in call that does
// not return within the watchdog's time) into a message naming the call
// under way and a non-zero status; it removes what the child left
// half-written; and it ends the child at the first SIGINT or SIGTERM, after
// a short grace for a command that stops between frames.
//
// Files that must appear together (a render's frames, sheet and video) are
// written under temporary names by the child, which leaves a plan of the
// moves that put them in place; the parent carries the plan out only once
// the child has ended the way it said it would.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace mixhost {

// Runs `command` in a supervised child and returns the status to end with.
// In the child, returns what `command` returned (after declaring it); in
// the parent, that status once the child ended as declared, else 1 (or 128
// + the signal when stopped) after a message. Without a fork (MIXHOST_NO_
// SUPERVISOR set, or fork failing) `command` runs in this process.
int runSupervised(const std::function<int()>& command);

// Whether this process is a supervised child.
bool isSupervisedChild();

// The seconds a plug-in call may take before the supervisor ends it:
// MIXHOST_WATCHDOG (seconds, 0 for none), 60 by default.
double watchdogSeconds();

// --- the plan of final moves, made by the child ---------------------------

// `from` renamed to `to`, over what is there.
void planMove(const std::string& from, const std::string& to);
// Every file in the folder `staging` renamed into `folder`, over what is
// there; then the frame files (frame_<digits>.png) in `folder` that the
// staging folder did not hold are removed, but a file that is one of
// `kept` (up to two paths, empty for none); then `staging` is removed.
void planMergeFrames(const std::string& staging, const std::string& folder,
                     const std::string kept[2]);
// Carries out the plan now when this process is not a supervised child
// (the parent does it otherwise). False and a message when a step failed.
bool commitPlan(std::string& error);

// `path` with `tag` before its extension: "out.stopped-12.mp4".
std::string taggedName(const std::string& path, const std::string& tag);

} // namespace mixhost
