/*
 * Runs a table of conformance checks against one transition plug-in, driving it as a host would
 * and judging result codes, OpenGL errors, leftover objects, context state and pixels. Each check
 * builds its own Harness, which opens a session on the bundle, gets plug-in objects from the
 * module's factory and wraps calls so that an OpenGL error becomes a recorded failure. The session
 * has to be open before anything else, and where leaks are looked for, the census of live objects
 * comes before the plug-in is created. Findings go to the CheckContext, which turns them into one
 * line of text.
 */
#include "Checks.h"

#include <algorithm>
#include <chrono>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <set>

#include "GlObjects.h"
#include "TestCards.h"

namespace mixhost {

// Keeps the text of the first problem and only counts the later ones, so a check may go on after a
// failure, or fail inside a long loop, without growing the report.
void CheckContext::fail(const std::string& problem) {
    if (problems_++ == 0)
        first_ = problem;
}

// The summary is used only while the count is zero, so checks may set it at their end without
// asking whether anything failed. Three calls of fail() give the first text followed by "(and 2
// more)".
std::string CheckContext::reason() const {
    if (problems_ == 0)
        return summary_;
    if (problems_ == 1)
        return first_;
    return first_ + " (and " + std::to_string(problems_ - 1) + " more)";
}

namespace {

using Plugin = IMixPluginVideoTransition8;

// Text of a position for failure messages, exact enough to repeat the frame that failed.
std::string describe(float position) {
    if (std::isnan(position))
        return "nan";
    // -0 compares equal to 0, so only the sign bit tells the two apart.
    if (position == 0.0f && std::signbit(position))
        return "-0";
    char text[32];
    // Nine significant digits tell any two floats apart: the float just below 1 prints as
    // 0.99999994, where fewer digits could round it to 1.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(position));
    return text;
}

std::string glErrorName(GLenum error) {
    switch (error) {
    case GL_INVALID_ENUM:
        return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
        return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
        return "GL_INVALID_OPERATION";
    case GL_STACK_OVERFLOW:
        return "GL_STACK_OVERFLOW";
    case GL_STACK_UNDERFLOW:
        return "GL_STACK_UNDERFLOW";
    case GL_OUT_OF_MEMORY:
        return "GL_OUT_OF_MEMORY";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
        return "GL_INVALID_FRAMEBUFFER_OPERATION";
    // A code without a name here keeps its decimal number, so the failure can still be looked up.
    default:
        return "GL error " + std::to_string(error);
    }
}

// glGetError hands back one recorded error at a time, so it is asked until none is left. The limit
// of 64 keeps this from looping for ever should the context go on reporting an error.
void drainGlErrors() {
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// The OpenGL objects alive in the context over the name range a plug-in
// could have been given.
GlObjects liveObjects() {
    // Probing names may itself raise errors; they are dropped here so that they are not charged to
    // the plug-in's next call.
    GlObjects objects = liveGlObjects();
    drainGlErrors();
    return objects;
}

// True for a text of at least one character whose terminator lies within the first limit bytes, so
// a limit of 256 allows 255 characters. Control characters are refused, bytes from 0x80 up pass,
// and so UTF-8 text is accepted.
bool printable(const char* text, size_t limit) {
    if (text == nullptr)
        return false;
    for (size_t i = 0; i < limit; ++i) {
        // Without the unsigned type, a byte such as 0xC3 would be negative where char is signed
        // and fall below 0x20.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\0')
            return i > 0;
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    // No terminator within the limit; nothing beyond it has been read.
    return false;
}

// A context, a host and the bundle's module, and the plug-in calls made
// through it, each followed by a look at glGetError.
class Harness {
public:
    // Only stores the context. The session stays empty until open() succeeds, and nothing else
    // here may be used before that.
    explicit Harness(CheckContext& context) : context_(context) {}

    // Opens the bundle and prepares a host whose two decks hold test cards of the output's size.
    // Any failure is recorded as a setup problem, so callers just return on false. The size check
    // uses the session's OpenGL context and therefore runs only after the session has opened.
    bool open(int width, int height) {
        std::string error;
        if (!session_.open(context_.options.bundle, error) ||
            !checkPictureSize(*session_.gl, width, height, "output", error)) {
            context_.fail("setup: " + error);
            return false;
        }
        // The host is made here and no plug-in yet, which leaves each check free to choose when
        // the object is created and to take a census first.
        session_.host.reset(new Host(width, height));
        for (int deck = 1; deck <= 2; ++deck)
            host().deck(deck).setPicture(makeTestCard(deck, width, height));
        // Errors from setting up the pictures are not the plug-in's and are dropped.
        drainGlErrors();
        return true;
    }

    // Valid only after open() has returned true, since the host is made there.
    Host& host() { return *session_.host; }
    const PluginModule& module() const { return *session_.module; }

    // A new object from the factory with the interface's identifiers, not
    // yet connected; null (and a failure) when refused.
    TransitionPtr create() {
        // Starts as null so that a factory returning S_OK without handing over an object is caught
        // below.
        void* object = nullptr;
        const HRESULT result =
            module().factory()(&CLSID_MixPlugin8, &IID_IMixPluginVideoTransition8, &object);
        if (result != S_OK || object == nullptr) {
            context_.fail("the factory refused the interface's identifiers (result " +
                          std::to_string(result) + ")");
            return nullptr;
        }
        // The TransitionPtr owns the object from here on, so a check may return early without
        // giving it up by hand.
        return TransitionPtr(static_cast<Plugin*>(object));
    }

    // open(), then start(): the set-up most checks begin with; null (and a
    // failure) when either step fails.
    TransitionPtr openAndStart(int width, int height) {
        // start() is not reached when open() fails, because it needs the module and the host.
        return open(width, height) ? start() : nullptr;
    }

    // create(), then the host members and OnLoad, as a host starts a plug-in.
    TransitionPtr start() {
        TransitionPtr plugin = create();
        if (plugin == nullptr)
            return nullptr;
        // The host members must be in place before OnLoad, because that is where the plug-in calls
        // back to register its parameters.
        host().connect(plugin.get(), module().bundle());
        const HRESULT loaded = call("OnLoad", [&] { return plugin->OnLoad(); });
        // A failing OnLoad is recorded but the object is still returned. Null from this method
        // means only that there is no object to test.
        if (loaded != S_OK)
            context_.fail("OnLoad returned " + std::to_string(loaded));
        return plugin;
    }

    // Runs one plug-in call and blames it for an OpenGL error found afterwards. Errors are drained
    // before, so that older ones are not charged to this call, and after, so that a call adds at
    // most one failure here however many errors it raised. The result code is passed on unjudged;
    // each caller decides what it should be.
    template <class Call> HRESULT call(const std::string& what, Call operation) {
        drainGlErrors();
        const HRESULT result = operation();
        const GLenum error = glGetError();
        if (error != GL_NO_ERROR)
            context_.fail(glErrorName(error) + " after " + what);
        drainGlErrors();
        return result;
    }

    HRESULT init(Plugin* plugin) {
        return call("OnDeviceInit", [&] { return plugin->OnDeviceInit(); });
    }
    HRESULT close(Plugin* plugin) {
        return call("OnDeviceClose", [&] { return plugin->OnDeviceClose(); });
    }
    // Starts a new host frame and then draws, so the position is tried on a frame the host has
    // just set up. To look at the picture, read it before the next draw.
    HRESULT draw(Plugin* plugin, float position) {
        host().beginFrame();
        drainGlErrors();
        return call("OnDraw(" + describe(position) + ")", [&] { return plugin->OnDraw(position); });
    }
    // Draws and insists on 0 (drawn) or 1 (the host gave too little).
    HRESULT drawChecked(Plugin* plugin, float position) {
        const HRESULT result = draw(plugin, position);
        if (result != S_OK && result != S_FALSE)
            context_.fail("OnDraw(" + describe(position) + ") returned " + std::to_string(result));
        return result;
    }
    // Takes the object out of its owner before calling Release, otherwise the owner would let go
    // of it a second time. The pointer passed in is null afterwards.
    HRESULT release(TransitionPtr& plugin) {
        Plugin* object = plugin.release();
        return call("Release", [&] { return object->Release(); });
    }

private:
    // Borrowed, not owned: the context must outlive the harness.
    CheckContext& context_;
    // Belongs to this harness, so checks do not hand sessions on to one another.
    Session session_;
};

// Judges by alpha alone: starting at byte 3 and stepping by 4 visits only the alpha bytes. An
// opaque black pixel therefore counts as content, a coloured one with alpha 0 does not.
bool hasContent(const Image& frame) {
    for (size_t i = 3; i < frame.rgba.size(); i += 4)
        if (frame.rgba[i] != 0)
            return true;
    return false;
}

// --- factory -------------------------------------------------------------

void checkFactoryRefusals(CheckContext& c) {
    // Hands the factory identifier pairs that are wrong in one way each and expects a refusal that
    // leaves the output pointer alone.
    Harness h(c);
    if (!h.open(16, 16))
        return;
    struct Case {
        const char* what;
        TMixGUID classId;
        TMixGUID interfaceId;
    };
    std::vector<Case> cases;
    // Each case starts from the right pair and then spoils it, so a case that is accepted tells
    // which part of the identifiers the factory does not compare.
    auto add = [&cases](const char* what, void (*change)(TMixGUID&, TMixGUID&)) {
        Case next = {what, CLSID_MixPlugin8, IID_IMixPluginVideoTransition8};
        change(next.classId, next.interfaceId);
        cases.push_back(next);
    };
    add("a class identifier with Data1 changed", [](TMixGUID& id, TMixGUID&) { id.Data1 ^= 1; });
    add("a class identifier with a Data4 byte changed",
        [](TMixGUID& id, TMixGUID&) { id.Data4[7] ^= 0x80; });
    // Bit 40 lies outside the low 32 bits, so a factory that compares Data1 as a 32-bit number
    // would take this for the right identifier.
    add("a class identifier with Data1's upper half set",
        [](TMixGUID& id, TMixGUID&) { id.Data1 |= 1ull << 40; });
    // Padding takes part in the comparison too: a pair that is right in the other fields must
    // still be refused.
    add("a class identifier with non-zero padding",
        [](TMixGUID& id, TMixGUID&) { id.padding[3] = 1; });
    add("an interface identifier with Data2 changed",
        [](TMixGUID&, TMixGUID& id) { id.Data2 ^= 0x100; });
    add("an interface identifier with a Data4 byte changed",
        [](TMixGUID&, TMixGUID& id) { id.Data4[0] ^= 1; });
    add("an interface identifier with non-zero padding",
        [](TMixGUID&, TMixGUID& id) { id.padding[0] = 0xFF; });
    add("the two identifiers swapped", [](TMixGUID& a, TMixGUID& b) { std::swap(a, b); });
    add("the class identifier twice", [](TMixGUID& a, TMixGUID& b) { b = a; });
    add("all-zero identifiers", [](TMixGUID& a, TMixGUID& b) { a = b = TMixGUID{}; });

    // Its address is a value the factory has no reason to write, so any write to the pointer
    // shows, even one of null.
    int sentinel = 0;
    for (const Case& test : cases) {
        void* object = &sentinel;
        const HRESULT result = h.module().factory()(&test.classId, &test.interfaceId, &object);
        if (result == S_OK) {
            c.fail(std::string("the factory accepted ") + test.what);
            // An object handed over by mistake is still given up properly. The sentinel and null
            // are not objects and must not be treated as such.
            if (object != &sentinel && object != nullptr)
                TransitionPtr(static_cast<Plugin*>(object)).reset();
            // The tests below concern refusals only and would report an accepted pair a second
            // time.
            continue;
        }
        if (result != MIX_CLASS_REFUSED)
            c.fail(std::string("the factory refused ") + test.what + " with " +
                   std::to_string(result) + ", not -1");
        if (object != &sentinel)
            c.fail(std::string("the factory wrote the object pointer when refusing ") + test.what);
    }
    c.summary(std::to_string(cases.size()) +
              " wrong identifier pairs refused with -1, the object pointer untouched");
}

void checkFactoryObjects(CheckContext& c) {
    Harness h(c);
    if (!h.open(16, 16))
        return;
    // Both objects are alive at the same time. Were the first released before the second is made,
    // the allocator could reuse its address and the comparison would say nothing.
    TransitionPtr first = h.create();
    TransitionPtr second = h.create();
    if (first == nullptr || second == nullptr)
        return;
    if (first.get() == second.get())
        c.fail("two factory calls returned the same object");
    // Looked at before connect(), so a member that is not null was set by the plug-in's side and
    // not by the host.
    for (Plugin* plugin : {first.get(), second.get()}) {
        if (plugin->moduleHandle != nullptr || plugin->HostCallbacks != nullptr ||
            plugin->GetDeckVertices != nullptr || plugin->RenderDeck != nullptr ||
            plugin->reservedHostMember != nullptr || plugin->GetDeckTexture != nullptr)
            c.fail("a new object's host members are not all null");
    }
    // If the first Release fails, the second is not tried here; that object stays with its
    // TransitionPtr.
    if (h.release(first) != S_OK || h.release(second) != S_OK)
        c.fail("Release of a fresh object did not return 0");
    c.summary("two calls gave two distinct objects with null host members");
}

// --- identity and parameters ---------------------------------------------

void checkIdentity(CheckContext& c) {
    // Asks for the name and author twice, once on the bare object and once after loading, and
    // insists on the same answer and on untouched other fields.
    Harness h(c);
    if (!h.open(16, 16))
        return;
    TransitionPtr plugin = h.create();
    if (plugin == nullptr)
        return;
    static const char hostDescription[] = "host's description";
    std::string names[2];
    for (int round = 0; round < 2; ++round) {
        TMixPluginInfo8 info = {};
        info.Description = hostDescription;
        info.Version = hostDescription;
        // Flags and Reserved get patterns rather than zeros, so that a plug-in clearing the fields
        // is noticed as well.
        info.Flags = 0xA5A5A5A5u;
        for (uint32_t& word : info.Reserved)
            word = 0x5A5A5A5Au;
        const TMixPluginInfo8 before = info;
        const char* when = round == 0 ? " before OnLoad" : " after OnLoad";
        const HRESULT result =
            h.call("OnGetPluginInfo", [&] { return plugin->OnGetPluginInfo(&info); });
        if (result != S_OK)
            c.fail(std::string("OnGetPluginInfo returned ") + std::to_string(result) + when);
        if (!printable(info.PluginName, 256))
            c.fail(std::string("no printable name of 1 to 255 characters") + when);
        if (!printable(info.Author, 256))
            c.fail(std::string("no printable author of 1 to 255 characters") + when);
        // Description and Version are compared as pointers: pointing them at another copy of the
        // same text counts as a change.
        if (info.Description != before.Description || info.Version != before.Version ||
            info.Flags != before.Flags ||
            std::memcmp(info.Reserved, before.Reserved, sizeof info.Reserved) != 0)
            c.fail(std::string("OnGetPluginInfo changed fields other than name and author") + when);
        // The text is put together only when both strings passed printable(), because appending a
        // null or unterminated string would read invalid memory.
        const std::string text =
            printable(info.PluginName, 256) && printable(info.Author, 256)
                ? std::string("\"") + info.PluginName + "\" by \"" + info.Author + "\""
                : std::string();
        names[round] = text;
        // Loading sits at the end of the first round, so both rounds run the same tests and differ
        // only in whether OnLoad has happened.
        if (round == 0) {
            h.host().connect(plugin.get(), h.module().bundle());
            h.call("OnLoad", [&] { return plugin->OnLoad(); });
        }
    }
    // Compares the texts, not the addresses, so the plug-in may return a different buffer as long
    // as it says the same.
    if (names[0] != names[1])
        c.fail("the name or author changed after OnLoad");
    c.summary(names[0] + ", the same before and after OnLoad, other fields untouched");
}

std::string kindText(int kind) {
    return kind == MIX_PARAM_BUTTON   ? "button"
           : kind == MIX_PARAM_SWITCH ? "switch"
           : kind == MIX_PARAM_SLIDER ? "slider"
                                      : "kind " + std::to_string(kind);
}

// Checks what the plug-in registers in OnLoad, draws frames with the registered values changed,
// and then loads a second object against a host that refuses registration.
void checkParameters(CheckContext& c) {
    Harness h(c);
    TransitionPtr plugin = h.openAndStart(32, 32);
    if (plugin == nullptr)
        return;
    // A copy, since the second object further down is connected to the same host and may change
    // the host's own list.
    std::vector<RegisteredParameter> parameters = h.host().parameters;
    std::set<int> ids;
    std::string list;
    for (const RegisteredParameter& p : parameters) {
        const std::string label = "parameter \"" + p.name + "\"";
        if (p.value == nullptr)
            c.fail(label + " registered without a value address");
        if (!printable(p.name.c_str(), 256))
            c.fail("a parameter with an empty or unprintable name");
        if (!printable(p.shortName.c_str(), 256))
            c.fail(label + " has an empty or unprintable short name");
        // Treats the kinds as a range running from button to slider; a kind added outside those
        // two ends would be reported as unknown.
        if (p.kind < MIX_PARAM_BUTTON || p.kind > MIX_PARAM_SLIDER)
            c.fail(label + " has the unknown kind " + std::to_string(p.kind));
        // insert() reports false for an id already in the set, so with ids 3, 5, 3 the third
        // parameter is the one named.
        if (!ids.insert(p.id).second)
            c.fail(label + " reuses the id " + std::to_string(p.id));
        if (!std::isfinite(p.defaultValue))
            c.fail(label + " has a default that is not a finite number");
        // Holds 159 characters and a terminator; a longer entry is cut short in the summary, which
        // does no harm to the tests.
        char entry[160];
        std::snprintf(entry, sizeof entry, "%s\"%s\" (%s) %s id %d default %g",
                      list.empty() ? "" : "; ", p.name.c_str(), p.shortName.c_str(),
                      kindText(p.kind).c_str(), p.id, static_cast<double>(p.defaultValue));
        list += entry;
    }

    // Every value the host may keep must give working frames.
    (void)h.init(plugin.get());
    for (const RegisteredParameter& p : parameters) {
        if (p.value == nullptr)
            continue;
        // Zero comes last, so each parameter is left at 0 while the next one is tried;
        // combinations of parameters set to 1 are not covered. The positions rise to 1 and come
        // back to 0, so each value is drawn in both directions and ends at rest.
        for (int value : {1, 0}) {
            *p.value = value;
            for (float position : {0.0f, 0.3f, 0.7f, 1.0f, 0.6f, 0.0f})
                (void)h.drawChecked(plugin.get(), position);
        }
    }

    // A host that refuses the registration must not make OnLoad fail.
    TransitionPtr refused = h.create();
    if (refused != nullptr) {
        // Has to be set before OnLoad, where the registration is made, and is put back afterwards
        // so that the host answers normally again.
        h.host().registerParameterResult = E_NOTIMPL;
        h.host().connect(refused.get(), h.module().bundle());
        const HRESULT loaded = h.call("OnLoad", [&] { return refused->OnLoad(); });
        if (loaded != S_OK)
            c.fail("OnLoad returned " + std::to_string(loaded) +
                   " when the host refused RegisterParameter");
        h.host().registerParameterResult = S_OK;
    }
    c.summary(parameters.empty() ? std::string("no parameters registered")
                                 : std::to_string(parameters.size()) + " registered: " + list +
                                       "; frames work with each value");
}

// Calls the operations that take a parameter id or fill a caller's record, with ids that may not
// exist, and looks for writes outside what was offered.
void checkDefaults(CheckContext& c) {
    Harness h(c);
    TransitionPtr plugin = h.openAndStart(16, 16);
    if (plugin == nullptr)
        return;
    // Ids below, at and far above the usual start of numbering, followed by the registered ones.
    // An id that appears twice is just tried twice.
    std::vector<int> ids = {-1, 0, 1, 99};
    for (const RegisteredParameter& p : h.host().parameters)
        ids.push_back(p.id);
    for (int id : ids) {
        // The result is not judged, since the id may be unknown to the plug-in; only an OpenGL
        // error counts.
        h.call("OnParameter", [&] { return plugin->OnParameter(id); });
        // 64 bytes offered, 16 guard bytes after them.
        unsigned char buffer[80];
        // The fill value is not zero, so a terminator found later must have been written by the
        // plug-in, and a guard byte that differs from it shows an overrun.
        std::memset(buffer, 0xCD, sizeof buffer);
        const HRESULT result = h.call("OnGetParameterString", [&] {
            return plugin->OnGetParameterString(id, reinterpret_cast<char*>(buffer), 64);
        });
        for (size_t i = 64; i < sizeof buffer; ++i)
            if (buffer[i] != 0xCD) {
                c.fail("OnGetParameterString(" + std::to_string(id) +
                       ") wrote past the 64 bytes it was given");
                // One changed guard byte proves the overrun; going on could add up to 15 more
                // failures for the same call.
                break;
            }
        // Only a result of 0 promises a text. With any other result the buffer may be left as it
        // was.
        if (result == S_OK && std::memchr(buffer, '\0', 64) == nullptr)
            c.fail("OnGetParameterString(" + std::to_string(id) +
                   ") returned 0 without a terminated text");
        // With a size of 0 there is no room even for a terminator, so the first bytes must stay as
        // they are.
        unsigned char empty[4] = {0xCD, 0xCD, 0xCD, 0xCD};
        h.call("OnGetParameterString",
               [&] { return plugin->OnGetParameterString(id, reinterpret_cast<char*>(empty), 0); });
        if (empty[0] != 0xCD || empty[1] != 0xCD)
            c.fail("OnGetParameterString wrote into a buffer of size 0");
    }
    TMixPluginInterface8 ui = {};
    // A marker that shows whether the record was written. Filling it and returning 0 is accepted,
    // as is failing without touching it.
    ui.Type = 0xA5A5A5A5u;
    const HRESULT result =
        h.call("OnGetUserInterface", [&] { return plugin->OnGetUserInterface(&ui); });
    if (result != S_OK && ui.Type != 0xA5A5A5A5u)
        c.fail("OnGetUserInterface wrote the record and still reported a failure");
    c.summary("OnParameter, OnGetParameterString (within its size) and OnGetUserInterface "
              "are safe for ids -1, 0, 1, 99 and each registered id");
}

// --- order of device calls -----------------------------------------------

// Release on an object whose device never started returns 0 and leaves no
// OpenGL object behind, whether or not the host connected and loaded it.
void checkReleaseBeforeInit(CheckContext& c, bool connected) {
    Harness h(c);
    if (!h.open(16, 16))
        return;
    // Taken after open(), so the host's own objects are left out, and before the plug-in exists,
    // so anything it makes while loading is counted.
    const GlObjects before = liveObjects();
    TransitionPtr plugin = connected ? h.start() : h.create();
    if (plugin == nullptr)
        return;
    const std::string when =
        connected ? "Release without OnDeviceInit" : "Release straight after the factory";
    if (h.release(plugin) != S_OK)
        c.fail(when + " did not return 0");
    const GlObjects left = addedGlObjects(before, liveObjects());
    if (left.count() > 0)
        c.fail("after Release: " + describeGlObjects(left) + " still alive");
    c.summary(connected ? "connected and loaded, never initialised: Release returns 0 and "
                          "leaves nothing"
                        : "Release straight after the factory, with no host members set, "
                          "returns 0");
}

// The table of checks holds functions that take only a context, so each value of the flag gets a
// function of its own.
void checkReleaseFresh(CheckContext& c) {
    checkReleaseBeforeInit(c, false);
}
void checkReleaseWithoutInit(CheckContext& c) {
    checkReleaseBeforeInit(c, true);
}

void checkDrawBeforeInit(CheckContext& c) {
    Harness h(c);
    TransitionPtr plugin = h.openAndStart(32, 32);
    if (plugin == nullptr)
        return;
    (void)h.drawChecked(plugin.get(), 0.5f);
    // Read before the next draw starts another frame. An empty picture is accepted here: without
    // OnDeviceInit a plug-in may build its resources late or draw nothing in the middle of a move.
    const bool drewMiddle = hasContent(h.host().readFrame());
    (void)h.drawChecked(plugin.get(), 0.0f);
    const bool drewRest = hasContent(h.host().readFrame());
    // At rest there is less freedom: the frame must show something even though the device was
    // never started.
    if (!drewRest)
        c.fail("a frame at rest drew nothing after OnDraw without OnDeviceInit");
    (void)h.close(plugin.get());
    c.summary(std::string("OnDraw without OnDeviceInit: ") +
              (drewMiddle ? "the plug-in built its resources and drew"
                          : "nothing drawn in the middle, no error") +
              "; frames at rest drawn");
}

// Calls OnDeviceInit ten times without a close in between; the plug-in must not pile up OpenGL
// objects.
void checkInitTwice(CheckContext& c) {
    Harness h(c);
    if (!h.open(32, 32))
        return;
    const GlObjects before = liveObjects();
    TransitionPtr plugin = h.start();
    if (plugin == nullptr)
        return;
    std::vector<HRESULT> results;
    GlObjects heldAfterOne;
    bool grew = false;
    for (int i = 1; i <= 10; ++i) {
        results.push_back(h.init(plugin.get()));
        const GlObjects now = addedGlObjects(before, liveObjects());
        if (i == 1) {
            // Counts are compared, not names, so a plug-in that deletes its objects and makes new
            // ones passes. With two objects leaked per call, the failure appears at the second
            // call, and grew keeps the later calls from repeating it.
            heldAfterOne = now;
        } else if (!grew && now.count() > heldAfterOne.count()) {
            grew = true;
            c.fail("after " + std::to_string(i) + " OnDeviceInit calls the plug-in holds " +
                   describeGlObjects(now) + ", after one it held " +
                   describeGlObjects(heldAfterOne));
        }
    }
    for (size_t i = 0; i < results.size(); ++i)
        if (results[i] != results[0])
            c.fail("OnDeviceInit returned " + std::to_string(results[0]) + " the first time and " +
                   std::to_string(results[i]) + " the " + std::to_string(i + 1) + "th time");
    // Needed besides the comparison above, which ten equal failures would pass.
    if (results[0] != S_OK)
        c.fail("OnDeviceInit returned " + std::to_string(results[0]));
    (void)h.drawChecked(plugin.get(), 0.0f);
    (void)h.drawChecked(plugin.get(), 0.5f);
    c.summary("OnDeviceInit 10 times in a row returns 0 each time and holds " +
              describeGlObjects(heldAfterOne) + " throughout");
}

void checkCloseTwice(CheckContext& c) {
    Harness h(c);
    TransitionPtr plugin = h.openAndStart(32, 32);
    if (plugin == nullptr)
        return;
    // The device was never started, so there is nothing to close, and this must still count as
    // success.
    if (h.close(plugin.get()) != S_OK)
        c.fail("OnDeviceClose before any OnDeviceInit did not return 0");
    (void)h.init(plugin.get());
    (void)h.drawChecked(plugin.get(), 0.0f);
    (void)h.drawChecked(plugin.get(), 0.5f);
    // The second pass closes a plug-in whose resources are already gone.
    for (int i = 0; i < 2; ++i)
        if (h.close(plugin.get()) != S_OK)
            c.fail("OnDeviceClose after OnDeviceInit did not return 0 on call " +
                   std::to_string(i + 1));
    c.summary("OnDeviceClose before init, and twice after it, returns 0");
}

// Tests OnDeviceClose by itself: the census is taken while the object still exists, so a clean-up
// done only in Release does not count. OnDeviceInit runs twice first, so a first set of objects
// dropped by the second call would show up as well.
void checkCloseReleases(CheckContext& c) {
    Harness h(c);
    if (!h.open(32, 32))
        return;
    const GlObjects before = liveObjects();
    TransitionPtr plugin = h.start();
    if (plugin == nullptr)
        return;
    (void)h.init(plugin.get());
    (void)h.init(plugin.get());
    (void)h.drawChecked(plugin.get(), 0.0f);
    (void)h.drawChecked(plugin.get(), 0.5f);
    // Described while the objects are alive; after the close there should be nothing left to list.
    const std::string held = describeGlObjects(addedGlObjects(before, liveObjects()));
    (void)h.close(plugin.get());
    const GlObjects left = addedGlObjects(before, liveObjects());
    if (left.count() > 0)
        c.fail("after OnDeviceClose: " + describeGlObjects(left) + " still alive");
    c.summary("in use the plug-in held " + held + "; OnDeviceClose released all of it");
}

void checkDrawAfterClose(CheckContext& c) {
    Harness h(c);
    TransitionPtr plugin = h.openAndStart(32, 32);
    if (plugin == nullptr)
        return;
    (void)h.init(plugin.get());
    (void)h.close(plugin.get());
    (void)h.drawChecked(plugin.get(), 0.0f);
    (void)h.drawChecked(plugin.get(), 0.5f);
    // Either answer is accepted. What fails this check is a result other than 0 or 1, or an OpenGL
    // error; the close, init and draw that follow show that the plug-in can be started again.
    const bool drew = hasContent(h.host().readFrame());
    (void)h.close(plugin.get());
    (void)h.init(plugin.get());
    (void)h.drawChecked(plugin.get(), 0.5f);
    c.summary(std::string("OnDraw after OnDeviceClose: ") +
              (drew ? "the plug-in rebuilt its resources and drew" : "no error, nothing drawn"));
}

// --- OpenGL objects and state --------------------------------------------

void checkObjectsAfterRelease(CheckContext& c) {
    // Takes the plug-in through moves, a repeated init and a restart, and then releases it without
    // a closing OnDeviceClose, so Release itself has to free what is still held.
    Harness h(c);
    if (!h.open(32, 32))
        return;
    // The host's own objects (deck textures, output) are alive already.
    const GlObjects before = liveObjects();
    TransitionPtr plugin = h.start();
    if (plugin == nullptr)
        return;
    (void)h.init(plugin.get());
    for (float position : {0.0f, 0.5f, 1.0f, 0.5f})
        (void)h.drawChecked(plugin.get(), position);
    (void)h.init(plugin.get());
    (void)h.drawChecked(plugin.get(), 0.5f);
    (void)h.close(plugin.get());
    (void)h.init(plugin.get());
    (void)h.drawChecked(plugin.get(), 0.5f);
    const std::string held = describeGlObjects(addedGlObjects(before, liveObjects()));
    if (h.release(plugin) != S_OK)
        c.fail("Release did not return 0");
    const GlObjects left = addedGlObjects(before, liveObjects());
    // The census covers names up to kCensusNames only, so the limit is stated with the result.
    if (left.count() > 0)
        c.fail("after Release: " + describeGlObjects(left) + " still alive (names 1 to " +
               std::to_string(kCensusNames) + " looked at, the host's own left out)");
    c.summary("in use: " + held + "; after Release nothing of the plug-in's is alive (names 1 to " +
              std::to_string(kCensusNames) + ")");
}

// A snapshot of the context state that the plug-in shares with the host. The deck arrays are
// indexed by deck number minus one, and the four parameters are the minifying and magnifying
// filters and the two wrap modes.
struct GlState {
    GLint program = 0;
    GLint drawFramebuffer = 0;
    GLint readFramebuffer = 0;
    GLint viewport[4] = {0, 0, 0, 0};
    GLboolean blend = GL_FALSE;
    GLint blendSource = 0;
    GLint blendDestination = 0;
    GLint matrixMode = 0;
    GLfloat projection[16] = {};
    GLfloat modelview[16] = {};
    GLint activeTexture = 0;
    GLint deckParameters[2][4] = {};
    bool deckAlive[2] = {false, false};
};

// Takes the snapshot and leaves bindings and the active unit as it found them, so it can be called
// between plug-in calls without changing what the next one sees.
GlState readState(Host& host) {
    GlState s;
    glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.drawFramebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &s.readFramebuffer);
    glGetIntegerv(GL_VIEWPORT, s.viewport);
    s.blend = glIsEnabled(GL_BLEND);
    glGetIntegerv(GL_BLEND_SRC_RGB, &s.blendSource);
    glGetIntegerv(GL_BLEND_DST_RGB, &s.blendDestination);
    glGetIntegerv(GL_MATRIX_MODE, &s.matrixMode);
    glGetFloatv(GL_PROJECTION_MATRIX, s.projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, s.modelview);
    // Must be read before the switch to unit 7 below, because it is also the value that is
    // restored at the end.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &s.activeTexture);
    // The deck textures' own parameters, read on a spare unit and put back.
    GLint bound = 0;
    glActiveTexture(GL_TEXTURE7);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    for (int deck = 1; deck <= 2; ++deck) {
        const GLuint texture = host.deck(deck).texture();
        // Asked before the bind on purpose: binding a deleted name can create a new texture under
        // it, and the answer would then be true.
        s.deckAlive[deck - 1] = glIsTexture(texture) == GL_TRUE;
        glBindTexture(GL_TEXTURE_2D, texture);
        const GLenum names[4] = {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER, GL_TEXTURE_WRAP_S,
                                 GL_TEXTURE_WRAP_T};
        for (int i = 0; i < 4; ++i)
            glGetTexParameteriv(GL_TEXTURE_2D, names[i], &s.deckParameters[deck - 1][i]);
    }
    // Order matters: the old texture goes back while unit 7 is still active, and only then is the
    // host's unit selected again.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    glActiveTexture(static_cast<GLenum>(s.activeTexture));
    drainGlErrors();
    return s;
}

// Compares a snapshot with the host's own and names the call that came before it. The active
// texture unit is left out; it is reported but not judged.
void compareState(CheckContext& c, const GlState& host, const GlState& now,
                  const std::string& after) {
    // Compared with 0 rather than with the snapshot: the rule is that no program stays current at
    // all.
    if (now.program != 0)
        c.fail("program " + std::to_string(now.program) + " left current after " + after);
    if (now.drawFramebuffer != host.drawFramebuffer || now.readFramebuffer != host.readFramebuffer)
        c.fail("the host's framebuffer binding changed by " + after);
    if (std::memcmp(now.viewport, host.viewport, sizeof now.viewport) != 0)
        c.fail("the viewport changed by " + after);
    if (now.blend != host.blend || now.blendSource != host.blendSource ||
        now.blendDestination != host.blendDestination)
        c.fail("the host's blending changed by " + after);
    // The matrices are compared bit by bit with no tolerance. Saving and restoring them passes;
    // computing them again with a small rounding difference does not.
    if (now.matrixMode != host.matrixMode ||
        std::memcmp(now.projection, host.projection, sizeof now.projection) != 0 ||
        std::memcmp(now.modelview, host.modelview, sizeof now.modelview) != 0)
        c.fail("the host's matrices changed by " + after);
    // A deleted texture is reported as deleted only, since its parameters would then mean nothing.
    for (int deck = 0; deck < 2; ++deck) {
        if (!now.deckAlive[deck])
            c.fail("deck " + std::to_string(deck + 1) + "'s texture was deleted by " + after);
        else if (std::memcmp(now.deckParameters[deck], host.deckParameters[deck],
                             sizeof now.deckParameters[deck]) != 0)
            c.fail("deck " + std::to_string(deck + 1) + "'s texture parameters changed by " +
                   after);
    }
}

void checkStateAfterFrame(CheckContext& c) {
    Harness h(c);
    TransitionPtr plugin = h.openAndStart(32, 32);
    if (plugin == nullptr)
        return;
    // Blending is asked for before the frame begins, so the snapshot is taken with it requested
    // and a plug-in that turns it off can be noticed.
    h.host().blend = true;
    h.host().beginFrame();
    // The reference for all comparisons below. Each draw starts with beginFrame() as well, so
    // later snapshots are measured against the same starting point.
    const GlState host = readState(h.host());
    (void)h.init(plugin.get());
    compareState(c, host, readState(h.host()), "OnDeviceInit");
    GLint activeAfterMiddle = 0;
    for (float position : {0.0f, 0.25f, 0.5f, 1.0f, 0.75f, 0.0f}) {
        (void)h.drawChecked(plugin.get(), position);
        const GlState now = readState(h.host());
        compareState(c, host, now, "OnDraw(" + describe(position) + ")");
        // Keeps the unit left active by the latest position between the ends, which is 0.75, for
        // the summary.
        if (position != 0.0f && position != 1.0f)
            activeAfterMiddle = now.activeTexture;
    }
    (void)h.close(plugin.get());
    compareState(c, host, readState(h.host()), "OnDeviceClose");
    c.summary("no program current, framebuffer, viewport, blending, matrices and deck textures "
              "as the host set them; texture unit " +
              std::to_string(activeAfterMiddle - GL_TEXTURE0) + " left active");
}

// --- frames ----------------------------------------------------------------

// A colour ramp: red follows x, green follows y, blue is the deck's own.
Image ramp(int width, int height, unsigned char blue) {
    Image image;
    image.width = width;
    image.height = height;
    // The cast makes the whole product size_t, so a large picture does not overflow int.
    image.rgba.resize(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* p = image.pixel(x, y);
            // At width 64, x = 0 gives 0, x = 32 gives 129 and x = 63 gives 255. max() avoids a
            // division by zero for a picture one pixel wide. As red and green depend on the place,
            // a shifted or mirrored picture differs as well as the wrong deck.
            p[0] = static_cast<unsigned char>(255 * x / std::max(1, width - 1));
            p[1] = static_cast<unsigned char>(255 * y / std::max(1, height - 1));
            p[2] = blue;
            p[3] = 255;
        }
    return image;
}

// The share of pixels differing by more than `tolerance` in any channel.
double differingShare(const Image& a, const Image& b, int tolerance) {
    // Both images must have the same size, because b is read at the indices of a. The break counts
    // a pixel once even if several channels differ.
    size_t differing = 0;
    for (size_t i = 0; i < a.rgba.size(); i += 4)
        for (int k = 0; k < 4; ++k)
            if (std::abs(a.rgba[i + k] - b.rgba[i + k]) > tolerance) {
                ++differing;
                break;
            }
    // rgba holds four bytes a pixel, hence the factor 4: 41 differing pixels of 4096 give 164 /
    // 16384, about 0.01001. An empty image counts as wholly different, so it cannot pass as a
    // match.
    return a.rgba.empty() ? 1.0 : static_cast<double>(differing) * 4 / a.rgba.size();
}

// Compares the plug-in's frames at and next to the ends of a move with the same deck drawn by the
// host alone.
void checkEndpoints(CheckContext& c) {
    const int size = 64;
    Harness h(c);
    if (!h.open(size, size))
        return;
    Host& host = h.host();
    host.deck(1).setPicture(ramp(size, size, 0));
    host.deck(2).setPicture(ramp(size, size, 255));
    // Drawn by the host before the plug-in is created, with the same pictures and output, so
    // whatever the host's own drawing does to a picture is in the reference too.
    Image reference[2];
    for (int deck = 1; deck <= 2; ++deck) {
        host.beginFrame();
        host.drawDeck(deck, host.deck(deck).vertices());
        reference[deck - 1] = host.readFrame();
    }
    TransitionPtr plugin = h.start();
    if (plugin == nullptr)
        return;
    (void)h.init(plugin.get());
    // The steps are drawn in order on one object, and the order is part of the test: the positions
    // next to the ends are reached once moving up from 0 and once moving down from 1.
    struct Step {
        float position;
        int shows; // 1 or 2: the deck the frame must show
        const char* when;
    };
    const Step steps[] = {
        {0.0f, 1, "at rest at 0"},
        {0.0f, 1, "at rest at 0"},
        {1e-5f, 1, "at 0.00001 moving from 0"},
        {0.99999f, 2, "at 0.99999 moving from 0"},
        {1.0f, 2, "at rest at 1"},
        {1.0f, 2, "at rest at 1"},
        {0.99999f, 2, "at 0.99999 moving from 1"},
        {1e-5f, 1, "at 0.00001 moving from 1"},
        {0.0f, 1, "at rest at 0 again"},
    };
    for (const Step& step : steps) {
        (void)h.drawChecked(plugin.get(), step.position);
        const double share = differingShare(host.readFrame(), reference[step.shows - 1], 3);
        // With 64 by 64 pixels, 40 may differ and 41 fail. The two ramps differ by 255 in blue at
        // each pixel, so showing the wrong deck is far beyond this limit.
        if (share > 0.01) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "%s: %.1f%% of the pixels differ from deck %d by more than 3/255",
                          step.when, share * 100.0, step.shows);
            c.fail(text);
        }
    }
    c.summary("with ramp pictures, rest at 0 and 1 and positions 0.00001 and 0.99999 from both "
              "ends show the deck they must (3/255 a channel, 1% of the pixels)");
}

// Draws a long run of positions no sensible host would send, mixed with rests at the ends, and
// accepts drawn or refused but no error and no program left current.
void checkHostilePositions(CheckContext& c) {
    Harness h(c);
    TransitionPtr plugin = h.openAndStart(32, 32);
    if (plugin == nullptr)
        return;
    // Seeds the C library's generator besides the one below, so that a plug-in calling rand() can
    // behave the same way in a run with the same seed.
    std::srand(c.options.seed);
    (void)h.init(plugin.get());
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Keep the number of entries from being a multiple of 3. Frames divisible by 3 never read this
    // list, so with 24 entries those at index 0, 3, 6 and so on would not be drawn; with the
    // present 23, each is reached within 69 frames.
    const std::vector<float> specials = {
        nan,
        -nan,
        inf,
        -inf,
        -0.0f,
        0.0f,
        1.0f,
        std::nextafter(0.0f, 1.0f),
        -std::nextafter(0.0f, 1.0f),
        FLT_MIN,
        1e-7f,
        1e-5f,
        0.99999f,
        std::nextafter(1.0f, 0.0f),
        std::nextafter(1.0f, 2.0f),
        -1e-7f,
        0.5f,
        -1.0f,
        2.0f,
        1e30f,
        -1e30f,
        FLT_MAX,
        -FLT_MAX,
    };
    std::mt19937 random(c.options.seed);
    // Reaches half a unit past both ends, so about half of the random positions lie outside 0 to
    // 1.
    std::uniform_real_distribution<float> spread(-0.5f, 1.5f);
    int drawn = 0;
    int refused = 0;
    for (int frame = 0; frame < c.options.frames; ++frame) {
        float position = 0.0f;
        // Frame 0 rests at 0, frame 9 at 1, frame 18 at 0 again. Between them frames 3 and 6 are
        // random and 1, 2, 4, 5, 7 and 8 come from the list, so odd values are met soon after a
        // rest.
        if (frame % 9 == 0)
            position = (frame / 9) % 2 == 0 ? 0.0f : 1.0f; // back to rest now and then
        else if (frame % 3 == 0)
            position = spread(random);
        else
            position = specials[static_cast<size_t>(frame) % specials.size()];
        const HRESULT result = h.drawChecked(plugin.get(), position);
        (result == S_OK ? drawn : refused) += 1;
        // Looked at after each frame, because a program left current would also apply to the
        // host's own drawing.
        GLint program = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        if (program != 0)
            c.fail("program " + std::to_string(program) + " left current after OnDraw(" +
                   describe(position) + ")");
    }
    (void)h.close(plugin.get());
    c.summary(std::to_string(c.options.frames) +
              " frames (NaN, +-inf, -0, denormals, just "
              "inside and outside 0 and 1, +-FLT_MAX, random): " +
              std::to_string(drawn) + " gave 0, " + std::to_string(refused) + " gave 1");
}

// Keeps the positions ordinary and spoils what the host supplies instead: missing vertices and
// textures, mismatched pictures, odd rectangles and levels.
void checkHostileHost(CheckContext& c) {
    Harness h(c);
    if (!h.open(48, 32))
        return;
    Host& host = h.host();
    TransitionPtr plugin = h.start();
    if (plugin == nullptr)
        return;
    (void)h.init(plugin.get());
    const float positions[] = {0.0f, 0.25f, 0.5f, 1.0f, 0.75f, 0.0f};
    int frames = 0;
    // Draws the six positions, up to 1 and back, under the faults and deck settings in force at
    // the time. The eleven runs below give 66 frames. drawChecked() has already recorded a bad
    // result, so it is not used here.
    auto run = [&](const std::string& setting) {
        for (float position : positions) {
            const HRESULT result = h.drawChecked(plugin.get(), position);
            ++frames;
            GLint program = 0;
            glGetIntegerv(GL_CURRENT_PROGRAM, &program);
            if (program != 0)
                c.fail("program left current with " + setting);
            (void)result;
        }
    };
    // Missing vertices or textures, for one deck or both.
    for (int deck = 1; deck <= 3; ++deck) {
        // Deck 3 stands for both decks at once. The fault arrays are indexed by deck number, so
        // entries 1 and 2 are used.
        const bool one = deck == 1 || deck == 3;
        const bool two = deck == 2 || deck == 3;
        host.faults.nullVertices[1] = one;
        host.faults.nullVertices[2] = two;
        run("null vertices for deck " + std::string(deck == 3 ? "1 and 2" : std::to_string(deck)));
        // Cleared before the texture fault is set, so each run has one kind of fault and a failure
        // can be traced to it.
        host.faults.nullVertices[1] = host.faults.nullVertices[2] = false;
        host.faults.zeroTexture[1] = one;
        host.faults.zeroTexture[2] = two;
        run("texture 0 for deck " + std::string(deck == 3 ? "1 and 2" : std::to_string(deck)));
        host.faults.zeroTexture[1] = host.faults.zeroTexture[2] = false;
    }
    // Decks of different sizes, and odd rectangles and levels.
    host.deck(1).setPicture(makeTestCard(1, 64, 48));
    host.deck(2).setPicture(makeTestCard(2, 13, 97));
    host.deck(2).setRect({10, 5, 20, 24});
    run("decks of 64x48 and 13x97 pictures and different rectangles");
    // Deck settings add up from here on: deck 2 keeps this empty rectangle through the remaining
    // runs, while deck 1 changes.
    host.deck(2).setRect({0, 0, 0, 0});
    run("an empty rectangle for deck 2");
    host.deck(1).setRect({40, 30, -35, -25});
    run("a rectangle of negative size for deck 1");
    host.deck(1).setRect({-1e6f, -1e6f, 2e6f, 2e6f});
    run("a rectangle far beyond the output");
    host.deck(1).setLevel(0.0f);
    host.deck(2).setLevel(0.5f);
    run("levels 0 and 0.5");
    (void)h.close(plugin.get());
    c.summary(std::to_string(frames) +
              " frames with null vertices, texture 0, decks of different sizes, empty, negative "
              "and huge rectangles and levels 0 and 0.5: no error, no program left current");
}

void checkServiceArguments(CheckContext& c) {
    Harness h(c);
    TransitionPtr plugin = h.openAndStart(32, 32);
    if (plugin == nullptr)
        return;
    (void)h.init(plugin.get());
    // Recording covers the six draws only, so calls made during OnDeviceInit or OnDeviceClose are
    // not judged.
    h.host().recordServiceCalls = true;
    for (float position : {0.0f, 0.2f, 0.8f, 1.0f, 0.6f, 0.0f})
        (void)h.drawChecked(plugin.get(), position);
    h.host().recordServiceCalls = false;
    size_t calls = h.host().serviceCalls.size();
    for (const ServiceCall& call : h.host().serviceCalls) {
        if (call.deck != 1 && call.deck != 2)
            c.fail("a deck service was asked for deck " + std::to_string(call.deck));
        if (call.kind == ServiceCall::GetDeckTexture && call.reserved != 0)
            c.fail("GetDeckTexture's first argument was " + std::to_string(call.reserved) +
                   ", not 0");
    }
    // Without this a plug-in that never asks for a deck would pass, as the loop above would have
    // nothing to look at.
    if (calls == 0)
        c.fail("six frames made no call of the deck services");
    (void)h.close(plugin.get());
    c.summary(
        std::to_string(calls) +
        " deck service calls in six frames, all for deck 1 or 2, GetDeckTexture with 0 first");
}

// Measures the plug-in against the host's plain deck draw at the same size. The figure is mainly
// for reading; only an extreme one fails.
void checkTiming(CheckContext& c) {
    const int size = 256;
    Harness h(c);
    if (!h.open(size, size))
        return;
    TransitionPtr plugin = h.start();
    if (plugin == nullptr)
        return;
    (void)h.init(plugin.get());
    (void)h.drawChecked(plugin.get(), 0.0f);
    using Clock = std::chrono::steady_clock;
    const int frames = 100;
    // Finishes the first frame, drawn outside the timing, so that neither it nor the start-up work
    // is measured. In the loops glFinish makes the clock include the drawing itself and not just
    // the issuing of commands.
    glFinish();
    Clock::time_point start = Clock::now();
    // Positions run from 0.01 at i = 0 over 0.5 at i = 50 to about 0.98 at i = 99, so no timed
    // frame is at rest.
    for (int i = 0; i < frames; ++i) {
        (void)h.drawChecked(plugin.get(), 0.01f + 0.98f * i / frames);
        glFinish();
    }
    const double pluginMs =
        std::chrono::duration<double, std::milli>(Clock::now() - start).count() / frames;
    // The baseline: one deck drawn by the host, with beginFrame() and glFinish() as in the
    // plug-in's loop, so the two times can be compared on the same machine.
    start = Clock::now();
    for (int i = 0; i < frames; ++i) {
        h.host().beginFrame();
        h.host().drawDeck(1, h.host().deck(1).vertices());
        glFinish();
    }
    const double hostMs =
        std::chrono::duration<double, std::milli>(Clock::now() - start).count() / frames;
    (void)h.close(plugin.get());
    // Mesa's software renderer takes its number of threads from this variable, so the time means
    // little without it.
    const char* threads = std::getenv("LP_NUM_THREADS");
    char text[200];
    std::snprintf(text, sizeof text,
                  "%.3f ms a frame at %dx%d (the host's own deck draw: %.3f ms), LP_NUM_THREADS=%s",
                  pluginMs, size, size, hostMs, threads != nullptr ? threads : "unset");
    // A generous limit of one second a frame, so that a slow machine or software rendering does
    // not fail the check.
    if (pluginMs > 1000.0)
        c.fail(std::string("absurdly slow: ") + text);
    c.summary(text);
}

} // namespace

