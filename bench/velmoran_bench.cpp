// Benchmarks of the Velmoran plug-in, driven through the reference host core
// on a headless context, each beside what it cannot beat:
//   draw_cpu     OnDraw's CPU cost with the GPU out of the way, against the
//                same host and OpenGL calls written out by hand;
//   frame/*      whole frames (draw + glFinish) at three output sizes, against
//                the host's own one-deck draw and plain fade programs;
//   init         OnDeviceInit, its parts and the first frames after it;
//   toolkit/uniforms  the toolkit's per-frame uniform calls by name, against
//                cached locations.
// Heap allocations are counted in every draw benchmark. Device start in a
// fresh process is measured before the benchmarks run (ColdStart) and goes
// into the report's context. scripts/bench.sh runs it all and prints the table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include "AllocationCounter.h"
#include "ColdStart.h"
#include "KEMT_Shader.h"
#include "KEMT_Texture.h"
#include "KEMT_Vertex.h"
#include "Support.h"
#include "Velmoran_PS_OGL.h"

namespace {

using bench::kMidMove;

// The output of the CPU benchmarks: too small for rasterising to matter.
constexpr int kCpuSize = 16;
// Frames queued between two glFinish calls (made outside the timing) so that
// the driver's command queue stays short.
constexpr int kBatch = 64;

struct Session {
    std::unique_ptr<mixhost::GlContext> gl;
    std::unique_ptr<mixhost::PluginModule> module;
};
Session* session = nullptr;

// One host of one output size with a plug-in object resting at 0 and then in
// the middle of a move, its device built.
struct Stage {
    std::unique_ptr<mixhost::Host> host;
    mixhost::TransitionPtr plugin;
};
std::map<std::pair<int, int>, std::unique_ptr<Stage>> stages;

bool frameShowsPicture(const mixhost::Host& host) {
    const mixhost::Image frame = host.readFrame();
    const unsigned char* center = frame.pixel(frame.width / 2, frame.height / 2);
    return center[3] == 255;
}

Stage* stage(int width, int height) {
    const auto key = std::make_pair(width, height);
    auto found = stages.find(key);
    if (found != stages.end())
        return found->second.get();
    auto made = std::make_unique<Stage>();
    made->host = bench::makeHost(width, height);
    made->plugin = mixhost::startTransition(*session->module, *made->host);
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

// The wipe frame written out by hand: the program built from the plug-in's
// own text, its uniform locations asked once, the noise picture of the bundle.
struct HandWipe {
    HandWipe() = default;
    ~HandWipe() { glDeleteProgram(program); }
    HandWipe(const HandWipe&) = delete;
    HandWipe& operator=(const HandWipe&) = delete;

    GLuint program = 0;
    GLint crossfader = -1;
    GLint levelFrom = -1;
    GLint levelTo = -1;
    GLint seed = -1;
    GLint textureSample = -1;
    GLint textureFrom = -1;
    GLint textureTo = -1;
    KEMT::Texture noise;
    // The same picture minified linearly, without mipmaps: what the wipe
    // would cost if its noise texture had no per-pixel level selection.
    KEMT::Texture linearNoise;
};
std::unique_ptr<HandWipe> handWipe;

HandWipe* wipeFloor() {
    if (handWipe != nullptr)
        return handWipe.get();
    auto made = std::make_unique<HandWipe>();
    made->program = bench::buildProgram(psVelmoranOGL.c_str());
    if (made->program == 0)
        return nullptr;
    const GLuint p = made->program;
    made->crossfader = glGetUniformLocation(p, "crossfader");
    made->levelFrom = glGetUniformLocation(p, "levelFrom");
    made->levelTo = glGetUniformLocation(p, "levelTo");
    made->seed = glGetUniformLocation(p, "seed");
    made->textureSample = glGetUniformLocation(p, "textureSample");
    made->textureFrom = glGetUniformLocation(p, "textureFrom");
    made->textureTo = glGetUniformLocation(p, "textureTo");
    made->noise.init();
    made->linearNoise.init();
    if (!made->noise.create(bench::kNoiseResource, session->module->bundle()) ||
        !made->linearNoise.create(bench::kNoiseResource, session->module->bundle()))
        return nullptr;
    glBindTexture(GL_TEXTURE_2D, made->linearNoise.textureId);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    handWipe = std::move(made);
    return handWipe.get();
}

// What a wipe frame asks of the host, as the plug-in asks it: both decks'
// vertices, then both decks' textures. False when the host gave too little.
struct FloorDecks {
    TVertex* from = nullptr;
    TVertex* to = nullptr;
    unsigned int fromTexture = 0;
    unsigned int toTexture = 0;
};
inline bool askForDecks(FloorDecks& d) {
    d.from = mixhost::Host::serviceGetDeckVertices(1);
    d.to = mixhost::Host::serviceGetDeckVertices(2);
    if (d.from == nullptr || d.to == nullptr)
        return false;
    (void)mixhost::Host::serviceGetDeckTexture(0, 1, &d.fromTexture);
    (void)mixhost::Host::serviceGetDeckTexture(0, 2, &d.toTexture);
    return d.fromTexture != 0 && d.toTexture != 0;
}

// What one wipe frame must do at the least: the plug-in's four deck-service
// calls and its OpenGL calls, in the same order, with nothing looked up.
HRESULT drawWipeFloor(const HandWipe& wipe, float progress, float seed, bool linearNoise = false) {
    FloorDecks d;
    if (!askForDecks(d))
        return S_FALSE;
    TVertex* const from = d.from;
    TVertex* const to = d.to;
    const unsigned int fromTexture = d.fromTexture;
    const unsigned int toTexture = d.toTexture;
    glUseProgram(wipe.program);
    glUniform1f(wipe.crossfader, progress);
    glUniform1f(wipe.levelFrom, KEMT::getAlpha(from));
    glUniform1f(wipe.levelTo, KEMT::getAlpha(to));
    glUniform1f(wipe.seed, seed);
    glUniform1i(wipe.textureSample, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, linearNoise ? wipe.linearNoise.textureId : wipe.noise.textureId);
    glUniform1i(wipe.textureFrom, 1);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, fromTexture);
    glUniform1i(wipe.textureTo, 2);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, toTexture);
    const KEMT::QuadRect quad = KEMT::getInterpolatedPosition(from, to, progress);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    KEMT::drawQuad(quad.x, quad.y, quad.width, quad.height);
    glUseProgram(0);
    return S_OK;
}

