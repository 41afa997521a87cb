// The factory and identity checks: what the factory refuses and makes,
// what the plug-in says about itself, its parameters, and the operations a
// transition leaves alone.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "validate/CheckHarness.h"

namespace mixhost {

namespace {

// --- factory -------------------------------------------------------------

void checkFactoryRefusals(CheckContext& c) {
    Harness h(c);
    // open records its own failure, so the check only has to stop; the same holds for a null from
    // create or openAndStart further down.
    if (!h.open(16, 16))
        return;
    struct Case {
        const char* what;
        TMixGUID classId;
        TMixGUID interfaceId;
    };
    std::vector<Case> cases;
    // Each case starts from the accepted pair and applies one change, so a wrong acceptance points
    // at exactly the part the factory did not compare. The parameter is a plain function pointer,
    // so the lambdas passed in cannot capture anything.
    auto add = [&cases](const char* what, void (*change)(TMixGUID&, TMixGUID&)) {
        Case next = {what, CLSID_MixPlugin8, IID_IMixPluginVideoTransition8};
        change(next.classId, next.interfaceId);
        cases.push_back(next);
    };
    // XOR with 1 flips the lowest bit, so the identifier differs whatever Data1 holds; an assigned
    // constant could happen to match.
    add("a class identifier with Data1 changed", [](TMixGUID& id, TMixGUID&) { id.Data1 ^= 1; });
    add("a class identifier with a Data4 byte changed",
        [](TMixGUID& id, TMixGUID&) { id.Data4[7] ^= 0x80; });
#if !defined(_WIN32)
    // Windows' identifiers are 16 bytes: no upper half, no padding.
    add("a class identifier with Data1's upper half set",
        [](TMixGUID& id, TMixGUID&) { id.Data1 |= 1ull << 40; });
    add("a class identifier with non-zero padding",
        [](TMixGUID& id, TMixGUID&) { id.padding[3] = 1; });
#endif
    add("an interface identifier with Data2 changed",
        [](TMixGUID&, TMixGUID& id) { id.Data2 ^= 0x100; });
    add("an interface identifier with a Data4 byte changed",
        [](TMixGUID&, TMixGUID& id) { id.Data4[0] ^= 1; });
#if !defined(_WIN32)
    add("an interface identifier with non-zero padding",
        [](TMixGUID&, TMixGUID& id) { id.padding[0] = 0xFF; });
#endif
    add("the two identifiers swapped", [](TMixGUID& a, TMixGUID& b) { std::swap(a, b); });
    // Here the class identifier is right and only the interface identifier is wrong, so a factory
    // that looks at the class alone is caught.
    add("the class identifier twice", [](TMixGUID& a, TMixGUID& b) { b = a; });
    add("all-zero identifiers", [](TMixGUID& a, TMixGUID& b) { a = b = TMixGUID{}; });

    int sentinel = 0;
    for (const Case& test : cases) {
        // The pointer starts at a known address that is neither null nor a plug-in, so any write
        // shows afterwards, a null written on refusal included.
        void* object = &sentinel;
        // The factory is called directly because create() records a failure on refusal, and here
        // refusal is the expected result.
        const HRESULT result = h.module().factory()(&test.classId, &test.interfaceId, &object);
        if (result == S_OK) {
            c.fail(std::string("the factory accepted ") + test.what);
            // An object that was wrongly handed out is still owned by this check and is let go at
            // once. The sentinel and null are left out because neither is a plug-in.
            if (object != &sentinel && object != nullptr)
                TransitionPtr(static_cast<Plugin*>(object)).reset();
            continue;
        }
        if (result != MIX_CLASS_REFUSED)
            c.fail(std::string("the factory refused ") + test.what + " with " + resultName(result) +
                   " where -1 was expected");
        if (object != &sentinel)
            c.fail(std::string("the factory wrote the object pointer when refusing ") + test.what);
    }
    c.summary(std::to_string(cases.size()) +
              " wrong identifier pairs refused with -1, the object pointer untouched");
}

// Both objects are held at the same time before their addresses are compared. Had the first been
// released earlier, the allocator could give the second the same address and a correct factory
// would fail.
void checkFactoryObjects(CheckContext& c) {
    Harness h(c);
    if (!h.open(16, 16))
        return;
    TransitionPtr first = h.create();
    TransitionPtr second = h.create();
    if (first == nullptr || second == nullptr)
        return;
    if (first.get() == second.get())
        c.fail("two factory calls returned the same object");
    // create() does not connect the object, so these members still hold what the factory left in
    // them. After a connect this test would mean nothing.
    for (Plugin* plugin : {first.get(), second.get()}) {
        if (plugin->moduleHandle != nullptr || plugin->HostCallbacks != nullptr ||
            plugin->GetDeckVertices != nullptr || plugin->RenderDeck != nullptr ||
            plugin->reservedHostMember != nullptr || plugin->GetDeckTexture != nullptr)
            c.fail("a new object's host members are not all null");
    }
    if (h.release(first) != S_OK || h.release(second) != S_OK)
        c.fail("Release of a fresh object did not return 0");
    c.summary("two calls gave two distinct objects with null host members");
}

// --- identity and parameters ---------------------------------------------

void checkIdentity(CheckContext& c) {
    Harness h(c);
    if (!h.open(16, 16))
        return;
    TransitionPtr plugin = h.create();
    if (plugin == nullptr)
        return;
    static const char hostDescription[] = "host's description";
    std::string names[2];
    // Round 0 asks an object that is neither connected nor loaded; the end of that round connects
    // and loads it, and round 1 asks again. The plug-in must therefore know its name without any
    // help from the host.
    for (int round = 0; round < 2; ++round) {
        // The fields the plug-in must leave alone get recognisable non-zero values, so that
        // clearing the whole record is noticed as well as writing to it.
        TMixPluginInfo8 info = {};
        info.Description = hostDescription;
        info.Version = hostDescription;
        info.Flags = 0xA5A5A5A5u;
        for (uint32_t& word : info.Reserved)
            word = 0x5A5A5A5Au;
        const TMixPluginInfo8 before = info;
        const char* when = round == 0 ? " before OnLoad" : " after OnLoad";
        const HRESULT result =
            h.call("OnGetPluginInfo", [&] { return plugin->OnGetPluginInfo(&info); });
        if (result != S_OK)
            c.fail("OnGetPluginInfo returned " + resultName(result) + when +
                   " where 0 was expected");
        if (!printable(info.PluginName, 256))
            c.fail(std::string("no printable name of 1 to 255 characters") + when);
        if (!printable(info.Author, 256))
            c.fail(std::string("no printable author of 1 to 255 characters") + when);
        // Description and Version are compared as addresses, not as text: pointing them at another
        // string with the same words still counts as a change.
        if (info.Description != before.Description || info.Version != before.Version ||
            info.Flags != before.Flags ||
            std::memcmp(info.Reserved, before.Reserved, sizeof info.Reserved) != 0)
            c.fail(std::string("OnGetPluginInfo changed fields other than name and author") + when);
        // The texts are read only once they are known to be printable. Otherwise the entry stays
        // empty; that round has already failed.
        const std::string text =
            printable(info.PluginName, 256) && printable(info.Author, 256)
                ? std::string("\"") + info.PluginName + "\" by \"" + info.Author + "\""
                : std::string();
        names[round] = text;
        if (round == 0) {
            // The host members must be set before OnLoad, the same order start() follows.
            h.host().connect(plugin.get(), h.module().bundle());
            h.call("OnLoad", [&] { return plugin->OnLoad(); });
        }
    }
    if (names[0] != names[1])
        c.fail("the name or author changed after OnLoad");
    c.summary(names[0] + ", the same before and after OnLoad, other fields untouched");
}

// Checks what OnLoad registered, then draws with the registered values set to 1 and 0, and last
// loads a second object on a host that refuses registration.
void checkParameters(CheckContext& c) {
    Harness h(c);
    TransitionPtr plugin = h.openAndStart(32, 32);
    if (plugin == nullptr)
        return;
    // This is a copy, because a second object is loaded on the same host below and the loops and
    // the summary must describe only the first.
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
        // The kinds are treated as one unbroken range, so a kind added outside these two ends must
        // widen the test.
        if (p.kind < MIX_PARAM_BUTTON || p.kind > MIX_PARAM_SLIDER)
            c.fail(label + " has the unknown kind " + std::to_string(p.kind));
        // insert reports false for an id already in the set: with ids 1, 2, 1 the third parameter
        // is the one named.
        if (!ids.insert(p.id).second)
            c.fail(label + " reuses the id " + std::to_string(p.id));
        if (!std::isfinite(p.defaultValue))
            c.fail(label + " has a default that is not a finite number");
        // snprintf cuts a long entry at 159 characters and still terminates it; names may run to
        // 255, but only the report text is shortened.
        char entry[160];
        std::snprintf(entry, sizeof entry, "%s\"%s\" (%s) %s id %d default %g",
                      list.empty() ? "" : "; ", p.name.c_str(), p.shortName.c_str(),
                      parameterKindName(p.kind).c_str(), p.id, static_cast<double>(p.defaultValue));
        list += entry;
    }

