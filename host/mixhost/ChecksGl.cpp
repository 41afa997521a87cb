// The OpenGL checks: the objects a plug-in leaves behind and the host
// state it changes.
#include "CheckHarness.h"

namespace mixhost {

namespace {

// --- OpenGL objects and state --------------------------------------------

void checkObjectsAfterRelease(CheckContext& c) {
    Harness h(c);
    // Opened before the baseline is read, so that the host's own objects fall inside it and are
    // not blamed on the plug-in.
    if (!h.open(32, 32))
        return;
    // The host's own objects (deck textures, output) are alive already.
    const GlObjects before = liveObjects();
    TransitionPtr plugin = h.start();
    if (plugin == nullptr)
        return;
    (void)h.init(plugin.get());
    // Both ends and the middle are drawn, and 0.5 comes round again after 1, so objects made only
    // while drawing are counted as well.
    for (float position : {0.0f, 0.5f, 1.0f, 0.5f})
        (void)h.drawChecked(plugin.get(), position);
    (void)h.init(plugin.get());
    (void)h.drawChecked(plugin.get(), 0.5f);
    (void)h.close(plugin.get());
    (void)h.init(plugin.get());
    (void)h.drawChecked(plugin.get(), 0.5f);
    // Read while the plug-in is still initialised: the last OnDeviceInit has no OnDeviceClose
    // after it. Release therefore has to free that set by itself, which a plug-in that cleans up
    // only in OnDeviceClose does not do.
    const std::string held = describeGlObjects(addedGlObjects(before, liveObjects()));
    if (h.release(plugin) != S_OK)
        c.fail("Release did not return 0");
    const GlObjects left = addedGlObjects(before, liveObjects());
    if (left.count() > 0)
        c.fail("after Release: " + describeGlObjects(left) + " still alive (names 1 to " +
               std::to_string(kCensusNames) + " looked at, the host's own left out)");
    c.summary("in use: " + held + "; after Release nothing of the plug-in's is alive (names 1 to " +
              std::to_string(kCensusNames) + ")");
}

void checkStateAfterFrame(CheckContext& c) {
    Harness h(c);
    TransitionPtr plugin = h.openAndStart(32, 32);
    if (plugin == nullptr)
        return;
    // Set before beginFrame and before the baseline is read, so that a plug-in which leaves
    // blending switched off differs from the host.
    h.host().blend = true;
    h.host().beginFrame();
    // The one baseline of the check. Each reading below is compared with it and not with the
    // reading before.
    const GlState host = readState(h.host());
    (void)h.init(plugin.get());
    compareState(c, host, readState(h.host()), "OnDeviceInit");
    GLint activeAfterMiddle = 0;
    for (float position : {0.0f, 0.25f, 0.5f, 1.0f, 0.75f, 0.0f}) {
        (void)h.drawChecked(plugin.get(), position);
        const GlState now = readState(h.host());
        compareState(c, host, now, "OnDraw(" + describe(position) + ")");
        // The ends are left out, so the summary reports the unit left by the last position
        // strictly between them, here 0.75.
        if (position != 0.0f && position != 1.0f)
            activeAfterMiddle = now.activeTexture;
    }
    (void)h.close(plugin.get());
    compareState(c, host, readState(h.host()), "OnDeviceClose");
    // The enums of the texture units are consecutive, so GL_TEXTURE2 is reported as unit 2.
    c.summary("no program current, framebuffer, viewport, blending, matrices and deck textures "
              "as the host set them; texture unit " +
              std::to_string(activeAfterMiddle - GL_TEXTURE0) + " left active");
}

} // namespace

const std::vector<Check>& glChecks() {
    static const std::vector<Check> checks = {
        {"gl.objects-after-release", "no OpenGL object left after Release", 1,
         checkObjectsAfterRelease},
        {"gl.state-after-frame", "the host's OpenGL state after each call", 1,
         checkStateAfterFrame},
    };
    return checks;
}

} // namespace mixhost