// Reference programs over the same quad as the wipe. The plain crossfade
// reads two textures per pixel; the three-texture fade also reads the noise
// picture exactly as the wipe does (one row, at the seed), so it costs the
// same texture work as the wipe without the wipe's own arithmetic and branch.
const char* const kCrossfadeSource =
    "uniform sampler2D textureFrom; uniform sampler2D textureTo; uniform float crossfader; "
    "void main() { vec2 uv = gl_TexCoord[0].st; gl_FragColor = mix(texture2D(textureFrom, uv), "
    "texture2D(textureTo, uv), crossfader); }";
const char* const kFade3Source =
    "uniform sampler2D textureSample; uniform sampler2D textureFrom; uniform sampler2D textureTo; "
    "uniform float crossfader; uniform float seed; void main() { vec2 uv = gl_TexCoord[0].st; "
    "float n = texture2D(textureSample, vec2(uv.x, seed)).r; gl_FragColor = "
    "mix(texture2D(textureFrom, uv), texture2D(textureTo, uv), crossfader * n); }";

struct FadeProgram {
    const char* source;
    GLuint program = 0;
    GLint crossfader = -1;
    GLint seed = -1;
    GLint textureSample = -1;
    GLint textureFrom = -1;
    GLint textureTo = -1;
};
FadeProgram crossfade{kCrossfadeSource};
FadeProgram fade3{kFade3Source};

bool ready(FadeProgram& fade) {
    if (fade.program != 0)
        return true;
    fade.program = bench::buildProgram(fade.source);
    const GLuint p = fade.program;
    fade.crossfader = glGetUniformLocation(p, "crossfader");
    fade.seed = glGetUniformLocation(p, "seed");
    fade.textureSample = glGetUniformLocation(p, "textureSample");
    fade.textureFrom = glGetUniformLocation(p, "textureFrom");
    fade.textureTo = glGetUniformLocation(p, "textureTo");
    return p != 0;
}

