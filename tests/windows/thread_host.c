/*
 * A test host with a drawing thread of its own, as hosts with a render
 * thread work: the main thread loads the DLL, makes the object and loads it;
 * a second thread makes the OpenGL context, starts the device, draws a move
 * and releases the object.
 *
 *   thread_host.exe DLL FRAME
 *
 * Draws one frame at rest at 0 (where the plug-in takes the move's noise row
 * from rand()) and one in the middle of the move, which it writes to FRAME
 * (SCENE_FRAME_BYTES of RGBA). Prints one line per check, the drawing
 * thread's next rand() value and a summary line; exits 0 when every check
 * passed.
 */
#include "c_host_shared.h"

/* kernel32: only what a second thread takes. */
typedef struct WineHandle WineHandle; /* HANDLE */
typedef uint32_t (*WineThreadStart)(void* argument);
WineHandle* CreateThread(void* security, size_t stackSize, WineThreadStart start, void* argument,
                         uint32_t flags, uint32_t* threadId);
uint32_t WaitForSingleObject(WineHandle* handle, uint32_t milliseconds);
int CloseHandle(WineHandle* handle);

static int* reverseValue;

static HRESULT registerParameter(HostCallbacks* self, int* value, int kind, int id,
                                 const char* name, const char* shortName, float defaultValue) {
    (void)self;
    (void)kind;
    (void)id;
    (void)name;
    (void)shortName;
    (void)defaultValue;
    reverseValue = value;
    return 0;
}
static const HostCallbacksTable kCallbacksTable = {host_version, host_output_size,
                                                   host_request_redraw, registerParameter};
static HostCallbacks callbacks = {&kCallbacksTable};

static int32_t renderDeck(int deck, SceneVertex* vertices) {
    return scene_render_deck(deck, vertices);
}

static unsigned char frame[SCENE_FRAME_BYTES];

typedef struct Session {
    Plugin* plugin;
    const wchar_t* framePath;
} Session;

/* The drawing thread: everything that needs the context, the object's end
 * included. */
static uint32_t drawSession(void* argument) {
    Session* session = (Session*)argument;
    Plugin* plugin = session->plugin;
    const char* failure = wine_gl_start();
    WineFile* file;
    if (failure == NULL)
        failure = scene_start(wine_gl_lookup);
    tap_check(failure == NULL, "an OpenGL context and the scene on the drawing thread");
    if (failure != NULL) {
        printf("# missing: %s\n", failure);
        (void)plugin->table->Release(plugin);
        return 1;
    }
    tap_check(plugin->table->OnDeviceInit(plugin) == 0, "OnDeviceInit on the drawing thread");
    scene_begin_frame();
    tap_check(plugin->table->OnDraw(plugin, 0.0f) == 0, "OnDraw at rest at 0");
    scene_begin_frame();
    tap_check(plugin->table->OnDraw(plugin, 0.5f) == 0, "OnDraw in the middle of the move");
    scene_read(frame);
    file = _wfopen(session->framePath, L"wb");
    tap_check(file != NULL && fwrite(frame, 1, SCENE_FRAME_BYTES, file) == SCENE_FRAME_BYTES,
              "the frame written");
    if (file != NULL)
        fclose(file);
    /* Seed 1's sequence would give 18467 here after the move's 41. */
    printf("# the drawing thread's next rand(): %d\n", rand());
    tap_check(plugin->table->Release(plugin) == 0, "Release on the drawing thread");
    scene_stop();
    wine_gl_stop();
    return 0;
}

int main(void) {
    int count = 0;
    wchar_t** arguments = wine_arguments(&count);
    DllGetClassObjectFn factory;
    WineModule* module;
    void* object = NULL;
    Plugin* plugin;
    Session session;
    WineHandle* thread;
    if (arguments == NULL || count != 3) {
        printf("usage: thread_host.exe DLL FRAME\n");
        return 2;
    }
    module = LoadLibraryW(arguments[1]);
    factory =
        module != NULL ? (DllGetClassObjectFn)GetProcAddress(module, "DllGetClassObject") : NULL;
    tap_check(factory != NULL, "the DLL loads and exports its factory");
    if (factory == NULL)
        return 1;
    tap_check(factory(&kClassId, &kInterfaceId, &object) == 0 && object != NULL,
              "the object made on the main thread");
    if (object == NULL)
        return 1;
    plugin = (Plugin*)object;
    plugin->moduleHandle = module;
    plugin->hostCallbacks = &callbacks;
    plugin->GetDeckVertices = scene_deck_vertices;
    plugin->RenderDeck = renderDeck;
    plugin->GetDeckTexture = scene_deck_texture;
    tap_check(plugin->table->OnLoad(plugin) == 0 && reverseValue != NULL && *reverseValue == 0,
              "OnLoad on the main thread");

    session.plugin = plugin;
    session.framePath = arguments[2];
    thread = CreateThread(NULL, 0, drawSession, &session, 0, NULL);
    tap_check(thread != NULL, "the drawing thread started");
    if (thread == NULL)
        return 1;
    (void)WaitForSingleObject(thread, 0xFFFFFFFFu /* INFINITE */);
    CloseHandle(thread);
    FreeLibrary(module);
    return tap_summary();
}
