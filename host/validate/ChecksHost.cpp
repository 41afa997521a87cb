// The checks of what a plug-in brings to the host's process beyond its
// pictures: its bundle as a host reads it, the process state it must leave
// alone, and the time its OnDeviceInit takes from the host's frames.
#if defined(_WIN32)
#include "base/LeanWindows.h"
#else
#include <time.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>

#include "core/BundleInfo.h"
#include "core/ModuleFile.h"
#include "validate/CheckHarness.h"

namespace mixhost {

namespace {

// --- the bundle ------------------------------------------------------------

#if defined(_WIN32)

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What Windows shows of a plug-in DLL: the version resource's names and
// versions, in the file's properties and in a host's list of plug-ins.
// Windows loads a DLL without one, so each gap is a warning.
void checkBundle(CheckContext& c) {
    const std::string module = PluginModule::findModule(c.options.bundle);
    std::map<std::string, std::string> keys;
    if (!readVersionStrings(module, keys)) {
        c.warn("the DLL has no version resource: Windows shows no name or version for it");
        return;
    }
    const std::string original = keys["OriginalFilename"];
    if (original.empty())
        c.warn("the version resource has no OriginalFilename");
    else if (_stricmp(original.c_str(), baseName(module).c_str()) != 0)
        c.warn("OriginalFilename is \"" + original + "\" but the DLL is \"" + baseName(module) +
               "\"");
    for (const char* key : {"ProductName", "FileVersion", "ProductVersion"})
        if (keys[key].empty())
            c.warn(std::string("the version resource has no ") + key +
                   " (Windows shows none for the plug-in)");
    c.details = nlohmann::ordered_json::object();
    for (const auto& entry : keys)
        c.details[entry.first] = entry.second;
    c.summary("the version resource names \"" + original + "\", product \"" + keys["ProductName"] +
              "\", version " + keys["ProductVersion"] + " (" + keys["FileVersion"] + ")");
}
#else

std::string baseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What a host reads of Contents/Info.plist before it loads the module: a
// macOS host finds the module by CFBundleExecutable and refuses a bundle
// without it; the other keys name and version the plug-in.
void checkBundle(CheckContext& c) {
    const std::string bundle = c.options.bundle;
    const std::string path = bundle + "/Contents/Info.plist";
    const std::string module = PluginModule::findModule(bundle);
    if (access(path.c_str(), R_OK) != 0) {
        c.fail("Contents/Info.plist cannot be read (" + std::string(std::strerror(errno)) +
               "): a macOS host finds the module through its CFBundleExecutable");
        return;
    }
    std::map<std::string, std::string> keys;
    std::string error;
    if (!readPropertyList(path, keys, error)) {
        c.fail(error);
        return;
    }
    const std::string executable = keys["CFBundleExecutable"];
    if (executable.empty())
        c.fail("Contents/Info.plist has no CFBundleExecutable: a macOS host cannot find the "
               "module");
    else if (!module.empty() && executable != baseName(module))
        c.fail("CFBundleExecutable is \"" + executable + "\" but the module is \"" +
               baseName(module) + "\"");
    if (keys["CFBundleIdentifier"].empty())
        c.fail("Contents/Info.plist has no CFBundleIdentifier: a host cannot tell the plug-in "
               "from another");
    const std::string type = keys["CFBundlePackageType"];
    if (type.empty())
        c.warn("Contents/Info.plist has no CFBundlePackageType (a macOS host expects BNDL)");
    else if (type != "BNDL")
        c.warn("CFBundlePackageType is \"" + type + "\" where a macOS host expects \"BNDL\"");
    for (const char* key : {"CFBundleVersion", "CFBundleShortVersionString"})
        if (keys[key].empty())
            c.warn(std::string("Contents/Info.plist has no ") + key +
                   " (a macOS host shows no version)");
    c.details = {{"CFBundleExecutable", executable},
                 {"CFBundleIdentifier", keys["CFBundleIdentifier"]},
                 {"CFBundlePackageType", type},
                 {"CFBundleVersion", keys["CFBundleVersion"]},
                 {"CFBundleShortVersionString", keys["CFBundleShortVersionString"]}};
    c.summary("Contents/Info.plist names the module \"" + executable + "\", identifier \"" +
              keys["CFBundleIdentifier"] + "\", package type " + type + ", version " +
              keys["CFBundleShortVersionString"] + " (" + keys["CFBundleVersion"] + ")");
}

#endif

// --- the process -----------------------------------------------------------

void checkProcessState(CheckContext& c) {
    Harness h(c);
    h.watchProcess = true;
    TransitionPtr plugin = h.openAndStart(32, 32);
    if (plugin == nullptr)
        return;
    (void)h.init(plugin.get());
    for (float position : {0.0f, 0.5f, 1.0f, 0.5f, 0.0f})
        (void)h.drawChecked(plugin.get(), position);
    (void)h.close(plugin.get());
    (void)h.init(plugin.get());
    (void)h.release(plugin);
#if defined(_WIN32)
    c.summary("the factory, OnLoad, OnDeviceInit, OnDraw, OnDeviceClose and Release leave the "
              "working folder, the locale, the file mode mask and SIGINT and SIGTERM as the host "
              "had them");
#else
    c.summary("the factory, OnLoad, OnDeviceInit, OnDraw, OnDeviceClose and Release leave the "
              "working folder, the locale, the file mode mask and SIGINT, SIGTERM, SIGPIPE and "
              "SIGCHLD as the host had them");
#endif
}

// --- time ------------------------------------------------------------------

// OnDeviceInit runs while the host's picture waits: longer than a frame at
// 60 Hz is a dropped frame, and from half a second the picture is seen to
// freeze. The first call in a fresh process is measured, with the driver's
// work finished, in wall time and in the processor time of the whole
// process (the driver's threads too). A dropped frame is the processor time
// beyond a frame, or a wall time beyond six frames (an init that waits): on
// a busy machine the wall time of a short init says more about the machine
// than about the plug-in. One beyond a frame is measured again on up to two
// more fresh starts and the shortest counts. A freezing one is measured
// once.
constexpr double kFrameMs = 1000.0 / 60.0;
constexpr double kWaitingMs = 6.0 * kFrameMs;
constexpr double kFrozenMs = 500.0;

struct InitTime {
    double wallMs = -1.0; // negative when the plug-in could not be started
    double processorMs = 0.0;

