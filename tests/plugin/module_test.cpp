// The factory and the plug-in object's identity, parameter and default
// operations, through the built module as a host loads it.
//
// The executable replaces the global operator new and delete (Allocations):
// every allocation comes back filled with garbage, which shows whether the
// factory zero-fills its object, and allocations can be made to fail.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Allocations.h"
#include "GlRecorder.h"
#include "PluginTest.h"

namespace {

using gltest::velmoran;

// Stands in an output pointer before a call that must not write it. It is not null, so even a
// write of null would show. It must not be dereferenced.
void* const kUntouched = reinterpret_cast<void*>(0x5EED);

// Gives each test the module's factory and two ways to get an object: bare from the factory, or
// started with its host members set and OnLoad called. Bare objects let a test see the state
// before the host has touched anything.
class ModuleTest : public gltest::PluginTest {
protected:
    ModuleTest() : PluginTest(16, 16) {}

    void SetUp() override {
        PluginTest::SetUp();
        // A fatal assertion in the base class only returns from that function, so without this
        // check the set-up would go on to use a module that may not be there.
        if (HasFatalFailure())
            return;
        factory = module().factory();
        // The host's output is made now, so that no recording of the
        // plug-in's calls sees the host's own OpenGL calls.
        (void)host();
    }

    // A new object straight from the factory, released at the end.
    IMixPluginVideoTransition8* create() {
        void* object = nullptr;
        // A failed expectation does not stop the test, and object then stays null, so callers
        // check the result before using it.
        EXPECT_EQ(factory(&CLSID_MixPlugin8, &IID_IMixPluginVideoTransition8, &object), S_OK);
        return keep(static_cast<IMixPluginVideoTransition8*>(object));
    }

    // A new object started as a host starts it (factory, host members, OnLoad).
    IMixPluginVideoTransition8* loaded() {
        mixhost::StartResults results;
        IMixPluginVideoTransition8* plugin = start(&results);
        EXPECT_EQ(results.factory, S_OK);
        EXPECT_EQ(results.load, S_OK);
        return plugin;
    }

