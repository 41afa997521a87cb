// Opens a plug-in bundle the way a host does: finds its module inside the
// bundle, loads it, finds the factory, and makes the bundle reference that the
// plug-in uses to find its resources.
#pragma once

#include <memory>
#include <string>

#include <CoreFoundation/CoreFoundation.h>

#include "mixPlugin8.h"

namespace mixhost {

class PluginModule {
public:
    // `bundlePath` is the bundle folder (X.bundle); null and a message in
    // `error` when it is missing, holds no module, or the module has no factory.
    static std::unique_ptr<PluginModule> open(const std::string& bundlePath, std::string& error);
    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    // Asks the factory for a transition object; null with the factory's
    // result in `result` when it refuses.
    IMixPluginVideoTransition8* createTransition(HRESULT* result = nullptr) const;

    TMixDllGetClassObject factory() const { return factory_; }
    CFBundleRef bundle() const { return bundle_; }
    const std::string& bundlePath() const { return bundlePath_; }
    const std::string& modulePath() const { return modulePath_; }

    // The module file inside a bundle folder for this platform, "" if none.
    static std::string findModule(const std::string& bundlePath);
    // A bundle reference for any folder, for example one holding other
    // resources than the installed bundle. The caller releases it.
    static CFBundleRef createBundleRef(const std::string& folder);

private:
    PluginModule() = default;
    void* handle_ = nullptr;
    TMixDllGetClassObject factory_ = nullptr;
    CFBundleRef bundle_ = nullptr;
    std::string bundlePath_;
    std::string modulePath_;
};

} // namespace mixhost
