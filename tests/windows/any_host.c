/*
 * A Windows host for any transition plug-in, run under Wine: it loads the
 * DLL, makes the object through its factory, reads its identity, starts its
 * device in an OpenGL context and plays the shared test scene's frames into
 * OUTDIR, then releases it. It sees the object as a host built with MSVC
 * does: a table of function pointers in MSVC's slot order behind the first
 * word, the host members after it.
 *
 *   any_host.exe DLL OUTDIR
 *
 * Prints the plug-in's name and author and one line per failed step; exits 0
 * when every step returned 0.
 */
#include "c_host_shared.h"

static int failed = 0;

static void check(int ok, const char* what) {
    if (!ok) {
        printf("FAIL: %s\n", what);
        ++failed;
    }
}

/* Every parameter stays at its default. */
static HRESULT registerParameter(HostCallbacks* self, int* value, int kind, int id,
                                 const char* name, const char* shortName, float defaultValue) {
    (void)self;
    (void)kind;
    (void)id;
    (void)name;
    (void)shortName;
    if (value != NULL)
        *value = (int)defaultValue;
    return 0;
}

static const HostCallbacksTable kCallbacksTable = {host_version, host_output_size,
                                                   host_request_redraw, registerParameter};
static HostCallbacks callbacks = {&kCallbacksTable};

static int32_t drawThroughTable(void* object, float crossfader) {
    Plugin* plugin = (Plugin*)object;
    return plugin->table->OnDraw(plugin, crossfader);
}

int main(void) {
    int count = 0;
    wchar_t** arguments = wine_arguments(&count);
    WineModule* module;
    DllGetClassObjectFn factory;
    Plugin* plugin = NULL;
    PluginInfo info;
    const char* failure;
    if (arguments == NULL || count != 3) {
        printf("usage: any_host.exe DLL OUTDIR\n");
        return 2;
    }
    module = LoadLibraryW(arguments[1]);
    if (module == NULL) {
        printf("FAIL: LoadLibraryW: error %u\n", (unsigned)GetLastError());
        return 1;
    }
    factory = (DllGetClassObjectFn)GetProcAddress(module, "DllGetClassObject");
    if (factory == NULL) {
        printf("FAIL: no DllGetClassObject export\n");
        return 1;
    }
    check(factory(&kClassId, &kInterfaceId, (void**)&plugin) == 0 && plugin != NULL,
          "the factory gives an object");
    if (plugin == NULL)
        return 1;
    plugin->moduleHandle = module;
    plugin->hostCallbacks = &callbacks;
    plugin->GetDeckVertices = scene_deck_vertices;
    plugin->RenderDeck = scene_render_deck;
    plugin->GetDeckTexture = scene_deck_texture;
    check(plugin->table->OnLoad(plugin) == 0, "OnLoad");
    memset(&info, 0, sizeof(info));
    check(plugin->table->OnGetPluginInfo(plugin, &info) == 0 && info.name != NULL &&
              info.author != NULL,
          "OnGetPluginInfo gives a name and an author");
    if (info.name != NULL && info.author != NULL)
        printf("plug-in: %s by %s\n", info.name, info.author);

    failure = wine_gl_start();
    if (failure == NULL)
        failure = scene_start(wine_gl_lookup);
    if (failure != NULL) {
        printf("FAIL: no OpenGL context and scene: %s\n", failure);
        return 1;
    }
    check(plugin->table->OnDeviceInit(plugin) == 0, "OnDeviceInit in the context");
    check(wine_play_steps(plugin, drawThroughTable, NULL, arguments[2]) == 0,
          "every frame of the scene drawn (OnDraw 0) and written");
    check(plugin->table->OnDeviceClose(plugin) == 0, "OnDeviceClose");
    check(plugin->table->Release(plugin) == 0, "Release");
    scene_stop();
    wine_gl_stop();
    FreeLibrary(module);
    printf("%s\n", failed == 0 ? "all steps passed" : "some steps failed");
    return failed == 0 ? 0 : 1;
}
