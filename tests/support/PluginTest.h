// A test fixture that drives the built plug-in the way a host does: the
// headless context (GlTest), the module loaded from the built bundle, hosts,
// and everything a test makes around the plug-in objects (bundle references,
// temporary folders). At the end it lets go of them in the order a host must
// keep: the plug-in objects first (the context current, the module loaded and
// their bundles still alive), then the hosts and their textures, the bundle
// references, the module, and last the folders the bundles point into.
//
// Usage:
//     class MyTest : public gltest::PluginTest {};  // 64 x 64 target and host
//     TEST_F(MyTest, Draws) {
//         IMixPluginVideoTransition8* plugin = start();
//         ASSERT_NE(plugin, nullptr);
//         EXPECT_EQ(host().drawFrame(plugin, 0.3f), S_OK);
//     }
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/GlObjects.h"
#include "GlTest.h"
#include "core/Host.h"
#include "core/Image.h"
#include "core/PluginModule.h"
#include "TempDir.h"
#include "core/PluginStart.h"
#include "Velmoran.h"

namespace gltest {

// The file name under which the plug-in looks for its noise picture.
extern const char kNoisePicture[];

class PluginTest : public GlTest {
protected:
    // The target and the output of host() are width x height pixels.
    explicit PluginTest(int width = 64, int height = 64);
    ~PluginTest() override;

    // GlTest's set-up, then the built bundle opened as a host opens it.
    void SetUp() override;
    // Releases everything in host order, then GlTest's tear-down.
    void TearDown() override;

    mixhost::PluginModule& module() const { return *module_; }
    // The host that start() uses unless given another; made on first use.
    mixhost::Host& host();
    // Another host, with an output of its own, kept until the end.
    mixhost::Host& addHost(int width, int height);

    // A new object started through the host core (factory, host members,
    // OnLoad) with host() and the module's own bundle; kept, and Release'd at
    // the end. Null when the factory refuses; `results` as startTransition
    // gives them.
    IMixPluginVideoTransition8* start(mixhost::StartResults* results = nullptr);
    IMixPluginVideoTransition8* start(mixhost::Host& host, CFBundleRef bundle,
                                      mixhost::StartResults* results = nullptr);
    // Takes an object the test made another way (straight from the factory)
    // to Release it at the end; returns it.
    IMixPluginVideoTransition8* keep(IMixPluginVideoTransition8* plugin);
    // Releases a kept object now and returns what Release answered.
    HRESULT release(IMixPluginVideoTransition8* plugin);

    // A new temporary folder, kept until everything that may point into it
    // is gone.
    const TempDir& newFolder();
    // A reference to the bundle folder at `path`, released after the plug-in
    // objects; null when none can be made (a failure is recorded).
    CFBundleRef bundleRef(const std::string& path);
    // A bundle `name` in a new folder whose resources hold `noise` as the
    // plug-in's noise picture, or no picture at all when it is null.
    CFBundleRef noiseBundle(const mixhost::Image* noise, const std::string& name = "Test.bundle");

    // <folder>/<name> with an empty Contents/Resources; returns its path.
    static std::string makeBundleFolder(const TempDir& folder, const std::string& name);
    static std::string resourcesOf(const std::string& bundle);

    // The census of live objects over every name handed out so far: the
    // context lives as long as the process, so names keep growing.
    static mixhost::GlObjects liveObjects();

private:
    // Declared in the reverse of the order they go.
    int hostWidth_;
    int hostHeight_;
    std::vector<std::unique_ptr<TempDir>> folders_;
    std::unique_ptr<mixhost::PluginModule> module_;
    std::vector<CFBundleRef> bundles_;
    std::unique_ptr<mixhost::Host> host_;
    std::vector<std::unique_ptr<mixhost::Host>> otherHosts_;
    std::vector<mixhost::TransitionPtr> plugins_;
};

// The plug-in object behind the interface the factory hands out.
inline CVelmoran* velmoran(IMixPluginVideoTransition8* plugin) {
    return static_cast<CVelmoran*>(plugin);
}

// The calls a plug-in made of the deck services are `expected`, field by
// field; the failure lists both.
::testing::AssertionResult sameServiceCalls(const std::vector<mixhost::ServiceCall>& actual,
                                            const std::vector<mixhost::ServiceCall>& expected);
// "GetDeckVertices(1) 0x5618...; GetDeckTexture(0, 2) -> 5; " (null vertices
// read "null").
std::string describeServiceCalls(const std::vector<mixhost::ServiceCall>& calls);

} // namespace gltest