    TMixDllGetClassObject factory = nullptr;
};

// A copy of the object's bytes, to show an operation changed nothing.
std::vector<unsigned char> snapshot(const CVelmoran* object) {
    // Reading through unsigned char is allowed for any object type. The bytes include padding, so
    // compare snapshots only of the same object at two moments, not of two objects.
    const auto* bytes = reinterpret_cast<const unsigned char*>(object);
    return std::vector<unsigned char>(bytes, bytes + sizeof(CVelmoran));
}

// The OpenGL calls made so far, one per line, for failure messages.
std::string listed(const gltest::GlRecording& gl) {
    std::string text;
    for (const std::string& call : gl.strings())
        text += "\n  " + call;
    return text;
}

TEST_F(ModuleTest, RightIdentifiersGiveANewZeroedObject) {
    gltest::GlRecording gl;
    IMixPluginVideoTransition8* first = create();
    // Both objects are alive at once, so equal addresses could only mean that the factory handed
    // out the same object twice.
    IMixPluginVideoTransition8* second = create();
    // Recording ends before the checks, so it covers just the two factory calls.
    gl.stop();
    EXPECT_TRUE(gl.calls().empty()) << "the factory and the constructor call OpenGL:" << listed(gl);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    for (IMixPluginVideoTransition8* plugin : {first, second}) {
        // The allocator hands out garbage: these are zero only if the factory
        // cleared the object before constructing it.
        EXPECT_EQ(plugin->moduleHandle, nullptr);
        EXPECT_EQ(plugin->HostCallbacks, nullptr);
        EXPECT_EQ(plugin->GetDeckVertices, nullptr);
        EXPECT_EQ(plugin->RenderDeck, nullptr);
        EXPECT_EQ(plugin->reservedHostMember, nullptr);
        EXPECT_EQ(plugin->GetDeckTexture, nullptr);
        EXPECT_EQ(velmoran(plugin)->reverse, 0);
        EXPECT_FALSE(velmoran(plugin)->shader.initialized);
        EXPECT_EQ(velmoran(plugin)->shader.program, 0u);
        EXPECT_EQ(velmoran(plugin)->noiseTexture.textureId, 0u);
        // Expected true among members expected to be zero: the constructor has to run after the
        // clearing, or the clearing would wipe this value.
        EXPECT_TRUE(velmoran(plugin)->crossFader.pendingReset);
        EXPECT_FALSE(velmoran(plugin)->crossFader.seedEnabled);
    }
}

// Changes one byte at a time in either identifier, so a factory that compares only part of one is
// caught. The three cases added after the loop use valid identifiers in the wrong places, which a
// check accepting either identifier in either place would let through.
TEST_F(ModuleTest, AnyDifferingIdentifierByteIsRefused) {
    struct Case {
        std::string name;
        TMixGUID classId;
        TMixGUID interfaceId;
    };
    std::vector<Case> cases;
    for (int byte = 0; byte < static_cast<int>(sizeof(TMixGUID)); ++byte) {
        for (const bool inClass : {true, false}) {
            Case c{(inClass ? "class byte " : "interface byte ") + std::to_string(byte),
                   CLSID_MixPlugin8, IID_IMixPluginVideoTransition8};
            // XOR with 0xFF flips every bit, so the byte differs whatever its value was.
            reinterpret_cast<unsigned char*>(inClass ? &c.classId : &c.interfaceId)[byte] ^= 0xFF;
            cases.push_back(c);
        }
    }
    cases.push_back(
        {"interface as class", IID_IMixPluginVideoTransition8, IID_IMixPluginVideoTransition8});
    cases.push_back({"class as interface", CLSID_MixPlugin8, CLSID_MixPlugin8});
    cases.push_back({"swapped", IID_IMixPluginVideoTransition8, CLSID_MixPlugin8});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* object = kUntouched;
        // Read after SCOPED_TRACE, which may itself allocate for its text, so that only the
        // factory call lies between the two counts.
        const long before = allocations::count();
        EXPECT_EQ(factory(&c.classId, &c.interfaceId, &object), -1);
        EXPECT_EQ(object, kUntouched);
        EXPECT_EQ(allocations::count(), before) << "nothing may be allocated";
    }
}

TEST_F(ModuleTest, MissingArgumentsAreRefusedWithoutAllocating) {
    void* object = kUntouched;
    const long before = allocations::count();
    // A missing identifier gets the same answer as a wrong one, -1; only a missing output pointer
    // is reported as E_POINTER.
    EXPECT_EQ(factory(nullptr, &IID_IMixPluginVideoTransition8, &object), -1);
    EXPECT_EQ(factory(&CLSID_MixPlugin8, nullptr, &object), -1);
    // Checked before the last call, which is not given this pointer at all.
    EXPECT_EQ(object, kUntouched);
    EXPECT_EQ(factory(&CLSID_MixPlugin8, &IID_IMixPluginVideoTransition8, nullptr), E_POINTER);
    EXPECT_EQ(allocations::count(), before);
}

TEST_F(ModuleTest, OutOfMemoryIsReportedNotThrown) {
    // The replacement is the one the module uses.
    const long before = allocations::count();
    // Without this proof the rest would mean little: if the module used another allocator, the
    // guard below could not make its allocation fail.
    ASSERT_NE(create(), nullptr);
    ASSERT_GT(allocations::count(), before)
        << "the module does not allocate through this executable";

    void* object = kUntouched;
    // Starts as a value the test does not expect, so a factory that throws before returning cannot
    // pass by accident.
    HRESULT result = S_OK;
    bool threw = false;
    {
        // The guard lives only in this block. The expectations come after it because a failing one
        // builds its message with operator new, which would throw while the guard is alive.
        allocations::OutOfMemory noMemory;
        try {
            result = factory(&CLSID_MixPlugin8, &IID_IMixPluginVideoTransition8, &object);
        } catch (...) {
            threw = true;
        }
    }
    EXPECT_FALSE(threw) << "an exception reached the host";
    EXPECT_EQ(result, E_OUTOFMEMORY);
    EXPECT_EQ(object, kUntouched);
}

