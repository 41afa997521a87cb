/*
 * Loads the plug-in, keeps one ready-to-draw stage per output size, and holds the helpers that run
 * work in child processes and report figures. setSuitePlugin has to come before the first stage()
 * call, since stages start their transition from that module. A stage is built and proven with a
 * mid-move frame once, then handed out again until releaseStages. Fresh-process work bypasses this
 * shared state and returns its figures as JSON text.
 */
#include "Support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

#include "validate/ChildProcess.h"
#include "core/Image.h"
#include "KEMT_Shader.h"
#include "picture/TestCards.h"

namespace bench {

namespace {

LoadedPlugin* loaded = nullptr;
// Keyed by (width, height) and holding only stages that passed their trial draw, so a size that
// failed is built anew at the next request.
std::map<std::pair<int, int>, std::unique_ptr<Stage>> stages;

// A child that has not finished by then has hung.
constexpr double kChildSeconds = 120.0;

// Reads one pixel only, the centre one ((960, 540) at 1920x1080), and takes full alpha there as
// the sign that something was drawn.
bool frameShowsPicture(const mixhost::Host& host) {
    const mixhost::Image frame = host.readFrame();
    const unsigned char* center = frame.pixel(frame.width / 2, frame.height / 2);
    return center[3] == 255;
}

} // namespace

bool LoadedPlugin::open(const std::string& bundlePath, const char* program) {
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    gl = mixhost::GlContext::create(error);
    contextMs = millisecondsSince(start);
    // The module is opened only once a context exists; `error` then holds the message of whichever
    // step failed.
    if (gl != nullptr)
        module = mixhost::PluginModule::open(bundlePath, error);
    if (module == nullptr)
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return module != nullptr;
}

LoadedPlugin& suitePlugin() {
    return *loaded;
}

// Only the pointer is kept: the caller still owns the object, which must outlive every use through
// suitePlugin().
void setSuitePlugin(LoadedPlugin* plugin) {
    loaded = plugin;
}

// The pointer belongs to the cache and is valid until releaseStages; null means the transition,
// its device init or the trial frame failed.
Stage* stage(int width, int height) {
    const auto key = std::make_pair(width, height);
    auto found = stages.find(key);
    if (found != stages.end())
        return found->second.get();
    auto made = std::make_unique<Stage>();
    made->host = makeHost(width, height);
    made->plugin = mixhost::startTransition(*suitePlugin().module, *made->host);
    if (made->plugin == nullptr || made->plugin->OnDeviceInit() != S_OK)
        return nullptr;
    // The seed of the move is drawn at rest from the process-wide generator:
    // a fixed start makes every run draw the same noise row.
    std::srand(1);
    made->host->beginFrame();
    (void)made->plugin->OnDraw(0.0f);
    if (made->host->drawFrame(made->plugin.get(), kMidMove) != S_OK ||
        !frameShowsPicture(*made->host))
        return nullptr;
    return stages.emplace(key, std::move(made)).first->second.get();
}

// Every pointer got from stage() dangles after this.
void releaseStages() {
    stages.clear();
}

GLuint buildProgram(const char* source) {
    // The toolkit's own build, which prints the driver's log on failure; the
    // caller takes the program over, so the wrapper lets go of it.
    KEMT::Shader shader;
    shader.init();
    if (!shader.create(source))
        return 0;
    const GLuint program = shader.program;
    shader.program = 0;
    return program;
}

void setDeckPictures(mixhost::Host& host, int width, int height) {
    host.deck(1).setPicture(mixhost::makeRamp(width, height, 0));
    host.deck(2).setPicture(mixhost::makeRamp(width, height, 255));
}

std::unique_ptr<mixhost::Host> makeHost(int width, int height) {
    auto host = std::make_unique<mixhost::Host>(width, height);
    setDeckPictures(*host, width, height);
    return host;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

nlohmann::json inFreshProcess(bool shaderCache, const std::function<nlohmann::json()>& work) {
    const mixhost::ChildResult result = mixhost::runInChild(
        [&] {
            // Set in the child, before `work` creates its context, so the parent and later
            // children keep their own environment.
            if (!shaderCache)
                setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
            return work().dump();
        },
        kChildSeconds);
    if (!result.finished()) {
        std::fprintf(stderr, "bench: a fresh process did not finish: %s\n", result.reason.c_str());
        return nlohmann::json{{"ok", false}};
    }
    // With exceptions off, malformed text yields a discarded value, which the next check turns
    // into a plain "ok": false.
    nlohmann::json figures = nlohmann::json::parse(result.output, nullptr, false);
    if (figures.is_discarded() || !figures.is_object())
        return nlohmann::json{{"ok", false}};
    if (!figures.value("ok", false))
        std::fprintf(stderr, "bench: the device start or a frame failed in a fresh process\n");
    return figures;
}

// For an even count this takes the upper of the two middle values: {1, 2, 3, 4} gives 3. An empty
// list gives 0.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

void addContextFigure(const std::string& key, double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    benchmark::AddCustomContext(key, text);
}

void reportFrames(benchmark::State& state, const AllocationCounts& allocations,
                  int framesPerIteration) {
    // Counts cover whole batches: 100 iterations of 64 frames with 6400 allocations report 1 per
    // frame.
    const double frames = static_cast<double>(state.iterations()) * framesPerIteration;
    state.counters["frames_per_iteration"] = framesPerIteration;
    state.counters["new_per_frame"] = frames > 0 ? allocations.news / frames : 0.0;
    state.counters["malloc_per_frame"] = frames > 0 ? allocations.mallocs / frames : 0.0;
}

// The minimum time applies to each repetition, and only the aggregates over the repetitions are
// reported.
void repeat(benchmark::internal::Benchmark* b, benchmark::TimeUnit unit, double minTime,
            int repetitions) {
    b->Unit(unit)->MinTime(minTime)->Repetitions(repetitions)->ReportAggregatesOnly(true);
}

} // namespace bench
