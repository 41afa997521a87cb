#include "ColdStart.h"

#include <algorithm>
#include <utility>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <nlohmann/json.hpp>

#include "ChildProcess.h"
#include "TestCards.h"
#include "PluginStart.h"
#include "Support.h"

namespace bench {

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// A child that has not finished by then has hung.
constexpr double kChildSeconds = 120.0;

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// What a driver does on its first use by anyone: build and run a program and
// upload a texture with mipmaps.
void warmDriver(mixhost::Host& host) {
    const GLuint program = buildProgram("void main() { gl_FragColor = gl_Color; }");
    host.beginFrame();
    glUseProgram(program);
    KEMT::drawQuad(0.0f, 0.0f, 4.0f, 4.0f);
    glUseProgram(0);
    const unsigned char texels[4 * 4 * 3] = {};
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 4, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
    glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    glFinish();
    glDeleteTextures(1, &texture);
    glDeleteProgram(program);
}

// The context and the module of a fresh process; false, with the reason on
// standard error, when either cannot be had.
struct Fresh {
    std::unique_ptr<mixhost::GlContext> gl;
    std::unique_ptr<mixhost::PluginModule> module;
    double contextMs = 0;

    bool open(const std::string& bundlePath) {
        std::string error;
        const auto start = Clock::now();
        gl = mixhost::GlContext::create(error);
        contextMs = millisecondsSince(start);
        if (gl != nullptr)
            module = mixhost::PluginModule::open(bundlePath, error);
        if (module == nullptr)
            std::fprintf(stderr, "bench: %s\n", error.c_str());
        return module != nullptr;
    }
};

void setDeckPictures(mixhost::Host& host) {
    host.deck(1).setPicture(mixhost::makeRamp(kWidth, kHeight, 0));
    host.deck(2).setPicture(mixhost::makeRamp(kWidth, kHeight, 255));
}

nlohmann::json runColdStart(const std::string& bundlePath, ColdOrder order) {
    nlohmann::json figures = {{"ok", false}};
    Fresh fresh;
    if (!fresh.open(bundlePath))
        return figures;
    figures["context_ms"] = fresh.contextMs;
    // Deck pictures are uploaded only after OnDeviceInit, so that nothing
    // but the plug-in's own start touches the driver before it.
    mixhost::Host host(kWidth, kHeight);
    mixhost::TransitionPtr plugin = mixhost::startTransition(*fresh.module, host);
    if (plugin == nullptr)
        return figures;
    if (order == ColdOrder::DriverFirst) {
        const auto start = Clock::now();
        warmDriver(host);
        figures["driver_ms"] = millisecondsSince(start);
    }

    auto start = Clock::now();
    const HRESULT init = plugin->OnDeviceInit();
    glFinish();
    figures["device_init_ms"] = millisecondsSince(start);

    setDeckPictures(host);
    host.beginFrame();
    glFinish();
    start = Clock::now();
    const HRESULT first = plugin->OnDraw(kMidMove);
    glFinish();
    figures["first_frame_ms"] = millisecondsSince(start);
    start = Clock::now();
    const HRESULT second = plugin->OnDraw(kMidMove);
    glFinish();
    figures["second_frame_ms"] = millisecondsSince(start);
    HRESULT warm = S_OK;
    std::vector<double> inits;
    std::vector<double> frames;
    for (int i = 0; i < kWarmRepeats; ++i) {
        start = Clock::now();
        warm |= plugin->OnDeviceInit();
        glFinish();
        inits.push_back(millisecondsSince(start));
        host.beginFrame();
        glFinish();
        start = Clock::now();
        warm |= plugin->OnDraw(kMidMove);
        glFinish();
        frames.push_back(millisecondsSince(start));
    }
    figures["warm_device_init_ms"] = median(inits);
    figures["warm_first_frame_ms"] = median(frames);
    figures["ok"] = init == S_OK && first == S_OK && second == S_OK && warm == S_OK;
    return figures;
}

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

nlohmann::json runFirstMove(const std::string& bundlePath, bool blend, bool bgraDecks,
                            bool bothDecksAtRest) {
    nlohmann::json figures = {{"ok", false}};
    Fresh fresh;
    if (!fresh.open(bundlePath))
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

    setDeckPictures(host);
    if (bgraDecks)
        uploadAsBgra(host);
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

// Runs `work` in a fresh child process (with Mesa's shader cache off unless
// `shaderCache`) and gives back the figures it sent; "ok" is false when the
// child did not finish.
nlohmann::json inChild(bool shaderCache, const std::function<nlohmann::json()>& work) {
    const mixhost::ChildResult result = mixhost::runInChild(
        [&] {
            if (!shaderCache)
                setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
            return work().dump();
        },
        kChildSeconds);
    if (!result.finished()) {
        std::fprintf(stderr, "bench: a fresh process did not finish: %s\n", result.reason.c_str());
        return nlohmann::json{{"ok", false}};
    }
    nlohmann::json figures = nlohmann::json::parse(result.output, nullptr, false);
    if (figures.is_discarded() || !figures.is_object())
        return nlohmann::json{{"ok", false}};
    if (!figures.value("ok", false))
        std::fprintf(stderr, "bench: the device start or a frame failed in a fresh process\n");
    return figures;
}

} // namespace

ColdStart measureColdStart(const std::string& bundlePath, ColdOrder order, bool shaderCache) {
    const nlohmann::json f = inChild(shaderCache, [&] { return runColdStart(bundlePath, order); });
    ColdStart figures;
    figures.ok = f.value("ok", false);
    figures.contextMs = f.value("context_ms", 0.0);
    figures.driverMs = f.value("driver_ms", 0.0);
    figures.deviceInitMs = f.value("device_init_ms", 0.0);
    figures.firstFrameMs = f.value("first_frame_ms", 0.0);
    figures.secondFrameMs = f.value("second_frame_ms", 0.0);
    figures.warmDeviceInitMs = f.value("warm_device_init_ms", 0.0);
    figures.warmFirstFrameMs = f.value("warm_first_frame_ms", 0.0);
    return figures;
}

FirstMove measureFirstMove(const std::string& bundlePath, bool shaderCache, bool blend,
                           bool bgraDecks, bool bothDecksAtRest) {
    const nlohmann::json f = inChild(
        shaderCache, [&] { return runFirstMove(bundlePath, blend, bgraDecks, bothDecksAtRest); });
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

} // namespace bench
