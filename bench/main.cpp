// velmoran_bench: the benchmarks of the Velmoran plug-in, driven through the
// reference host core on a headless context, each beside what it cannot beat.
// One file per family:
//   FrameDrawing     draw_cpu and frame/*: a frame's CPU cost and whole
//                    frames, against the floors and fades of Floors
//   ToolkitUniforms  toolkit/uniforms: uniform calls by name, against cached
//                    locations
//   DeviceStart      init: OnDeviceInit in a warm process and its parts
//   ColdStart        device start in fresh processes (report context)
//   FirstMove        the first move in fresh processes, with and without the
//                    driver warm-up (report context)
//   AllocationCounter  heap allocations, counted in every draw benchmark
// Shared pieces are in Support. scripts/bench.sh runs it all and
// bench/report.py prints the tables.
#include <benchmark/benchmark.h>

#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "AllocationCounter.h"
#include "ColdStart.h"
#include "DeviceStart.h"
#include "FirstMove.h"
#include "Floors.h"
#include "FrameDrawing.h"
#include "Support.h"
#include "ToolkitUniforms.h"

namespace {

// The processors this process may run on (its affinity, as `taskset` sets
// it), which is what the figures were measured on; the machine's count
// where the affinity cannot be read.
unsigned allowedCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::thread::hardware_concurrency();
}

// The processor's model name, "" where /proc/cpuinfo does not tell.
std::string cpuModel() {
    std::FILE* info = std::fopen("/proc/cpuinfo", "r");
    if (info == nullptr)
        return std::string();
    char line[512];
    std::string model;
    while (model.empty() && std::fgets(line, sizeof line, info) != nullptr) {
        const std::string text = line;
        if (text.rfind("model name", 0) == 0) {
            const size_t colon = text.find(':');
            if (colon != std::string::npos)
                model = text.substr(text.find_first_not_of(' ', colon + 1));
            while (!model.empty() && (model.back() == '\n' || model.back() == ' '))
                model.pop_back();
        }
    }
    std::fclose(info);
    return model;
}

void usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s [benchmark flags] [--bundle=PATH | PATH] [--reference=PATH] "
                 "[--no-cold]\n"
                 "  PATH     the plug-in bundle (default: %s)\n"
                 "  --reference=PATH  the plug-in built without its warm-up (default: %s)\n"
                 "  --no-cold  skip the device start and first moves in fresh processes\n",
                 program, VELMORAN_BUNDLE_DIR, VELMORAN_NOWARMUP_BUNDLE_DIR);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::string bundlePath = VELMORAN_BUNDLE_DIR;
    std::string referencePath = VELMORAN_NOWARMUP_BUNDLE_DIR;
    bool cold = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--bundle=", 0) == 0) {
            bundlePath = arg.substr(std::strlen("--bundle="));
        } else if (arg.rfind("--reference=", 0) == 0) {
            referencePath = arg.substr(std::strlen("--reference="));
        } else if (arg == "--no-cold") {
            cold = false;
        } else if (!arg.empty() && arg[0] != '-') {
            bundlePath = arg;
        } else {
            usage(argv[0]);
            return 2;
        }
    }

    // Before this process touches EGL: children measure the start of a
    // process that has never drawn.
    if (cold) {
        bench::addColdStartContext(bundlePath);
        bench::addFirstMoveContext(bundlePath, referencePath);
    }

    bench::LoadedPlugin plugin;
    if (!plugin.open(bundlePath, "velmoran_bench"))
        return 1;
    bench::setSuitePlugin(&plugin);

    const char* threads = std::getenv("LP_NUM_THREADS");
    benchmark::AddCustomContext("gl_renderer", plugin.gl->renderer());
    benchmark::AddCustomContext("gl_version", plugin.gl->version());
    benchmark::AddCustomContext("gl_software", plugin.gl->isSoftware() ? "true" : "false");
    benchmark::AddCustomContext("cpu_model", cpuModel());
    benchmark::AddCustomContext("cores", std::to_string(allowedCores()));
    benchmark::AddCustomContext("machine_cores",
                                std::to_string(std::thread::hardware_concurrency()));
    benchmark::AddCustomContext("lp_num_threads", threads != nullptr ? threads : "unset");
    benchmark::AddCustomContext("malloc_counted", bench::countsMalloc() ? "true" : "false");
    benchmark::AddCustomContext("bundle", bundlePath);
    benchmark::AddCustomContext("batch", std::to_string(bench::kBatch));
    benchmark::AddCustomContext("first_move_runs", std::to_string(bench::kFirstMoveRuns));

    bench::registerDrawCpu();
    bench::registerToolkitUniforms();
    bench::registerFrames();
    bench::registerDeviceStart();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Everything that owns OpenGL objects goes while the context is current.
    bench::releaseStages();
    bench::releaseFloors();
    bench::setSuitePlugin(nullptr);
    return 0;
}
