#include "ColdStart.h"

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Support.h"
#include "core/PluginStart.h"

namespace bench {

namespace {

constexpr int kWidth = kFreshWidth;
constexpr int kHeight = kFreshHeight;

using Clock = std::chrono::steady_clock;

enum class ColdOrder {
    PluginFirst, // OnDeviceInit is the first OpenGL work after the context
    DriverFirst, // a trivial program, quad and mipmapped texture come first
};

struct ColdStart {
    bool ok = false;
    double contextMs = 0;     // GlContext::create: EGL and the driver loaded
    double driverMs = 0;      // DriverFirst: the trivial program, quad and texture
    double deviceInitMs = 0;  // OnDeviceInit + glFinish
    double firstFrameMs = 0;  // then OnDraw mid-move + glFinish, 1920x1080
    double secondFrameMs = 0; // the frame after it, for comparison
    // Then, in the same process: the median of kWarmRepeats further
    // OnDeviceInit + glFinish calls, and of the first frame after each.
    double warmDeviceInitMs = 0;
    double warmFirstFrameMs = 0;
};

constexpr int kWarmRepeats = 9;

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

nlohmann::json runColdStart(const std::string& bundlePath, ColdOrder order) {
    nlohmann::json figures = {{"ok", false}};
    LoadedPlugin fresh;
    if (!fresh.open(bundlePath, "bench"))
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

    setDeckPictures(host, kWidth, kHeight);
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

// `shaderCache` false switches Mesa's on-disk shader cache off in the child
// (MESA_SHADER_CACHE_DISABLE), as on a machine where nothing was ever built.
ColdStart measureColdStart(const std::string& bundlePath, ColdOrder order, bool shaderCache) {
    const nlohmann::json f =
        inFreshProcess(shaderCache, [&] { return runColdStart(bundlePath, order); });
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

void addColdContext(const std::string& prefix, const ColdStart& cold) {
    benchmark::AddCustomContext(prefix + "_ok", cold.ok ? "true" : "false");
    addContextFigure(prefix + "_context_ms", cold.contextMs);
    addContextFigure(prefix + "_driver_ms", cold.driverMs);
    addContextFigure(prefix + "_device_init_ms", cold.deviceInitMs);
    addContextFigure(prefix + "_first_frame_ms", cold.firstFrameMs);
    addContextFigure(prefix + "_second_frame_ms", cold.secondFrameMs);
    addContextFigure(prefix + "_warm_device_init_ms", cold.warmDeviceInitMs);
    addContextFigure(prefix + "_warm_first_frame_ms", cold.warmFirstFrameMs);
}

} // namespace

void addColdStartContext(const std::string& bundlePath) {
    addColdContext("cold", measureColdStart(bundlePath, ColdOrder::PluginFirst, true));
    addColdContext("cold_driver_first", measureColdStart(bundlePath, ColdOrder::DriverFirst, true));
    addColdContext("cold_no_cache", measureColdStart(bundlePath, ColdOrder::PluginFirst, false));
}

} // namespace bench
