// The Windows DLL as a Windows host gets it: the file itself (one export, no
// MinGW runtime among its imports), and the two test hosts run under Wine
// from a folder whose name has spaces and non-ASCII letters. Each host's
// frames are compared pixel for pixel with the Linux build's frames of the
// same scene (scene.c), at the same positions and with the same noise row.
#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

#include <CoreFoundation/CoreFoundation.h>

#include "GlTest.h"
#include "PeFile.h"
#include "RandControl.h"
#include "TempDir.h"
#include "WineRun.h"
#include "mixPlugin8.h"
#include "scene.h"

namespace fs = std::filesystem;

namespace {

const std::string kWindowsBuild = VELMORAN_WINDOWS_BUILD_DIR;
const std::string kDll = kWindowsBuild + "/Velmoran.dll";

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// --- the file ----------------------------------------------------------------

TEST(DllFileTest, ExportsTheFactoryAloneAndImportsOnlyWindowsOwnDlls) {
    petest::PeFile file;
    std::string error;
    ASSERT_TRUE(petest::readPeFile(kDll, file, error))
        << error << " (run scripts/build-windows.sh)";
    EXPECT_EQ(file.machine, 0x8664) << "x86-64";
    EXPECT_NE(file.characteristics & 0x2000, 0) << "a DLL";
    EXPECT_EQ(file.exports, std::vector<std::string>{"DllGetClassObject"});
    EXPECT_TRUE(file.hasResources) << "the noise picture travels as a resource";
    // Windows' own DLLs only: no libstdc++, libgcc or winpthread beside it.
    std::vector<std::string> imports;
    for (const std::string& name : file.imports)
        imports.push_back(lower(name));
    std::sort(imports.begin(), imports.end());
    EXPECT_EQ(imports, (std::vector<std::string>{"kernel32.dll", "msvcrt.dll", "opengl32.dll"}));
}

// --- running a host under Wine ------------------------------------------------

using winetest::Run;
using winetest::runWine;
using winetest::windowsPath;

// The rand() value each step's noise row came from, as a host wrote them.
struct Manifest {
    long randMax = 0;
    std::vector<long> rands; // per step
};

bool readManifest(const std::string& path, Manifest& manifest) {
    std::ifstream in(path);
    std::string word;
    if (!(in >> word >> manifest.randMax) || word != "rand_max")
        return false;
    int step = 0;
    long value = 0;
    while (in >> step >> value) {
        if (step != static_cast<int>(manifest.rands.size()))
            return false;
        manifest.rands.push_back(value);
    }
    return static_cast<int>(manifest.rands.size()) == scene_step_count;
}

std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// --- the Linux build's frames -------------------------------------------------

class Callbacks final : public IMixHostCallbacks8 {
public:
    HRESULT GetHostVersion(int* version) override {
        *version = 8;
        return S_OK;
    }
    HRESULT GetOutputSize(int* width, int* height) override {
        *width = SCENE_WIDTH;
        *height = SCENE_HEIGHT;
        return S_OK;
    }
    HRESULT RequestRedraw() override { return S_OK; }
    HRESULT RegisterParameter(int* value, int, int, const char*, const char*, float) override {
        reverse = value;
        return S_OK;
    }
    int* reverse = nullptr;
};

SceneProc eglLookup(const char* name) {
    return reinterpret_cast<SceneProc>(eglGetProcAddress(name));
}

// Plays the scene with the Linux module on the test process's context. At
// each rest rand() gives the value that takes the same share of this
// generator's range as the Windows host's value took of msvcrt's, so the
// seed, and the noise row, are the same float on both sides.
bool renderLinuxFrames(const Manifest& manifest, std::vector<std::vector<unsigned char>>& frames,
                       std::string& error) {
    if (gltest::sharedContext(error) == nullptr)
        return false;
    void* library = dlopen(VELMORAN_LINUX_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        error = dlerror();
        return false;
    }
    const auto factory =
        reinterpret_cast<TMixDllGetClassObject>(dlsym(library, "DllGetClassObject"));
    void* object = nullptr;
    if (factory == nullptr ||
        factory(&CLSID_MixPlugin8, &IID_IMixPluginVideoTransition8, &object) != S_OK) {
        error = "no object from the Linux module";
        dlclose(library);
        return false;
    }
    auto* plugin = static_cast<IMixPluginVideoTransition8*>(object);
    const std::string bundleDir =
        fs::path(VELMORAN_LINUX_MODULE).parent_path().parent_path().parent_path();
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(
        nullptr, reinterpret_cast<const UInt8*>(bundleDir.c_str()),
        static_cast<CFIndex>(bundleDir.size()), true);
    CFBundleRef bundle = url != nullptr ? CFBundleCreate(nullptr, url) : nullptr;
    if (url != nullptr)
        CFRelease(url);
    Callbacks callbacks;
    plugin->moduleHandle = bundle;
    plugin->HostCallbacks = &callbacks;
    plugin->GetDeckVertices = [](int deck) {
        return reinterpret_cast<TVertex*>(scene_deck_vertices(deck));
    };
    plugin->RenderDeck = [](int deck, TVertex* v) {
        return scene_render_deck(deck, reinterpret_cast<SceneVertex*>(v));
    };
    plugin->GetDeckTexture = [](int reserved, int deck, unsigned int* name) {
        return scene_deck_texture(reserved, deck, name);
    };

    const char* missing = scene_start(eglLookup);
    bool ok = missing == nullptr && plugin->OnLoad() == S_OK && plugin->OnDeviceInit() == S_OK &&
              callbacks.reverse != nullptr;
    if (!ok)
        error =
            missing != nullptr ? std::string("no ") + missing : "the Linux module did not start";
    // Linux's rand() spans 0 .. 2^31 - 1.
    const long scale = 2147483648L / (manifest.randMax + 1);
    for (int i = 0; ok && i < scene_step_count; ++i) {
        *callbacks.reverse = scene_steps[i].reverse;
        randcontrol::force(static_cast<int>(manifest.rands[i] * scale));
        scene_begin_frame();
        ok = plugin->OnDraw(scene_steps[i].position) == S_OK;
        std::vector<unsigned char> frame(SCENE_FRAME_BYTES);
        scene_read(frame.data());
        frames.push_back(std::move(frame));
    }
    randcontrol::passThrough();
    (void)plugin->Release();
    scene_stop();
    if (bundle != nullptr)
        CFRelease(bundle);
    dlclose(library);
    return ok;
}

// "0 of 230400 pixels differ", or where the first difference is.
::testing::AssertionResult sameFrame(const std::vector<unsigned char>& windows,
                                     const std::vector<unsigned char>& linux_) {
    if (windows.size() != linux_.size())
        return ::testing::AssertionFailure()
               << "the Windows frame has " << windows.size() << " bytes, not " << linux_.size();
    long differing = 0;
    long first = -1;
    for (size_t p = 0; p < windows.size(); p += 4)
        if (std::memcmp(&windows[p], &linux_[p], 4) != 0) {
            if (first < 0)
                first = static_cast<long>(p / 4);
            ++differing;
        }
    if (differing == 0)
        return ::testing::AssertionSuccess();
    const size_t at = static_cast<size_t>(first) * 4;
    return ::testing::AssertionFailure()
           << differing << " of " << windows.size() / 4 << " pixels differ; the first at ("
           << first % SCENE_WIDTH << ", " << first / SCENE_WIDTH << " from the bottom): Windows "
           << int(windows[at]) << "," << int(windows[at + 1]) << "," << int(windows[at + 2]) << ","
           << int(windows[at + 3]) << " Linux " << int(linux_[at]) << "," << int(linux_[at + 1])
           << "," << int(linux_[at + 2]) << "," << int(linux_[at + 3]);
}

// Runs a test host on a copy of the DLL alone in a folder of its own, then
// compares its frames with the Linux build's.
void runHostAndCompare(const std::string& host) {
    gltest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string folder = dir.makeFolder("Plug-ins vidéo Ünïcødé Ω");
    const std::string frames = dir.makeFolder("frames");
    std::error_code copyError;
    fs::copy_file(kDll, folder + "/Velmoran.dll", copyError);
    ASSERT_FALSE(copyError) << copyError.message() << " (run scripts/build-windows.sh)";

    const Run run = runWine({kWindowsBuild + "/test-hosts/" + host,
                             windowsPath(folder + "/Velmoran.dll"), windowsPath(frames)},
                            dir.path() + "/output.txt");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(" passed, 0 failed"), std::string::npos) << run.output;

