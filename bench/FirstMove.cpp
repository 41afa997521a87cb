#include "FirstMove.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "core/Image.h"
#include "Support.h"
#include "picture/TestCards.h"
#include "core/PluginStart.h"

namespace bench {

namespace {

constexpr int kWidth = kFreshWidth;
constexpr int kHeight = kFreshHeight;

using Clock = std::chrono::steady_clock;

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

struct MoveHost {
    const char* name;
    bool blend;
    bool bgraDecks;
    bool bothDecksAtRest;
    GLint wrap;
    GLint filter;
};
// A host that blends and one that does not, with RGBA deck pictures; a
// blending host whose deck pictures are BGRA; each showed both decks at rest
// before the move, its deck textures clamped to the edge and filtered
// linearly. The same two with OpenGL's default GL_REPEAT wrap (a host that
// sets only the filters), and with nearest filtering. Apart, a blending
// host that showed only deck 1: its first use of deck 2's picture falls
// into the move.
const MoveHost kMoveHosts[] = {
    {"blend", true, false, true, GL_CLAMP_TO_EDGE, GL_LINEAR},
    {"noblend", false, false, true, GL_CLAMP_TO_EDGE, GL_LINEAR},
    {"blend_bgra", true, true, true, GL_CLAMP_TO_EDGE, GL_LINEAR},
    {"blend_repeat", true, false, true, GL_REPEAT, GL_LINEAR},
    {"noblend_repeat", false, false, true, GL_REPEAT, GL_LINEAR},
    {"blend_nearest", true, false, true, GL_CLAMP_TO_EDGE, GL_NEAREST},
    {"noblend_repeat_nearest", false, false, true, GL_REPEAT, GL_NEAREST},
    {"blend_deck1", true, false, false, GL_CLAMP_TO_EDGE, GL_LINEAR}};

// The deck pictures again, their bytes handed over as BGRA: the same picture
// in the driver's other usual layout.
void uploadAsBgra(mixhost::Host& host) {
    for (int deck = 1; deck <= 2; ++deck) {
        mixhost::Image picture = mixhost::makeRamp(kWidth, kHeight, deck == 1 ? 0 : 255);
        for (size_t i = 0; i + 3 < picture.rgba.size(); i += 4)
            std::swap(picture.rgba[i], picture.rgba[i + 2]);
        glBindTexture(GL_TEXTURE_2D, host.deck(deck).texture());
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                     picture.rgba.data());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

// How the host samples its deck textures: its own parameters, set by the
// host as a host that sets only the filters (the wrap stays GL_REPEAT) or
// one that asks for nearest texels does.
void setDeckSampling(mixhost::Host& host, GLint wrap, GLint filter) {
    for (int deck = 1; deck <= 2; ++deck) {
        glBindTexture(GL_TEXTURE_2D, host.deck(deck).texture());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

nlohmann::json runFirstMove(const std::string& bundlePath, const MoveHost& move) {
    const bool blend = move.blend;
    const bool bgraDecks = move.bgraDecks;
    const bool bothDecksAtRest = move.bothDecksAtRest;
    nlohmann::json figures = {{"ok", false}};
    LoadedPlugin fresh;
    if (!fresh.open(bundlePath, "bench"))
        return figures;
    mixhost::Host host(kWidth, kHeight);
    host.blend = blend;
    mixhost::TransitionPtr plugin = mixhost::startTransition(*fresh.module, host);
    if (plugin == nullptr)
        return figures;
    host.beginFrame();
    auto start = Clock::now();
    HRESULT failed = plugin->OnDeviceInit();
    glFinish();
    figures["device_init_ms"] = millisecondsSince(start);

    setDeckPictures(host, kWidth, kHeight);
    if (bgraDecks)
        uploadAsBgra(host);
    setDeckSampling(host, move.wrap, move.filter);
    // At rest the host draws the deck at that end itself, for two thirds of a
    // second at 60 Hz as a host that plays before the DJ moves: deck 2, then
    // deck 1 so that the move starts from deck 1 (only deck 1 unless
    // `bothDecksAtRest`). On llvmpipe the first full frames of a fresh
    // process cost more whoever draws them, warm shader cache or not; that is
    // the machine's start, paid here by the host's own draws as a playing host
    // pays it.
    constexpr int kRestFrames = 40;
    for (int i = 0; i < kRestFrames; ++i) {
        const bool deck2 = bothDecksAtRest && i < kRestFrames / 2;
        failed |= host.drawFrame(plugin.get(), deck2 ? 1.0f : 0.0f);
        glFinish();
    }
    // The start of a move over 60 frames, the way a crossfader goes. Then,
    // for the steady figures, the same frames again (the crossfader turned
    // back: the same move, the same work per pixel), measured the same way.
    constexpr int kMoveFrames = 60;
    const auto frame = [&](int index) {
        host.beginFrame();
        glFinish();
        const auto begin = Clock::now();
        failed |= plugin->OnDraw(static_cast<float>(index) / kMoveFrames);
        glFinish();
        return millisecondsSince(begin);
    };
    // The move's first frame and the worst of the kNextFrames after it.
    const auto playStart = [&](double& first, double& worst) {
        first = frame(1);
        worst = 0.0;
        for (int i = 2; i <= 1 + kNextFrames; ++i)
            worst = std::max(worst, frame(i));
    };
    double first = 0.0;
    double worst = 0.0;
    playStart(first, worst);
    figures["first_ms"] = first;
    figures["worst_next_ms"] = worst;
    std::vector<double> steady;
    for (int i = 0; i < kSteadyFrames; ++i)
        steady.push_back(frame(1));
    figures["steady_ms"] = median(steady);
    std::vector<double> replayFirst;
    std::vector<double> replayWorst;
    for (int i = 0; i < kSteadyReplays; ++i) {
        playStart(first, worst);
        replayFirst.push_back(first);
        replayWorst.push_back(worst);
    }
    figures["steady_first_ms"] = median(replayFirst);
    figures["steady_worst_ms"] = median(replayWorst);
    figures["ok"] = failed == S_OK;
    return figures;
}

// `blend`: the host draws its frames with alpha blending on (and has it on
// when it calls OnDeviceInit), else with blending off. `bgraDecks`: the
// host's deck pictures are uploaded as BGRA (as many video hosts do) instead
// of RGBA. `bothDecksAtRest` false: the host shows only deck 1 before the
// move, so the move's frames are the first to sample deck 2's picture.
// `wrap` and `filter`: the host's sampling of its deck textures.
FirstMove measureFirstMove(const std::string& bundlePath, bool shaderCache, const MoveHost& host) {
    const nlohmann::json f =
        inFreshProcess(shaderCache, [&] { return runFirstMove(bundlePath, host); });
    FirstMove figures;
    figures.ok = f.value("ok", false);
    figures.deviceInitMs = f.value("device_init_ms", 0.0);
    figures.firstMs = f.value("first_ms", 0.0);
    figures.worstNextMs = f.value("worst_next_ms", 0.0);
    figures.steadyMs = f.value("steady_ms", 0.0);
    figures.steadyFirstMs = f.value("steady_first_ms", 0.0);
    figures.steadyWorstMs = f.value("steady_worst_ms", 0.0);
    return figures;
}

} // namespace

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
                    (void)measureFirstMove(build.path, true, host);
            for (const Build& build : builds) {
                std::vector<double> init, first, worst, steady, steadyFirst, steadyWorst;
                bool ok = true;
                for (int run = 0; run < kFirstMoveRuns; ++run) {
                    const FirstMove move = measureFirstMove(build.path, cache, host);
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
                addContextFigure(prefix + "_device_init_ms", median(init));
                addContextFigure(prefix + "_first_ms", median(first));
                addContextFigure(prefix + "_worst_next_ms", median(worst));
                addContextFigure(prefix + "_steady_ms", median(steady));
                addContextFigure(prefix + "_steady_first_ms", median(steadyFirst));
                addContextFigure(prefix + "_steady_worst_ms", median(steadyWorst));
            }
        }
    }
}

} // namespace bench
