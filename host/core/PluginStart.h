// Starting a transition plug-in the way a host does, and reading what it says
// about itself. Every program of the project (mixhost, the tests, the
// benchmarks) starts its plug-in objects through here.
#pragma once

#include <memory>
#include <string>

#include "base/ProcessEnd.h"
#include "mixPlugin8.h"

namespace mixhost {

class Host;
class PluginModule;

struct ReleaseTransition {
    void operator()(IMixPluginVideoTransition8* plugin) const {
        if (plugin != nullptr) {
            const PluginCall call("Release");
            (void)plugin->Release();
        }
    }
};
// A plug-in object that is Release'd when it goes; the context must be
// current and the module loaded at that time.
using TransitionPtr = std::unique_ptr<IMixPluginVideoTransition8, ReleaseTransition>;

// What the factory and OnLoad answered while a plug-in was started.
struct StartResults {
    HRESULT factory = S_OK;
    HRESULT load = S_OK;
};

// Asks the module's factory for a video transition object, sets its host
// members from `host` (with `bundle` as its moduleHandle) and calls OnLoad.
// Null when the factory refuses; `results` (may be null) receives what the
// factory and OnLoad returned. Makes no OpenGL call of its own.
TransitionPtr startTransition(const PluginModule& module, Host& host, TMixModuleHandle bundle,
                              StartResults* results = nullptr);
// The same with the module's own bundle.
TransitionPtr startTransition(const PluginModule& module, Host& host,
                              StartResults* results = nullptr);

// What OnGetPluginInfo gave: the texts, or "" where the plug-in left a field
// null, and its result.
struct PluginIdentity {
    std::string name;
    std::string author;
    bool hasName = false;
    bool hasAuthor = false;
    HRESULT result = S_OK;

    // "Velmoran by KEMT", "(unnamed)" without a name.
    std::string title() const;
};
PluginIdentity readIdentity(IMixPlugin8& plugin);

// "switch", "button", "slider", or "kind N" for a code the interface does not name.
std::string parameterKindName(int kind);

} // namespace mixhost