// Built on the first call and kept for the life of the program, so the reference stays valid. A
// new check needs an entry here to be run; each entry gives its name, a short description and the
// function.
const std::vector<Check>& allChecks() {
    static const std::vector<Check> checks = {
        {"factory.refusals", "wrong identifiers are refused with -1", checkFactoryRefusals},
        {"factory.objects", "right identifiers give new, zeroed objects", checkFactoryObjects},
        {"identity", "name and author", checkIdentity},
        {"parameters", "parameter registration", checkParameters},
        {"defaults", "the operations a transition leaves alone", checkDefaults},
        {"lifecycle.release-fresh", "Release straight after the factory", checkReleaseFresh},
        {"lifecycle.release-without-init", "Release without OnDeviceInit", checkReleaseWithoutInit},
        {"lifecycle.draw-before-init", "OnDraw before OnDeviceInit", checkDrawBeforeInit},
        {"lifecycle.init-twice", "OnDeviceInit again and again", checkInitTwice},
        {"lifecycle.close-twice", "OnDeviceClose before init and twice", checkCloseTwice},
        {"lifecycle.close-releases", "OnDeviceClose releases the objects", checkCloseReleases},
        {"lifecycle.draw-after-close", "OnDraw after OnDeviceClose", checkDrawAfterClose},
        {"gl.objects-after-release", "no OpenGL object left after Release",
         checkObjectsAfterRelease},
        {"gl.state-after-frame", "the host's OpenGL state after each call", checkStateAfterFrame},
        {"frames.endpoints", "the start and end of a move show the right deck", checkEndpoints},
        {"frames.hostile-positions", "thousands of frames at hostile positions",
         checkHostilePositions},
        {"frames.hostile-host", "missing vertices and textures, odd decks", checkHostileHost},
        {"services.arguments", "the deck services are called with valid arguments",
         checkServiceArguments},
        {"timing", "time a frame takes", checkTiming},
    };
    return checks;
}

// Reads the facts through a plain session without a harness: a failure comes back as false and an
// error text, and facts is then left untouched.
bool probePlugin(const std::string& bundle, PluginFacts& facts, std::string& error) {
    Session session;
    // start() runs only once open() has succeeded, and whichever fails leaves its reason in error.
    if (!session.open(bundle, error) || !session.start(16, 16, error))
        return false;
    facts.renderer = session.gl->renderer();
    facts.version = session.gl->version();
    // Zeroed, so a name or author the plug-in does not fill in is null and shows as "(none)".
    TMixPluginInfo8 info = {};
    (void)session.plugin->OnGetPluginInfo(&info);
    facts.name = info.PluginName != nullptr ? info.PluginName : "(none)";
    facts.author = info.Author != nullptr ? info.Author : "(none)";
    return true;
}

} // namespace mixhost
