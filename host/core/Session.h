// One plug-in in the reference host, from the context to the plug-in
// object, with everything released in the order a host must keep: the
// plug-in first (its Release makes OpenGL calls and runs module code), then
// the host's decks and output, then the module, the context last.
#pragma once

#include <memory>
#include <string>

#include "core/GlContext.h"
#include "core/Host.h"
#include "core/PluginModule.h"
#include "core/PluginStart.h"

namespace mixhost {

struct Session {
    std::unique_ptr<GlContext> gl;
    std::unique_ptr<PluginModule> module;
    std::unique_ptr<Host> host;
    TransitionPtr plugin;

    Session() = default;
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Makes the context, then loads the bundle's module.
    bool open(const std::string& bundlePath, std::string& error);
    // The same on a context made elsewhere and current (a window's).
    bool open(std::unique_ptr<GlContext> context, const std::string& bundlePath,
              std::string& error);
    // Makes the host with an output of width x height (checked against the
    // context's limits), asks the factory for a plug-in object, connects it
    // and calls OnLoad.
    bool start(int width, int height, std::string& error);
};

} // namespace mixhost
