#include "DeviceStart.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include "KEMT_Shader.h"
#include "KEMT_Texture.h"
#include "Support.h"
#include "Velmoran_PS_OGL.h"

namespace bench {

namespace {

std::string noisePath() {
    std::string path;
    if (!KEMT::copyResourcePath(suitePlugin().module->bundle(), kNoiseResource, path))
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
        s != nullptr ? mixhost::startTransition(*suitePlugin().module, *s->host) : nullptr;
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
} // namespace

void registerDeviceStart() {
    repeat(benchmark::RegisterBenchmark("init", deviceStart)->UseManualTime(),
           benchmark::kMillisecond, 0.5, 3);
}

} // namespace bench