TEST_F(ModuleTest, NameAndAuthorBeforeAndAfterLoad) {
    IMixPluginVideoTransition8* plugin = create();
    ASSERT_NE(plugin, nullptr);
    gltest::GlRecording gl;
    TMixPluginInfo8 info;
    // A pattern other than zero shows any stray write, even one that only clears a field.
    std::memset(&info, 0x3C, sizeof(info));
    const TMixPluginInfo8 before = info;
    // Asked before the host members are set: name and author must not depend on the host or on
    // OnLoad.
    EXPECT_EQ(plugin->OnGetPluginInfo(&info), S_OK);
    ASSERT_NE(info.PluginName, nullptr);
    ASSERT_NE(info.Author, nullptr);
    EXPECT_STREQ(info.PluginName, "Velmoran");
    EXPECT_STREQ(info.Author, "KEMT");
    // Only the first two fields are written.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&info) + 2 * sizeof(void*),
                          reinterpret_cast<const char*>(&before) + 2 * sizeof(void*),
                          sizeof(info) - 2 * sizeof(void*)),
              0);

    host().connect(plugin, module().bundle());
    ASSERT_EQ(plugin->OnLoad(), S_OK);
    TMixPluginInfo8 again{};
    EXPECT_EQ(plugin->OnGetPluginInfo(&again), S_OK);
    // Compares the addresses, not the letters, so a text copied afresh for each call would fail
    // here.
    EXPECT_EQ(again.PluginName, info.PluginName) << "the texts are the module's constants";
    EXPECT_EQ(again.Author, info.Author);
    gl.stop();
    EXPECT_TRUE(gl.calls().empty()) << listed(gl);
}

TEST_F(ModuleTest, OnLoadRegistersReverseWhateverTheHostAnswers) {
    IMixPluginVideoTransition8* plugin = nullptr;
    // Each turn starts a new object against a host that gives another answer, two of them errors.
    // loaded() expects S_OK from OnLoad each time, so the plug-in has to ignore what the host
    // returns.
    for (const HRESULT answer : {S_OK, S_FALSE, E_NOTIMPL, static_cast<HRESULT>(-1)}) {
        SCOPED_TRACE("host answered " + std::to_string(answer));
        // Cleared in every turn, so that the size of 1 below counts this object's registration
        // alone.
        host().parameters.clear();
        host().registerParameterResult = answer;
        plugin = loaded();
        ASSERT_NE(plugin, nullptr);
        ASSERT_EQ(host().parameters.size(), 1u);
        const mixhost::RegisteredParameter& p = host().parameters[0];
        // The host is given the address of the member itself, so the value it writes there is the
        // one the plug-in reads; the object must outlive the host's use of it.
        EXPECT_EQ(p.value, &velmoran(plugin)->reverse);
        EXPECT_EQ(p.kind, 2);
        EXPECT_EQ(p.id, 0);
        EXPECT_EQ(p.name, "Reverse");
        EXPECT_EQ(p.shortName, "REV");
        EXPECT_EQ(p.defaultValue, 0.0f);
        EXPECT_EQ(velmoran(plugin)->reverse, 0);
    }
    // No guard: a second OnLoad declares the same parameter again.
    host().parameters.clear();
    // The host still gives the last answer of the loop, -1, so this second call also has to
    // succeed against a refusing host.
    EXPECT_EQ(plugin->OnLoad(), S_OK);
    ASSERT_EQ(host().parameters.size(), 1u);
    EXPECT_EQ(host().parameters[0].value, &velmoran(plugin)->reverse);
    EXPECT_EQ(host().parameters[0].name, "Reverse");
}