    bool dropsFrames() const { return processorMs > kFrameMs || wallMs > kWaitingMs; }
};

double processorMs() {
#if defined(_WIN32)
    FILETIME created{};
    FILETIME ended{};
    FILETIME kernel{};
    FILETIME user{};
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user))
        return 0.0;
    const auto ticks = [](const FILETIME& t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    // 100-nanosecond ticks.
    return static_cast<double>(ticks(kernel) + ticks(user)) / 1e4;
#else
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
#endif
}

// The first OnDeviceInit of a new plug-in object in a new context.
InitTime timeFirstInit(CheckContext& c) {
    InitTime time;
    Harness h(c);
    TransitionPtr plugin = h.openAndStart(1920, 1080);
    if (plugin == nullptr)
        return time;
    using Clock = std::chrono::steady_clock;
    glFinish();
    const Clock::time_point start = Clock::now();
    const double processorStart = processorMs();
    (void)h.init(plugin.get());
    glFinish();
    time.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    time.processorMs = processorMs() - processorStart;
    (void)h.close(plugin.get());
    return time;
}

void checkDeviceInitTime(CheckContext& c) {
    const InitTime first = timeFirstInit(c);
    if (first.wallMs < 0.0)
        return;
    std::vector<InitTime> times = {first};
    for (int again = 0; again < 2 && first.wallMs < kFrozenMs && times.back().dropsFrames();
         ++again) {
        const InitTime next = timeFirstInit(c);
        if (next.wallMs < 0.0)
            return;
        times.push_back(next);
    }
    InitTime best = times[0];
    nlohmann::ordered_json measured = nlohmann::ordered_json::array();
    for (const InitTime& time : times) {
        if (time.wallMs < best.wallMs)
            best = time;
        measured.push_back({{"wallMs", time.wallMs}, {"processorMs", time.processorMs}});
    }
    const std::string figure = "OnDeviceInit took " + formatNumber(best.wallMs, 1) + " ms (" +
                               formatNumber(best.processorMs, 1) + " ms of processor time)";
    c.details = {{"onDeviceInit", measured},
                 {"frameMs", kFrameMs},
                 {"waitingMs", kWaitingMs},
                 {"frozenMs", kFrozenMs}};
    if (first.wallMs >= kFrozenMs) {
        c.fail("OnDeviceInit took " + formatNumber(first.wallMs, 1) +
               " ms: the host's picture freezes for that long at every device start (" +
               formatNumber(kFrozenMs, 0) + " ms at most)");
        // Every other check starts a device at least once: none of them
        // would tell more than this, each at the same cost.
        c.stopRun("OnDeviceInit takes " + formatNumber(first.wallMs / 1000.0, 1) + " s");
    } else if (best.dropsFrames()) {
        c.warn(figure + " at best of " + std::to_string(times.size()) +
               " fresh starts, more than a frame at 60 Hz (" + formatNumber(kFrameMs, 1) +
               " ms): the host drops frames at every device start");
    }
    c.summary(figure + " at 1920x1080, within a frame at 60 Hz (" + formatNumber(kFrameMs, 1) +
              " ms)");
}

} // namespace

const std::vector<Check>& hostChecks() {
    static const std::vector<Check> checks = {
#if defined(_WIN32)
        {"bundle", "the DLL's version resource as Windows shows it", 1, checkBundle},
#else
        {"bundle", "Contents/Info.plist as a host reads it", 1, checkBundle},
#endif
        {"process.state", "the working folder, locale, mask and signals after each call", 1,
         checkProcessState},
        {"timing.device-init", "the time OnDeviceInit keeps the host's picture waiting", 1,
         checkDeviceInitTime},
    };
    return checks;
}

} // namespace mixhost