void drawFade(const FadeProgram& fade, mixhost::Host& host, GLuint noise, float t) {
    const TVertex* v = host.deck(1).vertices();
    glUseProgram(fade.program);
    glUniform1f(fade.crossfader, t);
    if (fade.textureSample >= 0) {
        glUniform1f(fade.seed, 2.5f);
        glUniform1i(fade.textureSample, 0);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, noise);
    }
    glUniform1i(fade.textureFrom, 1);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, host.deck(1).texture());
    glUniform1i(fade.textureTo, 2);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, host.deck(2).texture());
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    KEMT::drawQuad(v[0].x, v[0].y, v[2].x - v[0].x, v[2].y - v[0].y);
    glUseProgram(0);
}

// Per-frame counters shared by the draw benchmarks.
void reportFrames(benchmark::State& state, const bench::AllocationCounts& allocations,
                  int framesPerIteration) {
    const double frames = static_cast<double>(state.iterations()) * framesPerIteration;
    state.counters["frames_per_iteration"] = framesPerIteration;
    state.counters["new_per_frame"] = frames > 0 ? allocations.news / frames : 0.0;
    state.counters["malloc_per_frame"] = frames > 0 ? allocations.mallocs / frames : 0.0;
}

void add(bench::AllocationCounts& total, const bench::AllocationCounts& more) {
    total.news += more.news;
    total.mallocs += more.mallocs;
}

// --- draw_cpu ------------------------------------------------------------------

// The least that a wipe frame must do: the four deck-service calls, the
// program, the one uniform that changes every frame of a move (the
// progress), the three textures bound (the host may have bound others since)
// and the quad. The samplers, the levels and the seed do not change during a
// move and are set once beforehand (setLeanConstants); there is no colour
// call, since the program does not read the colour.
HRESULT drawLeanFloor(const HandWipe& wipe, float progress) {
    FloorDecks d;
    if (!askForDecks(d))
        return S_FALSE;
    TVertex* const from = d.from;
    TVertex* const to = d.to;
    const unsigned int fromTexture = d.fromTexture;
    const unsigned int toTexture = d.toTexture;
    glUseProgram(wipe.program);
    glUniform1f(wipe.crossfader, progress);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, wipe.noise.textureId);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, fromTexture);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, toTexture);
    const KEMT::QuadRect quad = KEMT::getInterpolatedPosition(from, to, progress);
    KEMT::drawQuad(quad.x, quad.y, quad.width, quad.height);
    glUseProgram(0);
    return S_OK;
}

// What the lean floor leaves out of its frames, set once: the values the
// other floor sets every frame.
void setLeanConstants(const HandWipe& wipe, mixhost::Host& host, float seed) {
    glUseProgram(wipe.program);
    glUniform1i(wipe.textureSample, 0);
    glUniform1i(wipe.textureFrom, 1);
    glUniform1i(wipe.textureTo, 2);
    glUniform1f(wipe.levelFrom, KEMT::getAlpha(host.deck(1).vertices()));
    glUniform1f(wipe.levelTo, KEMT::getAlpha(host.deck(2).vertices()));
    glUniform1f(wipe.seed, seed);
    glUseProgram(0);
}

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
    bench::AllocationCounts allocations[kCpuSides];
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
            bench::startCountingAllocations();
            for (int i = 0; i < kBatch; ++i) {
                if (side == kPluginSide)
                    failed |= plugin->OnDraw(kMidMove);
                else if (side == kFloorSide)
                    failed |= drawWipeFloor(*wipe, kMidMove, 2.5f);
                else
                    failed |= drawLeanFloor(*wipe, kMidMove);
            }
            const bench::AllocationCounts counts = bench::stopCountingAllocations();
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
    const bench::AllocationCounts& floor = allocations[kFloorSide];
    state.counters["floor_new_per_frame"] = frames > 0 ? floor.news / frames : 0.0;
    state.counters["floor_malloc_per_frame"] = frames > 0 ? floor.mallocs / frames : 0.0;
}

// --- toolkit ---------------------------------------------------------------------

