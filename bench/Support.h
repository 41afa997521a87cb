// Shared pieces of the benchmarks: the context and plug-in module they draw
// with, hosts and plug-in objects set up the way a host sets them up,
// programs written by hand, fresh child processes, and the figures'
// repetition and reporting.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "AllocationCounter.h"
#include "core/GlContext.h"
#include "core/Host.h"
#include "KEMT_GL.h"
#include "KEMT_Quad.h"
#include "core/PluginModule.h"
#include "core/PluginStart.h"

namespace bench {

// The crossfader position of every frame in the middle of a move; the rest
// before it is at 0, so the wipe runs from deck 1 to deck 2.
constexpr float kMidMove = 0.4f;

// The noise picture that the plug-in loads from its bundle.
constexpr const char* kNoiseResource = VELMORAN_NOISE_RESOURCE;

// The output of the CPU benchmarks: too small for rasterising to matter.
constexpr int kCpuSize = 16;

// A headless context and the plug-in module opened in it.
struct LoadedPlugin {
    std::unique_ptr<mixhost::GlContext> gl;
    std::unique_ptr<mixhost::PluginModule> module;
    double contextMs = 0; // GlContext::create: EGL and the driver loaded

    // False, with the reason on standard error after "`program`: ", when the
    // context or the module cannot be had.
    bool open(const std::string& bundlePath, const char* program);
};

// The plug-in that the benchmarks of this process draw with; set by main
// once the fresh processes have run, null before and after.
LoadedPlugin& suitePlugin();
void setSuitePlugin(LoadedPlugin* plugin);

// One host of one output size with a plug-in object resting at 0 and then in
// the middle of a move, its device built.
struct Stage {
    std::unique_ptr<mixhost::Host> host;
    mixhost::TransitionPtr plugin;
};

// The stage of that size, made on first use with the suite's plug-in; null
// when the plug-in does not start or does not draw.
Stage* stage(int width, int height);
// Releases every stage; the context must still be current.
void releaseStages();

// Compiles and links one fragment shader; 0, with the driver's log on
// standard error, when that fails.
GLuint buildProgram(const char* source);

// Colour ramps of width x height as both decks' pictures: blue 0 on deck 1
// and 255 on deck 2.
void setDeckPictures(mixhost::Host& host, int width, int height);

// A host whose output and both deck pictures are width x height.
std::unique_ptr<mixhost::Host> makeHost(int width, int height);

// Milliseconds from `start` to now.
double millisecondsSince(std::chrono::steady_clock::time_point start);

// The output size of every measurement in a fresh process.
constexpr int kFreshWidth = 1920;
constexpr int kFreshHeight = 1080;

// Runs `work` in a child process forked from this one (with Mesa's shader
// cache off unless `shaderCache`) and gives back the figures it sent; "ok"
// is false when the child did not finish or sent no figures. Called before
// this process touches EGL, the child's first OpenGL work is its process's
// first.
nlohmann::json inFreshProcess(bool shaderCache, const std::function<nlohmann::json()>& work);

// The middle value; 0 for none.
double median(std::vector<double> values);

// A figure of a fresh process in the report's context, in milliseconds to
// three decimals.
void addContextFigure(const std::string& key, double value);

// Per-frame counters shared by the draw benchmarks: frames an iteration and
// the heap allocations a frame.
void reportFrames(benchmark::State& state, const AllocationCounts& allocations,
                  int framesPerIteration);

// Every figure is the median of several repetitions (scripts/bench.sh also
// interleaves the repetitions of all benchmarks), so that a burst of other
// work on the machine moves one repetition, not the result.
void repeat(benchmark::internal::Benchmark* b, benchmark::TimeUnit unit, double minTime,
            int repetitions);

} // namespace bench
