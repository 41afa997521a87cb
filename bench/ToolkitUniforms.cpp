/*
 * Measures what setting uniforms and textures by name costs over using stored locations. Each
 * iteration times a run of by-name calls on a program compiled here, then the same values set with
 * plain OpenGL calls on the hand-written wipe's program. The textures come from the shared stage
 * and wipe, so both must exist before the loop starts. Both times are summed over the run and
 * divided by the number of simulated frames at the end.
 */
#include "ToolkitUniforms.h"

#include <chrono>
#include <string>
#include <vector>

#include "Floors.h"
#include "KEMT_Shader.h"
#include "Support.h"
#include "Velmoran_PS_OGL.h"

namespace bench {

namespace {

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
    // Done once before the loop, so that handing over the names weighs on neither side's time.
    shader.initConstants(names);
    const GLuint noise = wipe->noise.textureId;
    const GLuint from = s->host->deck(1).texture();
    const GLuint to = s->host->deck(2).texture();
    const HandWipe& w = *wipe;
    // One pass of seven calls is too short to time alone, so each clock reading spans 256
    // simulated frames, or 1792 by-name calls.
    constexpr int kCalls = 256;
    using Clock = std::chrono::steady_clock;
    Clock::duration byNameTime{};
    Clock::duration cachedTime{};
    for (auto _ : state) {
        // Activated before the clock starts, as glUseProgram is for the other side, so that
        // switching programs is not part of either figure.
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
            // A sampler uniform takes the number of a texture unit, so 0 here has to match
            // GL_TEXTURE0 below. glActiveTexture must come before glBindTexture, which binds to
            // whichever unit is active.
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
        // Only the by-name time counts towards the minimum time, so a repetition lasts longer on
        // the wall clock than the figure passed to repeat.
        state.SetIterationTime(std::chrono::duration<double>(byName).count());
    }
    // Ten iterations make 2560 frames. With 2,560,000 ns by name and 1,024,000 ns cached, the
    // counters show 400 ns cached and 600 ns of lookup per frame.
    const double frames = static_cast<double>(state.iterations()) * kCalls;
    const double byNameNs = std::chrono::duration<double, std::nano>(byNameTime).count();
    const double cachedNs = std::chrono::duration<double, std::nano>(cachedTime).count();
    state.counters["frames_per_iteration"] = kCalls;
    state.counters["cached_ns_per_frame"] = frames > 0 ? cachedNs / frames : 0.0;
    state.counters["lookup_ns_per_frame"] = frames > 0 ? (byNameNs - cachedNs) / frames : 0.0;
}

} // namespace

void registerToolkitUniforms() {
    repeat(benchmark::RegisterBenchmark("toolkit/uniforms", toolkitUniforms)->UseManualTime(),
           benchmark::kMicrosecond, 0.1, 5);
}

} // namespace bench