// The seven per-frame uniform and texture calls of OnDraw, through
// KEMT::Shader by name and, alternately, by hand with cached locations; no
// quad, so nothing is queued for the rasteriser. The benchmark's time is the
// by-name side's; the cached side and the difference are counters.
void toolkitUniforms(benchmark::State& state) {
    Stage* s = stage(kCpuSize, kCpuSize);
    HandWipe* wipe = wipeFloor();
    if (s == nullptr || wipe == nullptr) {
        state.SkipWithError("no stage");
        return;
    }
    static const std::vector<std::string> names = {
        "textureSample", "textureFrom", "textureTo", "crossfader", "levelFrom", "levelTo", "seed",
    };
    KEMT::Shader shader;
    shader.init();
    if (!shader.create(psVelmoranOGL)) {
        state.SkipWithError("no program");
        return;
    }
    shader.initConstants(names);
    const GLuint noise = wipe->noise.textureId;
    const GLuint from = s->host->deck(1).texture();
    const GLuint to = s->host->deck(2).texture();
    const HandWipe& w = *wipe;
    constexpr int kCalls = 256;
    using Clock = std::chrono::steady_clock;
    Clock::duration byNameTime{};
    Clock::duration cachedTime{};
    for (auto _ : state) {
        shader.activate();
        auto start = Clock::now();
        for (int i = 0; i < kCalls; ++i) {
            shader.setFloat("crossfader", kMidMove);
            shader.setFloat("levelFrom", 1.0f);
            shader.setFloat("levelTo", 1.0f);
            shader.setFloat("seed", 2.5f);
            shader.setTexture(0, noise, "textureSample");
            shader.setTexture(1, from, "textureFrom");
            shader.setTexture(2, to, "textureTo");
        }
        const auto byName = Clock::now() - start;
        shader.deactivate();
        glUseProgram(w.program);
        start = Clock::now();
        for (int i = 0; i < kCalls; ++i) {
            glUniform1f(w.crossfader, kMidMove);
            glUniform1f(w.levelFrom, 1.0f);
            glUniform1f(w.levelTo, 1.0f);
            glUniform1f(w.seed, 2.5f);
            glUniform1i(w.textureSample, 0);
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, noise);
            glUniform1i(w.textureFrom, 1);
            glActiveTexture(GL_TEXTURE1);
            glBindTexture(GL_TEXTURE_2D, from);
            glUniform1i(w.textureTo, 2);
            glActiveTexture(GL_TEXTURE2);
            glBindTexture(GL_TEXTURE_2D, to);
        }
        const auto cached = Clock::now() - start;
        glUseProgram(0);
        byNameTime += byName;
        cachedTime += cached;
        state.SetIterationTime(std::chrono::duration<double>(byName).count());
    }
    const double frames = static_cast<double>(state.iterations()) * kCalls;
    const double byNameNs = std::chrono::duration<double, std::nano>(byNameTime).count();
    const double cachedNs = std::chrono::duration<double, std::nano>(cachedTime).count();
    state.counters["frames_per_iteration"] = kCalls;
    state.counters["cached_ns_per_frame"] = frames > 0 ? cachedNs / frames : 0.0;
    state.counters["lookup_ns_per_frame"] = frames > 0 ? (byNameNs - cachedNs) / frames : 0.0;
}