    Manifest manifest;
    ASSERT_TRUE(readManifest(frames + "/frames.txt", manifest)) << run.output;
    EXPECT_EQ(manifest.randMax, 32767);
    std::vector<std::vector<unsigned char>> linuxFrames;
    std::string error;
    ASSERT_TRUE(renderLinuxFrames(manifest, linuxFrames, error)) << error;
    // Frames in the middle of a move show more than the deck at either end,
    // so matching them says something.
    for (int i = 0; i < scene_step_count; ++i) {
        if (scene_steps[i].srandSeed == 0) {
            EXPECT_TRUE(linuxFrames[static_cast<size_t>(i)] != linuxFrames[0] &&
                        linuxFrames[static_cast<size_t>(i)] != linuxFrames[5])
                << "step " << i << " shows a deck unchanged";
        }
    }
    for (int i = 0; i < scene_step_count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%02d.rgba", i);
        SCOPED_TRACE(::testing::Message()
                     << "step " << i << ": position " << scene_steps[i].position << ", reverse "
                     << scene_steps[i].reverse << ", rand() " << manifest.rands[i]);
        EXPECT_TRUE(sameFrame(readFile(frames + name), linuxFrames[static_cast<size_t>(i)]));
    }
}

TEST(WineHostTest, CHostInMsvcSlotOrderPassesAndDrawsTheLinuxFrames) {
    runHostAndCompare("c_host.exe");
}

