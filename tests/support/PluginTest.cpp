/*
 * Takes a test from an opened plug-in module to running objects and back. SetUp opens the module
 * once the GL context is ready; start() then makes an object from the module, a host and a bundle,
 * and stores it in a list the fixture owns. Hosts, bundle references and folders are held the same
 * way, so what a test receives is borrowed, at the latest until TearDown. Two free functions
 * compare and print the calls made to a host.
 */
#include "PluginTest.h"

#include "encode/PictureFiles.h"

#include <algorithm>
#include <sstream>

namespace gltest {

const char kNoisePicture[] = VELMORAN_NOISE_RESOURCE;

PluginTest::PluginTest(int width, int height)
    : GlTest(width, height), hostWidth_(width), hostHeight_(height) {}

PluginTest::~PluginTest() = default;

void PluginTest::SetUp() {
    GlTest::SetUp();
    // A fatal assertion leaves only the function it stands in, so a failure in GlTest::SetUp has
    // to be asked for here before going on.
    if (HasFatalFailure())
        return;
    std::string error;
    module_ = mixhost::PluginModule::open(VELMORAN_BUNDLE_DIR, error);
    ASSERT_NE(module_, nullptr) << error;
}

// googletest runs this even when SetUp failed; module_ may then be null and the lists empty, which
// these steps accept. Left to the member destructors, the same clean-up would come only after
// GlTest::TearDown.
void PluginTest::TearDown() {
    plugins_.clear();
    otherHosts_.clear();
    host_.reset();
    for (CFBundleRef bundle : bundles_)
        CFRelease(bundle);
    bundles_.clear();
    module_.reset();
    folders_.clear();
    GlTest::TearDown();
}

mixhost::Host& PluginTest::host() {
    if (host_ == nullptr)
        host_ = std::make_unique<mixhost::Host>(hostWidth_, hostHeight_);
    return *host_;
}

mixhost::Host& PluginTest::addHost(int width, int height) {
    // Each host has its own allocation, so references given out earlier stay valid when the vector
    // grows.
    otherHosts_.push_back(std::make_unique<mixhost::Host>(width, height));
    return *otherHosts_.back();
}

IMixPluginVideoTransition8* PluginTest::start(mixhost::StartResults* results) {
    return start(host(), module_->bundle(), results);
}

IMixPluginVideoTransition8* PluginTest::start(mixhost::Host& host, CFBundleRef bundle,
                                              mixhost::StartResults* results) {
    mixhost::TransitionPtr plugin = mixhost::startTransition(*module_, host, bundle, results);
    if (plugin == nullptr)
        return nullptr;
    plugins_.push_back(std::move(plugin));
    return plugins_.back().get();
}

IMixPluginVideoTransition8* PluginTest::keep(IMixPluginVideoTransition8* plugin) {
    // From here the list owns the object: the caller must not Release it itself or keep the same
    // pointer twice. Null is handed back and not stored.
    if (plugin != nullptr)
        plugins_.emplace_back(plugin);
    return plugin;
}

HRESULT PluginTest::release(IMixPluginVideoTransition8* plugin) {
    const auto kept =
        std::find_if(plugins_.begin(), plugins_.end(),
                     [plugin](const mixhost::TransitionPtr& p) { return p.get() == plugin; });
    if (kept == plugins_.end()) {
        ADD_FAILURE() << "release() of an object the fixture does not hold";
        return E_POINTER;
    }
    // Takes the pointer out of its owner before the entry is erased, so that the object is
    // released once, by the explicit call whose answer the test wants.
    IMixPluginVideoTransition8* object = kept->release();
    plugins_.erase(kept);
    return object->Release();
}

const TempDir& PluginTest::newFolder() {
    folders_.push_back(std::make_unique<TempDir>());
    EXPECT_FALSE(folders_.back()->path().empty()) << "no temporary folder";
    return *folders_.back();
}

CFBundleRef PluginTest::bundleRef(const std::string& path) {
    CFBundleRef bundle = mixhost::PluginModule::createBundleRef(path);
    EXPECT_NE(bundle, nullptr) << "no bundle reference for " << path;
    // Null stays out of the list because CFRelease does not accept it.
    if (bundle != nullptr)
        bundles_.push_back(bundle);
    return bundle;
}

CFBundleRef PluginTest::noiseBundle(const mixhost::Image* noise, const std::string& name) {
    const std::string bundle = makeBundleFolder(newFolder(), name);
    if (noise != nullptr) {
        std::string error;
        EXPECT_TRUE(mixhost::writePng(resourcesOf(bundle) + "/" + kNoisePicture, *noise, error))
            << error;
    }
    return bundleRef(bundle);
}

std::string PluginTest::makeBundleFolder(const TempDir& folder, const std::string& name) {
    folder.makeFolder(name + "/Contents/Resources");
    return folder.path() + "/" + name;
}

std::string PluginTest::resourcesOf(const std::string& bundle) {
    return bundle + "/Contents/Resources";
}

mixhost::GlObjects PluginTest::liveObjects() {
    // The newest names show how far the census must look.
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glDeleteTextures(1, &texture);
    const GLuint program = glCreateProgram();
    glDeleteProgram(program);
    // Both probes are deleted by now, so they do not count as live. Textures and programs are
    // numbered separately, so the larger name sets the reach: texture 41 and program 9 give 57.
    return mixhost::liveGlObjects(std::max(texture, program) + 16);
}

std::string describeServiceCalls(const std::vector<mixhost::ServiceCall>& calls) {
    // Indexed by call.kind, so the order must follow the enum's values, and a new kind needs an
    // entry here.
    static const char* const kinds[] = {"GetDeckVertices", "RenderDeck", "GetDeckTexture"};
    std::ostringstream text;
    for (const mixhost::ServiceCall& call : calls) {
        text << kinds[call.kind] << "(";
        if (call.kind == mixhost::ServiceCall::GetDeckTexture)
            text << call.reserved << ", " << call.deck << ") -> " << call.texture << "; ";
        else if (call.vertices != nullptr)
            text << call.deck << ") " << static_cast<const void*>(call.vertices) << "; ";
        else
            text << call.deck << ") null; ";
    }
    return text.str();
}

::testing::AssertionResult sameServiceCalls(const std::vector<mixhost::ServiceCall>& actual,
                                            const std::vector<mixhost::ServiceCall>& expected) {
    // Unequal sizes keep the loop from starting, so expected[i] stays in range. Vertices are
    // compared by address, not by content.
    bool same = actual.size() == expected.size();
    for (size_t i = 0; same && i < actual.size(); ++i)
        same = actual[i].kind == expected[i].kind && actual[i].deck == expected[i].deck &&
               actual[i].vertices == expected[i].vertices &&
               actual[i].reserved == expected[i].reserved &&
               actual[i].texture == expected[i].texture;
    if (same)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "asked the host: " << describeServiceCalls(actual)
                                         << " expected: " << describeServiceCalls(expected);
}

} // namespace gltest
