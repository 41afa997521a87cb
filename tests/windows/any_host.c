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
#include "wine_host.h"

typedef int32_t HRESULT;
typedef struct Guid { /* the platform's GUID, 16 bytes */
    uint32_t data1;
    uint16_t data2, data3;
    uint8_t data4[8];
} Guid;

typedef struct PluginInfo { /* TMixPluginInfo8 */
    const char* name;
    const char* author;
    const char* description;
    const char* version;
    uint32_t flags;
    uint32_t reserved[7];
} PluginInfo;

typedef struct Plugin Plugin;
typedef struct HostCallbacks HostCallbacks;

typedef struct PluginTable {
    HRESULT (*OnLoad)(Plugin* self);
    HRESULT (*OnGetPluginInfo)(Plugin* self, PluginInfo* info);
    HRESULT (*Release)(Plugin* self);
    void* (*ScalarDeletingDestructor)(Plugin* self, unsigned int flags);
    HRESULT (*OnParameter)(Plugin* self, int id);
    HRESULT (*OnGetParameterString)(Plugin* self, int id, char* text, int size);
    HRESULT (*OnGetUserInterface)(Plugin* self, void* ui);
    HRESULT (*OnDraw)(Plugin* self, float crossfader);
    HRESULT (*OnDeviceInit)(Plugin* self);
    HRESULT (*OnDeviceClose)(Plugin* self);
} PluginTable;

struct Plugin {
    const PluginTable* table;
    WineModule* moduleHandle;
    HostCallbacks* hostCallbacks;
    SceneVertex* (*GetDeckVertices)(int deck);
    HRESULT (*RenderDeck)(int deck, SceneVertex* vertices);
    void* reservedHostMember;
    HRESULT (*GetDeckTexture)(int reserved, int deck, unsigned int* name);
};

typedef struct HostCallbacksTable {
    HRESULT (*GetHostVersion)(HostCallbacks* self, int* version);
    HRESULT (*GetOutputSize)(HostCallbacks* self, int* width, int* height);
    HRESULT (*RequestRedraw)(HostCallbacks* self);
    HRESULT(*RegisterParameter)
    (HostCallbacks* self, int* value, int kind, int id, const char* name, const char* shortName,
     float defaultValue);
} HostCallbacksTable;

struct HostCallbacks {
    const HostCallbacksTable* table;
};

typedef HRESULT (*DllGetClassObjectFn)(const Guid* classId, const Guid* interfaceId, void** object);

static const Guid kClassId = {
    0xED8A8D87u, 0xF4F9, 0x4DCD, {0xBD, 0x24, 0x29, 0x14, 0x12, 0xE9, 0x3B, 0x60}};
static const Guid kInterfaceId = {
    0x2F350983u, 0xF88F, 0x429C, {0x87, 0x75, 0x62, 0x87, 0x68, 0x7D, 0xE0, 0xD7}};

static int failed = 0;

static void check(int ok, const char* what) {
    if (!ok) {
        printf("FAIL: %s\n", what);
        ++failed;
    }
}

static HRESULT hostVersion(HostCallbacks* self, int* version) {
    (void)self;
    if (version != NULL)
        *version = 8;
    return 0;
}

static HRESULT outputSize(HostCallbacks* self, int* width, int* height) {
    (void)self;
    if (width != NULL)
        *width = SCENE_WIDTH;
    if (height != NULL)
        *height = SCENE_HEIGHT;
    return 0;
}

static HRESULT requestRedraw(HostCallbacks* self) {
    (void)self;
    return 0;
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

static const HostCallbacksTable kCallbacksTable = {hostVersion, outputSize, requestRedraw,
                                                   registerParameter};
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