// --- frame -----------------------------------------------------------------------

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
    if (s == nullptr || wipe == nullptr || !ready(crossfade) || !ready(fade3)) {
        state.SkipWithError("no stage, hand-written wipe or fade program");
        return;
    }
    mixhost::Host& host = *s->host;
    IMixPluginVideoTransition8* plugin = s->plugin.get();
    host.beginFrame();
    glFinish();
    using Clock = std::chrono::steady_clock;
    Clock::duration total[kFrameKinds] = {};
    bench::AllocationCounts allocations;
    HRESULT failed = S_OK;
    int first = 0;
    for (auto _ : state) {
        Clock::duration wipeFrame{};
        for (int k = 0; k < kFrameKinds; ++k) {
            const int kind = (first + k) % kFrameKinds;
            const auto start = Clock::now();
            switch (kind) {
            case kWipe:
                bench::startCountingAllocations();
                failed |= plugin->OnDraw(kMidMove);
                add(allocations, bench::stopCountingAllocations());
                break;
            case kPlain:
                host.drawDeck(1, host.deck(1).vertices());
                break;
            case kCrossfade:
                drawFade(crossfade, host, wipe->noise.textureId, kMidMove);
                break;
            case kFade3:
                drawFade(fade3, host, wipe->noise.textureId, kMidMove);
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

// --- init ------------------------------------------------------------------------

std::string noisePath() {
    std::string path;
    if (!KEMT::copyResourcePath(session->module->bundle(), bench::kNoiseResource, path))
        return std::string();
    return path;
}

double fileKilobytes(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<double>(info.st_size) / 1024.0 : 0.0;
}

// A temporary copy of the noise picture, same pixels, written with the "up"
// filter on every row instead of the encoder's per-row choice (mostly Paeth,
// the slowest to undo). Measures a proposed change of the noise generator.
class FilterUpCopy {
public:
    explicit FilterUpCopy(const std::string& original) {
        stbi_set_flip_vertically_on_load(0);
        int width = 0;
        int height = 0;
        int channels = 0;
        stbi_uc* pixels = stbi_load(original.c_str(), &width, &height, &channels, 0);
        if (pixels == nullptr)
            return;
        char name[] = "/tmp/velmoran_bench_noise_XXXXXX";
        const int descriptor = mkstemp(name);
        if (descriptor >= 0) {
            close(descriptor);
            path_ = name;
            const int filter = stbi_write_force_png_filter;
            stbi_write_force_png_filter = 2;
            const bool written =
                stbi_write_png(name, width, height, channels, pixels, width * channels) != 0;
            stbi_write_force_png_filter = filter;
            int w = 0;
            int h = 0;
            int c = 0;
            stbi_uc* again = written ? stbi_load(name, &w, &h, &c, 0) : nullptr;
            const size_t bytes = static_cast<size_t>(width) * height * channels;
            same_ = again != nullptr && w == width && h == height && c == channels &&
                    std::memcmp(again, pixels, bytes) == 0;
            stbi_image_free(again);
        }
        stbi_image_free(pixels);
    }
    ~FilterUpCopy() {
        if (!path_.empty())
            std::remove(path_.c_str());
    }
    FilterUpCopy(const FilterUpCopy&) = delete;
    FilterUpCopy& operator=(const FilterUpCopy&) = delete;

    // True when the copy decodes to exactly the original's samples.
    bool same() const { return same_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool same_ = false;
};

bool decodes(const std::string& path) {
    stbi_set_flip_vertically_on_load(1);
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &channels, 0);
    stbi_image_free(pixels);
    return pixels != nullptr;
}

enum InitPart {
    kDeviceInit,
    kFirstFrame,
    kNextFrame,
    kProgramBuild,
    kDecode,
    kDecodeFilterUp,
    kUpload,
    kInitParts
};
const char* const kInitPartNames[kInitParts] = {"device_init",   "first_frame", "next_frame",
                                                "program_build", "decode",      "decode_filter_up",
                                                "upload"};

// Device start in a warm process, all parts in every iteration so that they
// share the machine's conditions: OnDeviceInit (+ glFinish) of a plug-in
// object on a 1920x1080 host, the first frame after it and the next one, then
// each part of OnDeviceInit on its own: the program build (KEMT::Shader
// create), the picture decode (stbi_load of the bundle's noise picture, and of
// the filter-up copy) and the upload with mipmaps (KEMT::Texture create of
// the decoded samples). The benchmark's time is OnDeviceInit's.
void deviceStart(benchmark::State& state) {
    Stage* s = stage(1920, 1080);
    const std::string path = noisePath();
    const FilterUpCopy copy(path);
    stbi_set_flip_vertically_on_load(1);
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* pixels =
        path.empty() ? nullptr : stbi_load(path.c_str(), &width, &height, &channels, 0);
    mixhost::TransitionPtr plugin =
        s != nullptr ? mixhost::startTransition(*session->module, *s->host) : nullptr;
    if (plugin == nullptr || pixels == nullptr || !copy.same()) {
        stbi_image_free(pixels);
        state.SkipWithError("no plug-in, no noise picture or no faithful filter-up copy");
        return;
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration total[kInitParts] = {};
    Clock::duration deviceInit{};
    const auto timed = [&](InitPart part, auto&& work) {
        const auto start = Clock::now();
        work();
        glFinish();
        const auto elapsed = Clock::now() - start;
        total[part] += elapsed;
        if (part == kDeviceInit)
            deviceInit = elapsed;
    };
    KEMT::Shader shader;
    KEMT::Texture texture;
    HRESULT failed = S_OK;
    bool ok = true;
    for (auto _ : state) {
        timed(kDeviceInit, [&] { failed |= plugin->OnDeviceInit(); });
        s->host->beginFrame();
        glFinish();
        timed(kFirstFrame, [&] { failed |= plugin->OnDraw(kMidMove); });
        timed(kNextFrame, [&] { failed |= plugin->OnDraw(kMidMove); });
        timed(kProgramBuild, [&] {
            shader.init();
            ok = shader.create(psVelmoranOGL) && ok;
        });
        timed(kDecode, [&] { ok = decodes(path) && ok; });
        timed(kDecodeFilterUp, [&] { ok = decodes(copy.path()) && ok; });
        timed(kUpload, [&] {
            texture.init();
            ok = texture.create(pixels, static_cast<unsigned int>(width),
                                static_cast<unsigned int>(height),
                                static_cast<unsigned int>(channels)) &&
                 ok;
        });
        state.SetIterationTime(std::chrono::duration<double>(deviceInit).count());
    }
    stbi_image_free(pixels);
    if (failed != S_OK || !ok)
        state.SkipWithError("a part of the device start failed");
    const double n = static_cast<double>(state.iterations());
    for (int part = kFirstFrame; part < kInitParts; ++part) {
        const double seconds = std::chrono::duration<double>(total[part]).count();
        state.counters[std::string(kInitPartNames[part]) + "_ms"] = n > 0 ? seconds * 1e3 / n : 0;
    }
    state.counters["file_kb"] = fileKilobytes(path);
    state.counters["filter_up_file_kb"] = fileKilobytes(copy.path());
}

// Every figure is the median of several repetitions (scripts/bench.sh also
// interleaves the repetitions of all benchmarks), so that a burst of other
// work on the machine moves one repetition, not the result.
void repeat(benchmark::internal::Benchmark* b, benchmark::TimeUnit unit, double minTime,
            int repetitions) {
    b->Unit(unit)->MinTime(minTime)->Repetitions(repetitions)->ReportAggregatesOnly(true);
}

void registerBenchmarks() {
    using benchmark::kMicrosecond;
    using benchmark::kMillisecond;
    using benchmark::RegisterBenchmark;
    repeat(RegisterBenchmark("draw_cpu", drawCpu)->UseManualTime(), kMicrosecond, 0.2, 9);
    repeat(RegisterBenchmark("toolkit/uniforms", toolkitUniforms)->UseManualTime(), kMicrosecond,
           0.1, 5);

    for (const auto& size :
         {std::make_pair(1280, 720), std::make_pair(1920, 1080), std::make_pair(3840, 2160)}) {
        const std::string name =
            "frame/" + std::to_string(size.first) + "x" + std::to_string(size.second);
        repeat(RegisterBenchmark(name.c_str(), frames, size.first, size.second)->UseManualTime(),
               kMillisecond, 0.3, 5);
    }

    repeat(RegisterBenchmark("init", deviceStart)->UseManualTime(), kMillisecond, 0.5, 3);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

std::string format(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

void addColdContext(const std::string& prefix, const bench::ColdStart& cold) {
    benchmark::AddCustomContext(prefix + "_ok", cold.ok ? "true" : "false");
    benchmark::AddCustomContext(prefix + "_context_ms", format(cold.contextMs));
    benchmark::AddCustomContext(prefix + "_driver_ms", format(cold.driverMs));
    benchmark::AddCustomContext(prefix + "_device_init_ms", format(cold.deviceInitMs));
    benchmark::AddCustomContext(prefix + "_first_frame_ms", format(cold.firstFrameMs));
    benchmark::AddCustomContext(prefix + "_second_frame_ms", format(cold.secondFrameMs));
    benchmark::AddCustomContext(prefix + "_warm_device_init_ms", format(cold.warmDeviceInitMs));
    benchmark::AddCustomContext(prefix + "_warm_first_frame_ms", format(cold.warmFirstFrameMs));
}

// Fresh processes for each first move, whose figures are the medians.
constexpr int kFirstMoveRuns = 5;

struct MoveHost {
    const char* name;
    bool blend;
    bool bgraDecks;
    bool bothDecksAtRest;
};
// A host that blends and one that does not, with RGBA deck pictures; a
// blending host whose deck pictures are BGRA; each showed both decks at rest
// before the move. Apart, a blending host that showed only deck 1: its first
// use of deck 2's picture falls into the move.
const MoveHost kMoveHosts[] = {{"blend", true, false, true},
                               {"noblend", false, false, true},
                               {"blend_bgra", true, true, true},
                               {"blend_deck1", true, false, false}};

// The first crossfader move in fresh processes: with Mesa's shader cache off
// and warm, for each host, with the plug-in and with the reference built
// without the warm-up. A cache is warm once a process has drawn the same
// states; one unmeasured process per host and build warms it.
void addFirstMoveContext(const std::string& bundlePath, const std::string& referencePath) {
    struct Build {
        const char* name;
        const std::string& path;
    };
    const Build builds[] = {{"warmup", bundlePath}, {"nowarmup", referencePath}};
    for (const bool cache : {false, true}) {
        for (const MoveHost& host : kMoveHosts) {
            if (cache)
                for (const Build& build : builds)
                    (void)bench::measureFirstMove(build.path, true, host.blend, host.bgraDecks,
                                                  host.bothDecksAtRest);
            for (const Build& build : builds) {
                std::vector<double> init, first, worst, steady, steadyFirst, steadyWorst;
                bool ok = true;
                for (int run = 0; run < kFirstMoveRuns; ++run) {
                    const bench::FirstMove move = bench::measureFirstMove(
                        build.path, cache, host.blend, host.bgraDecks, host.bothDecksAtRest);
                    ok = ok && move.ok;
                    init.push_back(move.deviceInitMs);
                    first.push_back(move.firstMs);
                    worst.push_back(move.worstNextMs);
                    steady.push_back(move.steadyMs);
                    steadyFirst.push_back(move.steadyFirstMs);
                    steadyWorst.push_back(move.steadyWorstMs);
                }
                const std::string prefix = std::string("move_") + (cache ? "cache_" : "nocache_") +
                                           host.name + "_" + build.name;
                benchmark::AddCustomContext(prefix + "_ok", ok ? "true" : "false");
                benchmark::AddCustomContext(prefix + "_device_init_ms", format(median(init)));
                benchmark::AddCustomContext(prefix + "_first_ms", format(median(first)));
                benchmark::AddCustomContext(prefix + "_worst_next_ms", format(median(worst)));
                benchmark::AddCustomContext(prefix + "_steady_ms", format(median(steady)));
                benchmark::AddCustomContext(prefix + "_steady_first_ms",
                                            format(median(steadyFirst)));
                benchmark::AddCustomContext(prefix + "_steady_worst_ms",
                                            format(median(steadyWorst)));
            }
        }
    }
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
        addColdContext("cold",
                       bench::measureColdStart(bundlePath, bench::ColdOrder::PluginFirst, true));
        addColdContext("cold_driver_first",
                       bench::measureColdStart(bundlePath, bench::ColdOrder::DriverFirst, true));
        addColdContext("cold_no_cache",
                       bench::measureColdStart(bundlePath, bench::ColdOrder::PluginFirst, false));
        addFirstMoveContext(bundlePath, referencePath);
    }

    Session s;
    std::string error;
    s.gl = mixhost::GlContext::create(error);
    if (s.gl == nullptr) {
        std::fprintf(stderr, "velmoran_bench: %s\n", error.c_str());
        return 1;
    }
    s.module = mixhost::PluginModule::open(bundlePath, error);
    if (s.module == nullptr) {
        std::fprintf(stderr, "velmoran_bench: %s\n", error.c_str());
        return 1;
    }
    session = &s;

    const char* threads = std::getenv("LP_NUM_THREADS");
    benchmark::AddCustomContext("gl_renderer", s.gl->renderer());
    benchmark::AddCustomContext("gl_version", s.gl->version());
    benchmark::AddCustomContext("gl_software", s.gl->isSoftware() ? "true" : "false");
    benchmark::AddCustomContext("cpu_model", cpuModel());
    benchmark::AddCustomContext("cores", std::to_string(std::thread::hardware_concurrency()));
    benchmark::AddCustomContext("lp_num_threads", threads != nullptr ? threads : "unset");
    benchmark::AddCustomContext("malloc_counted", bench::countsMalloc() ? "true" : "false");
    benchmark::AddCustomContext("bundle", bundlePath);
    benchmark::AddCustomContext("batch", std::to_string(kBatch));
    benchmark::AddCustomContext("first_move_runs", std::to_string(kFirstMoveRuns));

    registerBenchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Everything that owns OpenGL objects goes while the context is current.
    stages.clear();
    handWipe.reset();
    glDeleteProgram(crossfade.program);
    glDeleteProgram(fade3.program);
    session = nullptr;
    return 0;
}