    // Every value the host may keep must give working frames.
    (void)h.init(plugin.get());
    for (const RegisteredParameter& p : parameters) {
        if (p.value == nullptr)
            continue;
        // Each parameter ends at 0 before the next is tried. Two parameters give 2 x 2 x 6 = 24
        // draws, and the positions run up to 1 and back, so a fade in reverse is drawn too.
        for (int value : {1, 0}) {
            *p.value = value;
            for (float position : {0.0f, 0.3f, 0.7f, 1.0f, 0.6f, 0.0f})
                (void)h.drawChecked(plugin.get(), position);
        }
    }

    // A host that refuses the registration must not make OnLoad fail.
    TransitionPtr refused = h.create();
    if (refused != nullptr) {
        // The refusal has to be in place before OnLoad, since that is where a plug-in registers
        // its parameters.
        h.host().registerParameterResult = E_NOTIMPL;
        h.host().connect(refused.get(), h.module().bundle());
        const HRESULT loaded = h.call("OnLoad", [&] { return refused->OnLoad(); });
        if (loaded != S_OK)
            c.fail("OnLoad returned " + resultName(loaded) +
                   " when the host refused RegisterParameter");
        // The host is shared by the whole check, so the refusal is taken back once it has been
        // tested.
        h.host().registerParameterResult = S_OK;
    }
    c.summary(parameters.empty() ? std::string("no parameters registered")
                                 : std::to_string(parameters.size()) + " registered: " + list +
                                       "; frames work with each value");
}

// Calls the optional operations with ids that may or may not exist. Most return values are
// ignored; what counts is that the calls return, stay within their buffers and pass the look at
// glGetError in Harness::call.
void checkDefaults(CheckContext& c) {
    Harness h(c);
    TransitionPtr plugin = h.openAndStart(16, 16);
    if (plugin == nullptr)
        return;
    // A registered id that is also in this list is simply tried twice.
    std::vector<int> ids = {-1, 0, 1, 99};
    for (const RegisteredParameter& p : h.host().parameters)
        ids.push_back(p.id);
    for (int id : ids) {
        h.call("OnParameter", [&] { return plugin->OnParameter(id); });
        // 64 bytes offered, 16 guard bytes after them.
        unsigned char buffer[80];
        // The fill makes untouched bytes recognisable. A text of 64 characters plus its
        // terminator, for instance, puts a 0 in buffer[64], where 0xCD is expected.
        std::memset(buffer, 0xCD, sizeof buffer);
        const HRESULT result = h.call("OnGetParameterString", [&] {
            return plugin->OnGetParameterString(id, reinterpret_cast<char*>(buffer), 64);
        });
        for (size_t i = 64; i < sizeof buffer; ++i)
            if (buffer[i] != 0xCD) {
                c.fail("OnGetParameterString(" + std::to_string(id) +
                       ") wrote past the 64 bytes it was given");
                // One stray byte is enough: each id gets a single message, not up to 16.
                break;
            }
        // Because the buffer holds no zero beforehand, returning 0 without writing anything fails
        // here too.
        if (result == S_OK && std::memchr(buffer, '\0', 64) == nullptr)
            c.fail("OnGetParameterString(" + std::to_string(id) +
                   ") returned 0 without a terminated text");
        unsigned char empty[4] = {0xCD, 0xCD, 0xCD, 0xCD};
        h.call("OnGetParameterString",
               [&] { return plugin->OnGetParameterString(id, reinterpret_cast<char*>(empty), 0); });
        if (empty[0] != 0xCD || empty[1] != 0xCD)
            c.fail("OnGetParameterString wrote into a buffer of size 0");
    }
    TMixPluginInterface8 ui = {};
    ui.Type = 0xA5A5A5A5u;
    const HRESULT result =
        h.call("OnGetUserInterface", [&] { return plugin->OnGetUserInterface(&ui); });
    // Writing the record is fine together with S_OK; only a failure result combined with a changed
    // Type is wrong.
    if (result != S_OK && ui.Type != 0xA5A5A5A5u)
        c.fail("OnGetUserInterface wrote the record and still reported a failure");
    c.summary("OnParameter, OnGetParameterString (within its size) and OnGetUserInterface "
              "are safe for ids -1, 0, 1, 99 and each registered id");
}

} // namespace

// The check functions are local to this file and reached only through this table, whose order is
// the report order. It is static because callers get a reference that must outlive the call.
const std::vector<Check>& factoryChecks() {
    static const std::vector<Check> checks = {
        {"factory.refusals", "wrong identifiers are refused with -1", 1, checkFactoryRefusals},
        {"factory.objects", "right identifiers give new, zeroed objects", 1, checkFactoryObjects},
        {"identity", "name and author", 1, checkIdentity},
        {"parameters", "parameter registration", 2, checkParameters},
        {"defaults", "the operations a transition leaves alone", 2, checkDefaults},
    };
    return checks;
}

} // namespace mixhost