TEST_F(ModuleTest, DefaultOperationsTouchNothing) {
    IMixPluginVideoTransition8* plugin = loaded();
    ASSERT_NE(plugin, nullptr);
    // Set to 1 before the snapshot, since a call that reset the member to 0 would go unnoticed if
    // it were 0 already.
    velmoran(plugin)->reverse = 1;
    const std::vector<unsigned char> before = snapshot(velmoran(plugin));
    gltest::GlRecording gl;

    EXPECT_EQ(plugin->OnParameter(0), S_OK);

    char text[64];
    // Filled with a known byte, so that even a lone terminating zero written by the call is found.
    std::memset(text, 0x5A, sizeof(text));
    EXPECT_EQ(plugin->OnGetParameterString(0, text, sizeof(text)), E_NOTIMPL);
    for (char c : text)
        ASSERT_EQ(c, 0x5A) << "the buffer was written";

    TMixPluginInterface8 ui;
    std::memset(&ui, 0x6B, sizeof(ui));
    EXPECT_EQ(plugin->OnGetUserInterface(&ui), E_NOTIMPL);
    for (size_t i = 0; i < sizeof(ui); ++i)
        ASSERT_EQ(reinterpret_cast<unsigned char*>(&ui)[i], 0x6B) << "the record was written";

    gl.stop();
    EXPECT_TRUE(gl.calls().empty()) << listed(gl);
    // The snapshot covers the whole object, so it also catches changes to members this test does
    // not name.
    EXPECT_EQ(snapshot(velmoran(plugin)), before);
    EXPECT_EQ(velmoran(plugin)->reverse, 1);
}

// Takes the object through two stages: no host members at all, then callbacks without deck
// services. In both, drawing must answer E_POINTER before it changes the object or calls OpenGL.
TEST_F(ModuleTest, OperationsBeforeTheHostSetsItsMembersFailAndDoNothing) {
    IMixPluginVideoTransition8* plugin = create();
    ASSERT_NE(plugin, nullptr);
    const std::vector<unsigned char> before = snapshot(velmoran(plugin));
    gltest::GlRecording gl;
    EXPECT_EQ(plugin->OnLoad(), E_POINTER);
    EXPECT_EQ(plugin->OnGetPluginInfo(nullptr), E_POINTER);
    // Tried at a progress inside the wipe and at its very start, so that neither value gets past
    // the check for host members.
    EXPECT_EQ(plugin->OnDraw(0.3f), E_POINTER);
    EXPECT_EQ(plugin->OnDraw(0.0f), E_POINTER);
    EXPECT_EQ(snapshot(velmoran(plugin)), before);

    // Callbacks set but no deck services: still nothing happens.
    plugin->HostCallbacks = &host();
    EXPECT_EQ(plugin->OnLoad(), S_OK);
    // Taken anew because setting HostCallbacks has changed the object, and OnLoad may have; the
    // first snapshot no longer fits.
    const std::vector<unsigned char> loaded = snapshot(velmoran(plugin));
    EXPECT_EQ(plugin->OnDraw(0.5f), E_POINTER);
    EXPECT_EQ(snapshot(velmoran(plugin)), loaded);
    gl.stop();
    EXPECT_TRUE(gl.calls().empty()) << listed(gl);
}

