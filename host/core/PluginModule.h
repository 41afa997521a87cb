// Opens a plug-in bundle the way a host does: finds its module inside the
// bundle, loads it, finds the factory, and makes the bundle reference that the
// plug-in uses to find its resources. On Windows a plug-in is one DLL, which
// finds its resources inside itself through its own module handle
// (PluginModuleWindows.cpp).
#pragma once

#include <memory>
#include <string>

#if !defined(_WIN32)
#include <CoreFoundation/CoreFoundation.h>
#endif

#include "mixPlugin8.h"

namespace mixhost {

class PluginModule {
public:
    // `bundlePath` is the bundle folder (X.bundle), or on Windows the DLL;
    // null and a message in `error` when it is missing, holds no module, or
    // the module has no factory.
    static std::unique_ptr<PluginModule> open(const std::string& bundlePath, std::string& error);
    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    // Asks the factory for a transition object; null with the factory's
    // result in `result` when it refuses.
    IMixPluginVideoTransition8* createTransition(HRESULT* result = nullptr) const;

    TMixDllGetClassObject factory() const { return factory_; }
    // What the host hands the plug-in as its own module: the bundle
    // reference, or on Windows the DLL's module handle.
    TMixModuleHandle bundle() const { return bundle_; }
    const std::string& bundlePath() const { return bundlePath_; }
    const std::string& modulePath() const { return modulePath_; }

    // The module file inside a bundle folder for this platform, "" if none
    // (on Windows the DLL itself, when it is a file).
    static std::string findModule(const std::string& bundlePath);
#if !defined(_WIN32)
    // A bundle reference for any folder, for example one holding other
    // resources than the installed bundle. The caller releases it.
    static CFBundleRef createBundleRef(const std::string& folder);
#endif

private:
    PluginModule() = default;
    void* handle_ = nullptr;
    TMixDllGetClassObject factory_ = nullptr;
    TMixModuleHandle bundle_ = nullptr;
    std::string bundlePath_;
    std::string modulePath_;
};

} // namespace mixhost
