// A plug-in on Windows: one DLL, named on the command line, loaded the way
// the host application loads it. Its resources are inside it; the plug-in
// gets its own module handle and finds them there.
#include "core/PluginModule.h"

#include "base/LeanWindows.h"

#include "base/OutputFile.h"
#include "core/ModuleFile.h"

namespace mixhost {

std::string PluginModule::findModule(const std::string& bundlePath) {
    const DWORD attributes = GetFileAttributesW(widePath(bundlePath).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return std::string();
    return bundlePath;
}

std::unique_ptr<PluginModule> PluginModule::open(const std::string& bundlePath,
                                                 std::string& error) {
    const std::wstring wide = widePath(bundlePath);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        error = "no plug-in DLL at '" + bundlePath + "'";
        return nullptr;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = "'" + bundlePath + "' is a folder: give the plug-in's DLL (X.dll)";
        return nullptr;
    }
    std::unique_ptr<PluginModule> module(new PluginModule());
    module->bundlePath_ = bundlePath;
    module->modulePath_ = bundlePath;
    // What the loader would refuse with a dialog or misname is refused first.
    if (!checkModuleFile(bundlePath, error))
        return nullptr;
    // The DLLs it needs are looked for beside it first, as the host
    // application's loader does for a plug-in folder.
    const HMODULE handle = LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (handle == nullptr) {
        error = "the module '" + bundlePath + "' cannot be loaded (Windows error " +
                std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    module->handle_ = handle;
    module->bundle_ = reinterpret_cast<TMixModuleHandle>(handle);
    // Through void (*)(), the type for "any function", to the factory's.
    module->factory_ = reinterpret_cast<TMixDllGetClassObject>(
        reinterpret_cast<void (*)()>(GetProcAddress(handle, "DllGetClassObject")));
    if (module->factory_ == nullptr) {
        error = "the module '" + bundlePath + "' exports no DllGetClassObject";
        return nullptr;
    }
    return module;
}

PluginModule::~PluginModule() {
    if (handle_ != nullptr)
        FreeLibrary(static_cast<HMODULE>(handle_));
}

} // namespace mixhost