TEST(WineHostTest, MsvcAbiHostPassesAndDrawsTheLinuxFrames) {
    runHostAndCompare("msvc_host.exe");
}

// A host that draws on another thread than the one that made the object,
// run twice: each session's drawing thread starts from the clock, so two
// sessions in different seconds take different noise rows and their frames
// in the middle of the move differ. (Unseeded, that thread's generator
// starts every session from seed 1.)
TEST(WineHostTest, DrawingThreadStartsADifferentMoveEachSecond) {
    gltest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    std::error_code copyError;
    fs::copy_file(kDll, dir.path() + "/Velmoran.dll", copyError);
    ASSERT_FALSE(copyError) << copyError.message() << " (run scripts/build-windows.sh)";

    std::vector<unsigned char> frames[2];
    std::string outputs[2];
    std::time_t ended = 0;
    for (int session = 0; session < 2; ++session) {
        // The second session starts in a later second than the first ended:
        // at the start of the next one.
        while (session > 0 && std::time(nullptr) <= ended)
            std::this_thread::sleep_until(std::chrono::system_clock::from_time_t(ended + 1));
        const std::string frame = dir.path() + "/frame_" + std::to_string(session) + ".rgba";
        const auto run = runWine({kWindowsBuild + "/test-hosts/thread_host.exe",
                                  windowsPath(dir.path() + "/Velmoran.dll"), windowsPath(frame)},
                                 dir.path() + "/output.txt");
        ended = std::time(nullptr);
        outputs[session] = run.output;
        ASSERT_EQ(run.status, 0) << run.output;
        ASSERT_NE(run.output.find(" passed, 0 failed"), std::string::npos) << run.output;
        frames[session] = readFile(frame);
        ASSERT_EQ(frames[session].size(), static_cast<size_t>(SCENE_FRAME_BYTES));
    }
    EXPECT_NE(frames[0], frames[1]) << "the same move in both sessions:\n"
                                    << outputs[0] << outputs[1];
}

} // namespace
