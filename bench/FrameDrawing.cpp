#include "FrameDrawing.h"

#include <chrono>
#include <string>
#include <utility>

#include "AllocationCounter.h"
#include "Floors.h"
#include "Support.h"

namespace bench {

namespace {

// The plug-in's OnDraw and two floors, in batches of kBatch frames taken in
// turn (the side that goes first rotates too), so that whatever else the
// machine does weighs on all alike. Each batch is timed on its own; glFinish
// between batches keeps the driver's queue short and is not timed.
//   floor       the plug-in's own calls written out by hand, in its order,
//               with nothing looked up
//   lean floor  only the calls a frame needs (drawLeanFloor)
// The benchmark's time is the plug-in's; the floors and the ratios are
// counters.
enum CpuSide { kPluginSide, kFloorSide, kLeanSide, kCpuSides };

void drawCpu(benchmark::State& state) {
    Stage* s = stage(kCpuSize, kCpuSize);
    HandWipe* wipe = wipeFloor();
    if (s == nullptr || wipe == nullptr) {
        state.SkipWithError("the plug-in or the hand-written wipe does not draw");
        return;
    }
    s->host->beginFrame();
    glFinish();
    IMixPluginVideoTransition8* plugin = s->plugin.get();
    using Clock = std::chrono::steady_clock;
    Clock::duration time[kCpuSides] = {};
    AllocationCounts allocations[kCpuSides];
    HRESULT failed = S_OK;
    int first = 0;
    for (auto _ : state) {
        Clock::duration pluginBatch{};
        for (int k = 0; k < kCpuSides; ++k) {
            const int side = (first + k) % kCpuSides;
            // The floor sets the same values every frame; the lean floor's
            // are set before its batch, outside the timing.
            if (side == kLeanSide)
                setLeanConstants(*wipe, *s->host, 2.5f);
            const auto start = Clock::now();
            startCountingAllocations();
            for (int i = 0; i < kBatch; ++i) {
                if (side == kPluginSide)
                    failed |= plugin->OnDraw(kMidMove);
                else if (side == kFloorSide)
                    failed |= drawWipeFloor(*wipe, kMidMove, 2.5f);
                else
                    failed |= drawLeanFloor(*wipe, kMidMove);
            }
            const AllocationCounts counts = stopCountingAllocations();
            const auto elapsed = Clock::now() - start;
            add(allocations[side], counts);
            time[side] += elapsed;
            if (side == kPluginSide)
                pluginBatch = elapsed;
            glFinish();
        }
        first = (first + 1) % kCpuSides;
        state.SetIterationTime(std::chrono::duration<double>(pluginBatch).count());
    }
    if (failed != S_OK)
        state.SkipWithError("a frame failed");
    reportFrames(state, allocations[kPluginSide], kBatch);
    const double frames = static_cast<double>(state.iterations()) * kBatch;
    const double pluginSeconds = std::chrono::duration<double>(time[kPluginSide]).count();
    const double floorSeconds = std::chrono::duration<double>(time[kFloorSide]).count();
    const double leanSeconds = std::chrono::duration<double>(time[kLeanSide]).count();
    state.counters["floor_us_per_frame"] = frames > 0 ? floorSeconds * 1e6 / frames : 0.0;
    state.counters["ratio"] = floorSeconds > 0 ? pluginSeconds / floorSeconds : 0.0;
    state.counters["lean_floor_us_per_frame"] = frames > 0 ? leanSeconds * 1e6 / frames : 0.0;
    state.counters["lean_ratio"] = leanSeconds > 0 ? pluginSeconds / leanSeconds : 0.0;
    const AllocationCounts& floor = allocations[kFloorSide];
    state.counters["floor_new_per_frame"] = frames > 0 ? floor.news / frames : 0.0;
    state.counters["floor_malloc_per_frame"] = frames > 0 ? floor.mallocs / frames : 0.0;
}

// What one frame of each kind draws; each is followed by glFinish, and so
// timed whole.
enum FrameKind { kWipe, kPlain, kCrossfade, kFade3, kWipeLinearNoise, kFrameKinds };
const char* const kFrameKindNames[kFrameKinds] = {"wipe", "plain", "crossfade", "fade3",
                                                  "wipe_linear_noise"};

// The plug-in's wipe and the references at one output size, one frame of
// each per iteration in a rotating order, so that the machine's other work
// weighs on all of them alike. The benchmark's time is the wipe's; the
// others and the ratios are counters:
//   plain              the host's own draw of one deck (what RenderDeck does)
//   crossfade          a plain two-texture crossfade program
//   fade3              a fade that reads the noise picture as the wipe does
//                      and both decks: the wipe's texture work without its
//                      arithmetic
//   wipe_linear_noise  the wipe by hand with the noise texture minified
//                      GL_LINEAR: a diagnosis of where the wipe's time goes,
//                      not something the plug-in may do (it sets no sampling
//                      parameters)
void frames(benchmark::State& state, int width, int height) {
    Stage* s = stage(width, height);
    HandWipe* wipe = wipeFloor();
    if (s == nullptr || wipe == nullptr || !ready(crossfadeProgram()) || !ready(fade3Program())) {
        state.SkipWithError("no stage, hand-written wipe or fade program");
        return;
    }
    mixhost::Host& host = *s->host;
    IMixPluginVideoTransition8* plugin = s->plugin.get();
    host.beginFrame();
    glFinish();
    using Clock = std::chrono::steady_clock;
    Clock::duration total[kFrameKinds] = {};
    AllocationCounts allocations;
    HRESULT failed = S_OK;
    int first = 0;
    for (auto _ : state) {
        Clock::duration wipeFrame{};
        for (int k = 0; k < kFrameKinds; ++k) {
            const int kind = (first + k) % kFrameKinds;
            const auto start = Clock::now();
            switch (kind) {
            case kWipe:
                startCountingAllocations();
                failed |= plugin->OnDraw(kMidMove);
                add(allocations, stopCountingAllocations());
                break;
            case kPlain:
                host.drawDeck(1, host.deck(1).vertices());
                break;
            case kCrossfade:
                drawFade(crossfadeProgram(), host, wipe->noise.textureId, kMidMove);
                break;
            case kFade3:
                drawFade(fade3Program(), host, wipe->noise.textureId, kMidMove);
                break;
            default:
                failed |= drawWipeFloor(*wipe, kMidMove, 2.5f, true);
                break;
            }
            glFinish();
            const auto elapsed = Clock::now() - start;
            total[kind] += elapsed;
            if (kind == kWipe)
                wipeFrame = elapsed;
        }
        first = (first + 1) % kFrameKinds;
        state.SetIterationTime(std::chrono::duration<double>(wipeFrame).count());
    }
    if (failed != S_OK)
        state.SkipWithError("a frame failed");
    reportFrames(state, allocations, 1);
    state.counters["megapixels"] = width * height / 1e6;
    const double n = static_cast<double>(state.iterations());
    const double wipeSeconds = std::chrono::duration<double>(total[kWipe]).count();
    for (int kind = kPlain; kind < kFrameKinds; ++kind) {
        const double seconds = std::chrono::duration<double>(total[kind]).count();
        const std::string name = kFrameKindNames[kind];
        state.counters[name + "_ms"] = n > 0 ? seconds * 1e3 / n : 0.0;
        state.counters["wipe_per_" + name] = seconds > 0 ? wipeSeconds / seconds : 0.0;
    }
}

} // namespace

void registerDrawCpu() {
    repeat(benchmark::RegisterBenchmark("draw_cpu", drawCpu)->UseManualTime(),
           benchmark::kMicrosecond, 0.2, 9);
}

void registerFrames() {
    for (const auto& size :
         {std::make_pair(1280, 720), std::make_pair(1920, 1080), std::make_pair(3840, 2160)}) {
        const std::string name =
            "frame/" + std::to_string(size.first) + "x" + std::to_string(size.second);
        repeat(benchmark::RegisterBenchmark(name.c_str(), frames, size.first, size.second)
                   ->UseManualTime(),
               benchmark::kMillisecond, 0.3, 5);
    }
}

} // namespace bench
