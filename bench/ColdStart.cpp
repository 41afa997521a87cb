#include "ColdStart.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Support.h"

namespace bench {

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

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
    glBegin(GL_QUADS);
    glVertex2f(0.0f, 0.0f);
    glVertex2f(4.0f, 0.0f);
    glVertex2f(4.0f, 4.0f);
    glVertex2f(0.0f, 4.0f);
    glEnd();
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

ColdStart runColdStart(const std::string& bundlePath, ColdOrder order) {
    ColdStart figures;
    std::string error;
    auto start = Clock::now();
    auto gl = mixhost::GlContext::create(error);
    figures.contextMs = millisecondsSince(start);
    if (gl == nullptr) {
        std::fprintf(stderr, "bench: %s\n", error.c_str());
        return figures;
    }
    auto module = mixhost::PluginModule::open(bundlePath, error);
    if (module == nullptr) {
        std::fprintf(stderr, "bench: %s\n", error.c_str());
        return figures;
    }
    {
        // Deck pictures are uploaded only after OnDeviceInit, so that nothing
        // but the plug-in's own start touches the driver before it.
        mixhost::Host host(kWidth, kHeight);
        PluginPtr plugin = makePlugin(*module, host);
        if (plugin == nullptr)
            return figures;
        if (order == ColdOrder::DriverFirst) {
            start = Clock::now();
            warmDriver(host);
            figures.driverMs = millisecondsSince(start);
        }

        start = Clock::now();
        const HRESULT init = plugin->OnDeviceInit();
        glFinish();
        figures.deviceInitMs = millisecondsSince(start);

        host.deck(1).setPicture(rampPicture(kWidth, kHeight, 0));
        host.deck(2).setPicture(rampPicture(kWidth, kHeight, 255));
        host.beginFrame();
        glFinish();
        start = Clock::now();
        const HRESULT first = plugin->OnDraw(kMidMove);
        glFinish();
        figures.firstFrameMs = millisecondsSince(start);
        start = Clock::now();
        const HRESULT second = plugin->OnDraw(kMidMove);
        glFinish();
        figures.secondFrameMs = millisecondsSince(start);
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
        figures.warmDeviceInitMs = median(inits);
        figures.warmFirstFrameMs = median(frames);
        figures.ok = init == S_OK && first == S_OK && second == S_OK && warm == S_OK;
        if (!figures.ok)
            std::fprintf(stderr, "bench: device start failed in a fresh process\n");
    }
    return figures;
}

} // namespace

ColdStart measureColdStart(const std::string& bundlePath, ColdOrder order, bool shaderCache) {
    ColdStart figures;
    int channel[2];
    if (pipe(channel) != 0)
        return figures;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        close(channel[0]);
        close(channel[1]);
        return figures;
    }
    if (child == 0) {
        close(channel[0]);
        if (!shaderCache)
            setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        const ColdStart measured = runColdStart(bundlePath, order);
        const bool written =
            write(channel[1], &measured, sizeof measured) == static_cast<ssize_t>(sizeof measured);
        close(channel[1]);
        std::fflush(nullptr);
        // No destructors of the parent's objects, no atexit handlers.
        _exit(written ? 0 : 1);
    }
    close(channel[1]);
    ColdStart received;
    if (read(channel[0], &received, sizeof received) == static_cast<ssize_t>(sizeof received))
        figures = received;
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        figures.ok = false;
    return figures;
}

} // namespace bench
