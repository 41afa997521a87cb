// A test host built as a Windows host is: C++ with MSVC's ABI (clang for the
// x86_64-pc-windows-msvc target, linked by lld-link), with the interface
// header as it is and no C++ library. It calls the plug-in's operations as
// ordinary virtual functions and ends objects both ways a host may: Release,
// and `delete` through the destructor's slot.
//
//   msvc_host.exe DLL OUTDIR
//
// Prints one line per check and a summary line; exits 0 when all passed.
#include "mixPlugin8.h"
#include "wine_host.h"

static_assert(sizeof(TMixGUID) == 16, "a Windows host passes the platform's GUID");

namespace {

int passed = 0;
int failed = 0;

void check(bool ok, const char* what) {
    if (ok)
        ++passed;
    else
        ++failed;
    printf("%s - %s\n", ok ? "ok" : "not ok", what);
}

class Callbacks final : public IMixHostCallbacks8 {
public:
    HRESULT GetHostVersion(int* version) override {
        *version = 8;
        return S_OK;
    }
    HRESULT GetOutputSize(int* width, int* height) override {
        *width = SCENE_WIDTH;
        *height = SCENE_HEIGHT;
        return S_OK;
    }
    HRESULT RequestRedraw() override { return S_OK; }
    HRESULT RegisterParameter(int* value, int kind, int id, const char* name, const char* shortName,
                              float defaultValue) override {
        ++calls;
        this->value = value;
        ok = kind == MIX_PARAM_SWITCH && id == 0 && strcmp(name, "Reverse") == 0 &&
             strcmp(shortName, "REV") == 0 && defaultValue == 0.0f;
        return S_OK;
    }

    int calls = 0;
    int* value = nullptr;
    bool ok = false;
};

Callbacks callbacks;
WineModule* module = nullptr;
TMixDllGetClassObject factory = nullptr;

TVertex* deckVertices(int deck) {
    return reinterpret_cast<TVertex*>(scene_deck_vertices(deck));
}
HRESULT renderDeck(int deck, TVertex* vertices) {
    return scene_render_deck(deck, reinterpret_cast<SceneVertex*>(vertices));
}
HRESULT deckTexture(int reserved, int deck, unsigned int* name) {
    return scene_deck_texture(reserved, deck, name);
}

IMixPluginVideoTransition8* create() {
    void* object = nullptr;
    if (factory(&CLSID_MixPlugin8, &IID_IMixPluginVideoTransition8, &object) != S_OK)
        return nullptr;
    auto* plugin = static_cast<IMixPluginVideoTransition8*>(object);
    plugin->moduleHandle = reinterpret_cast<TMixModuleHandle>(module);
    plugin->HostCallbacks = &callbacks;
    plugin->GetDeckVertices = deckVertices;
    plugin->RenderDeck = renderDeck;
    plugin->GetDeckTexture = deckTexture;
    return plugin;
}

// How many of the names 1 .. 256 are objects of a kind (glIsProgram,
// glIsTexture) in the current context.
int countNames(const char* isName) {
    using IsName = unsigned char (*)(unsigned int);
    const auto is = reinterpret_cast<IsName>(wine_gl_lookup(isName));
    int count = 0;
    for (unsigned int name = 1; name <= 256 && is != nullptr; ++name)
        count += is(name) != 0 ? 1 : 0;
    return count;
}

int32_t drawVirtually(void* plugin, float crossfader) {
    return static_cast<IMixPluginVideoTransition8*>(plugin)->OnDraw(crossfader);
}

} // namespace

extern "C" int hostMain() {
    int count = 0;
    wchar_t** arguments = wine_arguments(&count);
    if (arguments == nullptr || count != 3) {
        printf("usage: msvc_host.exe DLL OUTDIR\n");
        return 2;
    }
    module = LoadLibraryW(arguments[1]);
    check(module != nullptr, "the DLL loads");
    if (module == nullptr)
        return 1;
    factory = reinterpret_cast<TMixDllGetClassObject>(GetProcAddress(module, "DllGetClassObject"));
    check(factory != nullptr, "DllGetClassObject is exported");
    const char* missing = wine_gl_start();
    if (missing == nullptr)
        missing = scene_start(wine_gl_lookup);
    check(missing == nullptr, "an OpenGL context and the scene");
    if (factory == nullptr || missing != nullptr)
        return 1;

    IMixPluginVideoTransition8* plugin = create();
    check(plugin != nullptr, "the factory hands out an object");
    if (plugin == nullptr)
        return 1;
    TMixPluginInfo8 info = {};
    check(plugin->OnGetPluginInfo(&info) == S_OK && strcmp(info.PluginName, "Velmoran") == 0 &&
              strcmp(info.Author, "KEMT") == 0,
          "OnGetPluginInfo: Velmoran by KEMT");
    check(plugin->OnLoad() == S_OK && callbacks.calls == 1 && callbacks.ok,
          "OnLoad registers Reverse through the host's virtual RegisterParameter");
    char text[16] = {};
    TMixPluginInterface8 ui = {};
    check(plugin->OnParameter(0) == S_OK &&
              plugin->OnGetParameterString(0, text, 16) == E_NOTIMPL && text[0] == 0 &&
              plugin->OnGetUserInterface(&ui) == E_NOTIMPL,
          "the default operations in their slots");
    check(plugin->OnDeviceInit() == S_OK, "OnDeviceInit");
    check(wine_play_steps(plugin, drawVirtually, callbacks.value, arguments[2]) == 0,
          "the scene's frames through virtual OnDraw calls");
    // The host's own `delete`, with the device still started: MSVC's scalar
    // deleting destructor in slot 3 must run the plug-in's destructor, which
    // releases its program and its noise texture.
    const int programsBefore = countNames("glIsProgram");
    const int texturesBefore = countNames("glIsTexture");
    delete plugin;
    check(programsBefore == 1 && countNames("glIsProgram") == 0 &&
              countNames("glIsTexture") == texturesBefore - 1,
          "delete through the destructor's slot releases the program and the texture");

    IMixPluginVideoTransition8* second = create();
    check(second != nullptr && second->OnDeviceInit() == S_OK && second->OnDraw(0.3f) == S_OK &&
              second->OnDeviceClose() == S_OK && second->OnDeviceClose() == S_OK &&
              second->Release() == S_OK,
          "a second object: its device, a frame, OnDeviceClose twice, Release");
    check(countNames("glIsProgram") == 0, "no program is left behind");

    scene_stop();
    wine_gl_stop();
    FreeLibrary(module);
    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

// Code for MSVC's ABI that uses floating point refers to this symbol, which
// MSVC's C runtime defines; this program links none.
extern "C" int _fltused = 0;

// The program's entry point: no C runtime start-up code is linked.
extern "C" void hostStart() {
    ExitProcess(static_cast<unsigned int>(hostMain()));
}
