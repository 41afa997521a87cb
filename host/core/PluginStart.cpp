/*
 * Creates a plug-in object, connects it to the host and calls OnLoad, in that order. The factory,
 * OnLoad and OnGetPluginInfo each run while a PluginCall naming them is in scope. Their result
 * codes are handed back for the caller to judge.
 */
#include "core/PluginStart.h"

#include "core/Host.h"
#include "core/PluginModule.h"

namespace mixhost {

TransitionPtr startTransition(const PluginModule& module, Host& host, TMixModuleHandle bundle,
                              StartResults* results) {
    StartResults local;
    StartResults& r = results != nullptr ? *results : local;
    // Clears what an earlier start left in the caller's struct, so load reads S_OK when the
    // factory refuses.
    r = StartResults{};
    TransitionPtr plugin;
    {
        const PluginCall call("the factory");
        plugin.reset(module.createTransition(&r.factory));
    }
    if (plugin == nullptr)
        return plugin;
    host.connect(plugin.get(), bundle);
    const PluginCall call("OnLoad");
    // A failing OnLoad still returns the object; only r.load tells.
    r.load = plugin->OnLoad();
    return plugin;
}

TransitionPtr startTransition(const PluginModule& module, Host& host, StartResults* results) {
    return startTransition(module, host, module.bundle(), results);
}

std::string PluginIdentity::title() const {
    std::string text = hasName ? name : "(unnamed)";
    if (hasAuthor)
        text += " by " + author;
    return text;
}

PluginIdentity readIdentity(IMixPlugin8& plugin) {
    // Zeroed, so a field the plug-in never sets reads as null and counts as absent.
    TMixPluginInfo8 info = {};
    PluginIdentity identity;
    {
        const PluginCall call("OnGetPluginInfo");
        identity.result = plugin.OnGetPluginInfo(&info);
    }
    identity.hasName = info.PluginName != nullptr;
    identity.hasAuthor = info.Author != nullptr;
    if (identity.hasName)
        identity.name = info.PluginName;
    if (identity.hasAuthor)
        identity.author = info.Author;
    return identity;
}

std::string parameterKindName(int kind) {
    switch (kind) {
    case MIX_PARAM_BUTTON:
        return "button";
    case MIX_PARAM_SWITCH:
        return "switch";
    case MIX_PARAM_SLIDER:
        return "slider";
    default:
        return "kind " + std::to_string(kind);
    }
}

} // namespace mixhost