TEST_F(ModuleTest, ReleaseClosesTheDeviceThenDestroysTheObject) {
    // Never initialised: the only OpenGL calls delete the names 0, once in
    // OnDeviceClose and once in the members' destructors.
    IMixPluginVideoTransition8* plugin = create();
    ASSERT_NE(plugin, nullptr);
    {
        gltest::GlRecording gl;
        EXPECT_EQ(release(plugin), S_OK);
        EXPECT_EQ(gl.strings(),
                  (std::vector<std::string>{"glDeleteTextures(1, 0)", "glDeleteProgram(0)",
                                            "glDeleteTextures(1, 0)", "glDeleteProgram(0)"}));
    }
    // Deleting the name 0 is ignored by OpenGL without an error, so the four calls above must
    // leave none behind.
    EXPECT_EQ(gltest::takeGlError(), static_cast<GLenum>(GL_NO_ERROR));

    // Initialised: its program and texture go in OnDeviceClose.
    plugin = loaded();
    ASSERT_NE(plugin, nullptr);
    ASSERT_EQ(plugin->OnDeviceInit(), S_OK);
    // The names are read now because the object is gone after release().
    const std::string texture = std::to_string(velmoran(plugin)->noiseTexture.textureId);
    const std::string program = std::to_string(velmoran(plugin)->shader.program);
    {
        gltest::GlRecording gl;
        EXPECT_EQ(release(plugin), S_OK);
        // The zeros in the second pair matter: OnDeviceClose has to reset the names it deletes, or
        // the destructors would delete the same names again, and by then these could belong to
        // something else.
        EXPECT_EQ(gl.strings(),
                  (std::vector<std::string>{"glDeleteTextures(1, " + texture + ")",
                                            "glDeleteProgram(" + program + ")",
                                            "glDeleteTextures(1, 0)", "glDeleteProgram(0)"}));
    }
    EXPECT_EQ(gltest::takeGlError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The module's dynamic symbols as "<type> <name>", from nm.
std::set<std::string> dynamicSymbols(const std::string& path, const std::string& options) {
    // 2>&1 puts nm's error text into the output, where the failure message can show it. The path
    // stands in single quotes, so it may hold spaces but no single quote.
    const std::string command = "nm -D " + options + " '" + path + "' 2>&1";
    std::set<std::string> symbols;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return symbols;
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr)
        output += buffer;
    // pclose returns the command's exit status, so a missing nm or an unreadable file is reported
    // as such. The empty set returned then makes both callers fail as well.
    if (pclose(pipe) != 0) {
        ADD_FAILURE() << command << " failed:\n" << output;
        return symbols;
    }
    // Lines read "[<address>] <type> <name>[@version]".
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;)
            words.push_back(word);
        // Counts from the end because undefined symbols have no address: "U glClear" has two
        // words, a defined symbol three. The name is cut at '@'; without one, find gives npos and
        // substr keeps it whole.
        if (words.size() >= 2)
            symbols.insert(words[words.size() - 2] + " " +
                           words.back().substr(0, words.back().find('@')));
    }
    return symbols;
}

TEST(ModuleExports, OnlyTheFactory) {
    const std::string path = mixhost::PluginModule::findModule(VELMORAN_BUNDLE_DIR);
    ASSERT_FALSE(path.empty());
    // The whole set is compared, so one more exported symbol fails as surely as a missing factory.
    // T marks a global symbol in the code section.
    EXPECT_EQ(dynamicSymbols(path, "--defined-only"), std::set<std::string>{"T DllGetClassObject"});
}

// The "no OpenGL call" checks see everything only if every OpenGL function
// the module imports resolves to the recorder in this executable.
TEST(ModuleExports, EveryOpenGlFunctionOfTheModuleIsRecorded) {
    const std::string path = mixhost::PluginModule::findModule(VELMORAN_BUNDLE_DIR);
    ASSERT_FALSE(path.empty());
    Dl_info self{};
    // The address of a function in this file gives the load base of the executable, against which
    // each OpenGL function is compared below.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&dynamicSymbols), &self), 0);
    int imported = 0;
    for (const std::string& symbol : dynamicSymbols(path, "--undefined-only")) {
        const std::string name = symbol.substr(symbol.find(' ') + 1);
        // rfind with position 0 can match only at the start, so this is a prefix test: "glClear"
        // passes and "dlsym" does not.
        if (name.rfind("gl", 0) != 0)
            continue;
        ++imported;
        // RTLD_DEFAULT searches in the normal global order, the executable first, so a recorder
        // function exported from here is found before the one in the OpenGL library.
        void* function = dlsym(RTLD_DEFAULT, name.c_str());
        Dl_info where{};
        ASSERT_NE(function, nullptr) << name;
        ASSERT_NE(dladdr(function, &where), 0) << name;
        EXPECT_EQ(where.dli_fbase, self.dli_fbase) << name << " is not recorded";
    }
    // Keeps the test from passing on an empty loop, as would happen if nm listed nothing or the
    // module fetched its OpenGL functions in another way.
    EXPECT_GT(imported, 10);
}

} // namespace
