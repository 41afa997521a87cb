/*
 * Builds one plug-in session in steps and takes it down in reverse. open must succeed before
 * start, which uses gl and module without checking them. A failed step leaves what was already
 * made in the members, for the destructor to release.
 */
#include "core/Session.h"

#include <algorithm>
#include <utility>

namespace mixhost {

Session::~Session() {
    // Another context may be current by now, and the plug-in's Release needs this one.
    if (gl != nullptr)
        gl->makeCurrent();
    plugin.reset();
    host.reset();
    module.reset();
    gl.reset();
}

bool Session::open(const std::string& bundlePath, std::string& error) {
    std::string glError;
    gl = GlContext::create(glError);
    if (gl == nullptr) {
        error = "no OpenGL context: " + glError;
        return false;
    }
    module = PluginModule::open(bundlePath, error);
    return module != nullptr;
}

bool Session::open(std::unique_ptr<GlContext> context, const std::string& bundlePath,
                   std::string& error) {
    // The context is taken over even when the module then fails to load.
    gl = std::move(context);
    module = PluginModule::open(bundlePath, error);
    return module != nullptr;
}

bool Session::start(int width, int height, std::string& error) {
    if (!checkPictureSize(*gl, width, height, "output size", error))
        return false;
    host.reset(new Host(width, height));
    if (!host->output().complete()) {
        error = "the OpenGL context cannot make an output of " + std::to_string(width) + "x" +
                std::to_string(height);
        return false;
    }
    StartResults results;
    plugin = startTransition(*module, *host, &results);
    if (plugin == nullptr) {
        error = "the factory of '" + module->modulePath() +
                "' refused the video transition identifiers (result " +
                std::to_string(results.factory) + ")";
        return false;
    }
    return true;
}

} // namespace mixhost
