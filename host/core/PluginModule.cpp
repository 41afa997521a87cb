/*
 * Turns a bundle path into a loaded module with its factory and bundle reference, then asks that
 * factory for transition objects. open() locates the module file, has it and the property list
 * checked, and only then lets the system load it. The PluginModule it returns owns both the
 * library handle and the bundle reference and gives them up in its destructor. Objects made by
 * createTransition run code from that library, so they must be released before the PluginModule
 * goes.
 */
#include "core/PluginModule.h"

#if !defined(_WIN32)
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#endif

#include <vector>

#include "base/Text.h"
#include "core/ModuleFile.h"

namespace mixhost {

// A bundle folder on macOS and Linux; Windows' DLLs load in
// PluginModuleWindows.cpp.
#if !defined(_WIN32)

namespace {

bool isDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Anything but a folder: a module of the bundle's name that is a FIFO or a
// device is found, and then refused with a reason.
bool isEntry(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// Strips trailing slashes, the folders and the last extension: "/plug/Foo.bundle/" gives "Foo",
// and "A.b.bundle" gives "A.b". A name whose only dot comes first is kept whole.
std::string baseName(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// A folder that cannot be opened gives an empty list, the same as an empty one. Names come in the
// order readdir yields them, which is not sorted, and those starting with a dot are left out.
std::vector<std::string> listDirectory(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                names.emplace_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

} // namespace

std::string PluginModule::findModule(const std::string& bundlePath) {
    const std::string contents = bundlePath + "/Contents";
    const std::string name = baseName(bundlePath);
#if defined(__APPLE__)
    const std::string macModule = contents + "/MacOS/" + name;
    return isFile(macModule) ? macModule : std::string();
#else
    // Contents/<arch>-linux/<name>.so; any architecture folder ending in
    // "-linux" with a module of the bundle's name, or the only module there.
    for (const std::string& folder : listDirectory(contents)) {
        // The architecture part of the folder's name is not looked at; checkModuleFile later
        // judges the module by its own header.
        if (!endsWith(folder, "-linux"))
            continue;
        const std::string candidate = contents + "/" + folder + "/" + name + ".so";
        if (isEntry(candidate))
            return candidate;
        // Reached when no module bears the bundle's name, for instance after the bundle folder was
        // renamed. The first .so in listing order is taken.
        for (const std::string& file : listDirectory(contents + "/" + folder))
            if (endsWith(file, ".so") && isEntry(contents + "/" + folder + "/" + file))
                return contents + "/" + folder + "/" + file;
    }
    return std::string();
#endif
}

// `true` marks the path as a folder. The URL is owned here and released once the bundle has been
// made from it; the bundle itself passes to the caller, and is null when either step fails.
CFBundleRef PluginModule::createBundleRef(const std::string& folder) {
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8*>(folder.c_str()),
        static_cast<CFIndex>(folder.size()), true);
    if (url == nullptr)
        return nullptr;
    CFBundleRef bundle = CFBundleCreate(kCFAllocatorDefault, url);
    CFRelease(url);
    return bundle;
}

std::unique_ptr<PluginModule> PluginModule::open(const std::string& bundlePath,
                                                 std::string& error) {
    if (!isDirectory(bundlePath)) {
        error = "no bundle folder at '" + bundlePath + "'";
        // Giving the module file itself instead of its bundle is told apart from a wrong path, so
        // that the message can help.
        if (isFile(bundlePath))
            error += ": give the bundle's folder (X.bundle), not a file inside it";
        return nullptr;
    }
    // Held by the unique_ptr from the start, so each early return below runs the destructor and
    // frees what was acquired so far. Plain new is used because make_unique cannot reach the
    // private constructor.
    std::unique_ptr<PluginModule> module(new PluginModule());
    module->bundlePath_ = bundlePath;
    module->modulePath_ = findModule(bundlePath);
    if (module->modulePath_.empty()) {
#if defined(__APPLE__)
        error = "the bundle '" + bundlePath +
                "' holds no plug-in module for this platform (looked for Contents/MacOS/<name>)";
#else
        error = "the bundle '" + bundlePath +
                "' holds no plug-in module for this platform (looked for "
                "Contents/<arch>-linux/*.so)";
#endif
        return nullptr;
    }
    // What the loader would hang on, die of or misname is refused first.
    if (!checkModuleFile(module->modulePath_, error))
        return nullptr;
    // A missing property list passes; only one that is, say, a FIFO is refused. The check comes
    // before createBundleRef because making the bundle may read that file. The returned text
    // starts with the quoted path, so it fits after the prefix.
    std::string plistError;
    if (!regularOrMissing(bundlePath + "/Contents/Info.plist", plistError)) {
        error = "the bundle's property list " + plistError;
        return nullptr;
    }
    // RTLD_NOW makes unresolved functions fail here, with a reason, and not at their first call.
    // RTLD_LOCAL keeps the module's symbols from serving libraries loaded later.
    module->handle_ = dlopen(module->modulePath_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module->handle_ == nullptr) {
        // dlerror clears its message once read, so it is called once and the result kept.
        const char* reason = dlerror();
        error = "the module '" + module->modulePath_ +
                "' cannot be loaded: " + (reason != nullptr ? reason : "unknown reason");
        return nullptr;
    }
    module->factory_ =
        reinterpret_cast<TMixDllGetClassObject>(dlsym(module->handle_, "DllGetClassObject"));
    if (module->factory_ == nullptr) {
        error = "the module '" + module->modulePath_ + "' exports no DllGetClassObject";
        return nullptr;
    }
    module->bundle_ = createBundleRef(bundlePath);
    if (module->bundle_ == nullptr) {
        error = "no bundle reference can be made for '" + bundlePath + "'";
        return nullptr;
    }
    return module;
}

// Also runs for a module that open() gave up on halfway, so either member may still be null, and
// CFRelease does not accept null.
PluginModule::~PluginModule() {
    if (bundle_ != nullptr)
        CFRelease(bundle_);
    if (handle_ != nullptr)
        dlclose(handle_);
}

#endif

// Needs the non-null factory that open() makes sure of. Only S_OK counts as success: another
// status, even a non-error one such as S_FALSE, gives null, with the status in `result` if the
// caller passed one.
IMixPluginVideoTransition8* PluginModule::createTransition(HRESULT* result) const {
    void* object = nullptr;
    const HRESULT status = factory_(&CLSID_MixPlugin8, &IID_IMixPluginVideoTransition8, &object);
    if (result != nullptr)
        *result = status;
    if (status != S_OK)
        return nullptr;
    // The cast from void* relies on the factory having stored a pointer to the very interface that
    // was asked for by its IID.
    return static_cast<IMixPluginVideoTransition8*>(object);
}

} // namespace mixhost
