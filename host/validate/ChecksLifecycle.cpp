// The lifecycle checks: every order of device calls a host may make, and
// what the plug-in holds and releases along the way.
#include "validate/CheckHarness.h"

namespace mixhost {

namespace {

// --- order of device calls -----------------------------------------------

// Release on an object whose device never started returns 0 and leaves no
// OpenGL object behind, whether or not the host connected and loaded it.
void checkReleaseBeforeInit(CheckContext& c, bool connected) {
    // The harness is declared before the plug-in pointer, so the pointer is destroyed first and
    // the harness outlives it, on the early returns too.
    Harness h(c);
    if (!h.open(16, 16))
        return;
    // The two cases differ in how far the host has gone: start() gives a connected and loaded
    // object, create() one straight from the factory with no host members set.
    TransitionPtr plugin = connected ? h.start() : h.create();
    if (plugin == nullptr)
        return;
    const std::string when =
        connected ? "Release without OnDeviceInit" : "Release straight after the factory";
    if (h.release(plugin) != S_OK)
        c.fail(when + " did not return 0");
    // Counted while the harness still exists: an OpenGL object that the plug-in made in its
    // factory or on loading, and kept past Release, shows up here.
    h.expectNoneAlive("after Release");
    c.summary(connected ? "connected and loaded, never initialised: Release returns 0 and "
                          "leaves nothing"
                        : "Release straight after the factory, with no host members set, "
                          "returns 0");
}

void checkReleaseFresh(CheckContext& c) {
    checkReleaseBeforeInit(c, false);
}
void checkReleaseWithoutInit(CheckContext& c) {
    checkReleaseBeforeInit(c, true);
}

// In the middle of the transition both building on demand and drawing nothing are accepted, and
// the summary tells which it was. At rest there is no such choice: position 0.0 has to leave a
// picture even though no device was started.
void checkDrawBeforeInit(CheckContext& c) {
    Harness h(c);
    TransitionPtr plugin = h.openAndStart(32, 32);
    if (plugin == nullptr)
        return;
    (void)h.drawChecked(plugin.get(), 0.5f);
    // Read between the two draws, before the second one can change the frame; a single read at the
    // end would tell about position 0.0 alone.
    const bool drewMiddle = hasContent(h.host().readFrame());
    (void)h.drawChecked(plugin.get(), 0.0f);
    const bool drewRest = hasContent(h.host().readFrame());
    if (!drewRest)
        c.fail("a frame at rest drew nothing after OnDraw without OnDeviceInit");
    (void)h.close(plugin.get());
    c.summary(std::string("OnDraw without OnDeviceInit: ") +
              (drewMiddle ? "the plug-in built its resources and drew"
                          : "nothing drawn in the middle, no error") +
              "; frames at rest drawn");
}

// Ten starts without a close must hold no more than one does: the object count after the first
// call is the baseline for the other nine. The two draws at the end use the plug-in after all
// those starts.
void checkInitTwice(CheckContext& c) {
    Harness h(c);
    TransitionPtr plugin = h.openAndStart(32, 32);
    if (plugin == nullptr)
        return;
    std::vector<HRESULT> results;
    GlObjects heldAfterOne;
    bool grew = false;
    for (int i = 1; i <= 10; ++i) {
        results.push_back(h.init(plugin.get()));
        const GlObjects now = h.pluginObjects();
        if (i == 1) {
            heldAfterOne = now;
        } else if (!grew && now.count() > heldAfterOne.count()) {
            // Growth is reported once, where it first shows: with 3 objects after call 1 and 6
            // after call 2, the message names call 2 and calls 3 to 10 add none. Holding fewer
            // than the baseline is accepted.
            grew = true;
            c.fail("after " + std::to_string(i) + " OnDeviceInit calls the plug-in holds " +
                   describeGlObjects(now) + ", after one it held " +
                   describeGlObjects(heldAfterOne));
        }
    }
    // Compares with the first result, not with S_OK, so a plug-in that fails the same way ten
    // times gets no message here but one from the test below. Index 2 is reported as call 3.
    for (size_t i = 0; i < results.size(); ++i)
        if (results[i] != results[0])
            c.fail("OnDeviceInit returned " + resultName(results[0]) + " the first time and " +
                   resultName(results[i]) + " on call " + std::to_string(i + 1));
    if (results[0] != S_OK)
        c.fail("OnDeviceInit returned " + resultName(results[0]) + " where 0 was expected");
    (void)h.drawChecked(plugin.get(), 0.0f);
    (void)h.drawChecked(plugin.get(), 0.5f);
    c.summary("OnDeviceInit 10 times in a row returns 0 each time and holds " +
              describeGlObjects(heldAfterOne) + " throughout");
}

// OnDeviceClose has to return 0 when there is nothing to release as well: before the first init,
// and again after a close that has already done the work.
void checkCloseTwice(CheckContext& c) {
    Harness h(c);
    TransitionPtr plugin = h.openAndStart(32, 32);
    if (plugin == nullptr)
        return;
    if (h.close(plugin.get()) != S_OK)
        c.fail("OnDeviceClose before any OnDeviceInit did not return 0");
    (void)h.init(plugin.get());
    (void)h.drawChecked(plugin.get(), 0.0f);
    (void)h.drawChecked(plugin.get(), 0.5f);
    for (int i = 0; i < 2; ++i)
        if (h.close(plugin.get()) != S_OK)
            c.fail("OnDeviceClose after OnDeviceInit did not return 0 on call " +
                   std::to_string(i + 1));
    c.summary("OnDeviceClose before init, and twice after it, returns 0");
}

// Two inits come before the single close, so objects of the first init that the second replaced
// without deleting are still alive after the close and are found.
void checkCloseReleases(CheckContext& c) {
    Harness h(c);
    TransitionPtr plugin = h.openAndStart(32, 32);
    if (plugin == nullptr)
        return;
    (void)h.init(plugin.get());
    (void)h.init(plugin.get());
    (void)h.drawChecked(plugin.get(), 0.0f);
    (void)h.drawChecked(plugin.get(), 0.5f);
    // Described before the close, because the summary tells what was held in use and that is meant
    // to be gone afterwards.
    const std::string held = describeGlObjects(h.pluginObjects());
    (void)h.close(plugin.get());
    h.expectNoneAlive("after OnDeviceClose");
    c.summary("in use the plug-in held " + held + "; OnDeviceClose released all of it");
}

// A plug-in may rebuild on OnDraw after the close or draw nothing; the summary tells which. The
// second close then drops what those draws may have built, and a new init and draw take the same
// object through another device start.
void checkDrawAfterClose(CheckContext& c) {
    Harness h(c);
    TransitionPtr plugin = h.openStartAndInit(32, 32);
    if (plugin == nullptr)
        return;
    (void)h.close(plugin.get());
    (void)h.drawChecked(plugin.get(), 0.0f);
    (void)h.drawChecked(plugin.get(), 0.5f);
    // This reflects the draw at 0.5, the last one before the read.
    const bool drew = hasContent(h.host().readFrame());
    (void)h.close(plugin.get());
    (void)h.init(plugin.get());
    (void)h.drawChecked(plugin.get(), 0.5f);
    c.summary(std::string("OnDraw after OnDeviceClose: ") +
              (drew ? "the plug-in rebuilt its resources and drew" : "no error, nothing drawn"));
}

} // namespace

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid for the caller.
const std::vector<Check>& lifecycleChecks() {
    static const std::vector<Check> checks = {
        {"lifecycle.release-fresh", "Release straight after the factory", 1, checkReleaseFresh},
        {"lifecycle.release-without-init", "Release without OnDeviceInit", 2,
         checkReleaseWithoutInit},
        {"lifecycle.draw-before-init", "OnDraw before OnDeviceInit", 2, checkDrawBeforeInit},
        {"lifecycle.init-twice", "OnDeviceInit again and again", 1, checkInitTwice},
        {"lifecycle.close-twice", "OnDeviceClose before init and twice", 2, checkCloseTwice},
        {"lifecycle.close-releases", "OnDeviceClose releases the objects", 2, checkCloseReleases},
        {"lifecycle.draw-after-close", "OnDraw after OnDeviceClose", 2, checkDrawAfterClose},
    };
    return checks;
}

} // namespace mixhost
