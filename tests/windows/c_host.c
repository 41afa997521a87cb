/*
 * A test host written in C, as a host built with another compiler sees the
 * plug-in: a table of function pointers behind the object's first word, laid
 * out by hand in MSVC's slot order, and the host members after it.
 *
 *   c_host.exe DLL OUTDIR
 *
 * Loads the DLL, checks the factory, identity, parameter and the device's
 * life, plays the shared scene's frames into OUTDIR (for the Linux side to
 * compare with its own), and prints one line per check and a summary line.
 * Exits 0 when every check passed.
 */
#include "c_host_shared.h"

/* --- the host's services --------------------------------------------------- */

static int registerCalls;
/* Points into the plug-in object whose OnLoad registered it, so it is valid only until that object
   is released. checkFrames calls OnLoad on its own object first and thereby renews it. */
static int* registeredValue;
/* The kind, the id and the default start at -1, which differs from the expected 2, 0 and 0, so a
   registration that never happened cannot pass for a right one. */
static int registeredKind = -1;
static int registeredId = -1;
static const char* registeredName;
static const char* registeredShortName;
static float registeredDefault = -1.0f;
/* What the host answers to a registration: 0 unless a check sets a failure code for a while. */
static HRESULT registerAnswer;

/* Notes the arguments of the latest call and counts the calls. The strings are kept as pointers,
   so they are compared while the plug-in that gave them still exists. */
static HRESULT registerParameter(HostCallbacks* self, int* value, int kind, int id,
                                 const char* name, const char* shortName, float defaultValue) {
    (void)self;
    ++registerCalls;
    registeredValue = value;
    registeredKind = kind;
    registeredId = id;
    registeredName = name;
    registeredShortName = shortName;
    registeredDefault = defaultValue;
    return registerAnswer;
}
/* The initialisers go by position, so their order must be that of the slots in HostCallbacksTable. */
static const HostCallbacksTable kCallbacksTable = {host_version, host_output_size,
                                                   host_request_redraw, registerParameter};
static HostCallbacks callbacks = {&kCallbacksTable};

static int32_t renderDeck(int deck, SceneVertex* vertices) {
    return scene_render_deck(deck, vertices);
}

/* --- checks ---------------------------------------------------------------- */

static DllGetClassObjectFn factory;
/* Set by main before the first check; create hands it to every object it makes. */
static WineModule* module;

/* A new object, connected the way the host does it. */
static Plugin* create(void) {
    void* object = NULL;
    Plugin* plugin;
    /* A failed factory call and a null object both become NULL, which each caller reports as a
       failed check before it gives up. */
    if (factory(&kClassId, &kInterfaceId, &object) != 0 || object == NULL)
        return NULL;
    plugin = (Plugin*)object;
    /* The members are filled in before any method is called, because OnLoad registers through
       hostCallbacks and OnDeviceInit depends on moduleHandle. */
    plugin->moduleHandle = module;
    plugin->hostCallbacks = &callbacks;
    plugin->GetDeckVertices = scene_deck_vertices;
    plugin->RenderDeck = renderDeck;
    plugin->GetDeckTexture = scene_deck_texture;
    return plugin;
}

static int allZero(const void* data, size_t size) {
    const unsigned char* bytes = (const unsigned char*)data;
    size_t i;
    for (i = 0; i < size; ++i)
        if (bytes[i] != 0)
            return 0;
    return 1;
}

static void checkFactory(void) {
    void* first = NULL;
    void* second = NULL;
    /* A valid address that is not null, used as a marker: if a refusing factory stored anything in
       the pointer, even null, the comparison would show it. */
    void* untouched = (void*)&callbacks;
    Guid wrong;
    unsigned char* pages;
    /* VirtualProtect fails when it is given no place to store the old protection, so this is
       needed though its value is not used. */
    uint32_t old = 0;
    size_t i;

    tap_check(factory(&kClassId, &kInterfaceId, &first) == 0 && first != NULL,
              "the factory hands out an object for the right identifiers");
    tap_check(factory(&kClassId, &kInterfaceId, &second) == 0 && second != NULL && second != first,
              "a second call gives a second object");
    /* Six pointers follow the table pointer: with 8-byte pointers, the 48 bytes from offset 8 on.
       They are looked at before anything is connected to the object. */
    tap_check(first != NULL && allZero((const char*)first + sizeof(void*), 6 * sizeof(void*)),
              "the host members start null");
    if (first != NULL)
        ((Plugin*)first)->table->Release((Plugin*)first);
    if (second != NULL)
        ((Plugin*)second)->table->Release((Plugin*)second);

    /* Every byte of both 16-byte records counts. */
    for (i = 0; i < sizeof(Guid); ++i) {
        int refusedClass, refusedInterface;
        void* object = untouched;
        /* Copied afresh in each round, so that exactly one bit differs: bit 0 of byte i for the
           class, bit 7 of byte i for the interface. The other record stays right, so the refusal
           can only come from the changed byte. */
        memcpy(&wrong, &kClassId, sizeof wrong);
        ((unsigned char*)&wrong)[i] ^= 0x01;
        refusedClass = factory(&wrong, &kInterfaceId, &object) == -1 && object == untouched;
        memcpy(&wrong, &kInterfaceId, sizeof wrong);
        ((unsigned char*)&wrong)[i] ^= 0x80;
        refusedInterface = factory(&kClassId, &wrong, &object) == -1 && object == untouched;
        /* The first byte that is wrongly accepted is named and ends the loop. */
        if (!refusedClass || !refusedInterface) {
            printf("# byte %u of the record\n", (unsigned)i);
            tap_check(0, "a record that differs in any one byte is refused, the pointer unchanged");
            break;
        }
    }
    /* The loop ran to its end only if no byte failed. The check is thus reported once in either
       case, and the number of printed checks does not depend on the result. */
    if (i == sizeof(Guid))
        tap_check(1, "a record that differs in any one byte is refused, the pointer unchanged");

    /* The host's records end where the next page cannot be read: a factory
     * that compared more than the platform's 16 bytes would fault here. */
    pages = (unsigned char*)VirtualAlloc(NULL, 2 * 4096, 0x3000 /* reserve, commit */,
                                         0x04 /* read-write */);
    if (pages != NULL && VirtualProtect(pages + 4096, 4096, 0x01 /* no access */, &old)) {
        /* The records stand back to back at the end of the first page: with 16 bytes each, the
           class at offset 4064 and the interface at 4080, ending at 4096 where access stops. */
        Guid* classAtEnd = (Guid*)(pages + 4096 - 2 * sizeof(Guid));
        Guid* interfaceAtEnd = (Guid*)(pages + 4096 - sizeof(Guid));
        void* object = NULL;
        memcpy(classAtEnd, &kClassId, sizeof(Guid));
        memcpy(interfaceAtEnd, &kInterfaceId, sizeof(Guid));
        tap_check(factory(classAtEnd, interfaceAtEnd, &object) == 0 && object != NULL,
                  "records that end at an unreadable page are read no further");
        if (object != NULL)
            ((Plugin*)object)->table->Release((Plugin*)object);
        /* Releasing takes a size of 0 and the address that VirtualAlloc returned; it frees both
           pages. */
        VirtualFree(pages, 0, 0x8000 /* release */);
    } else {
        /* Also reached when the pages could not be set up. That counts as a failure, so the check
           cannot drop out unnoticed. */
        tap_check(0, "records that end at an unreadable page are read no further (no guard page)");
    }
}

static void checkIdentityAndParameter(void) {
    Plugin* plugin = create();
    PluginInfo info;
    char text[64];
    if (plugin == NULL) {
        tap_check(0, "an object for identity and parameter");
        return;
    }
    /* The fill pattern makes untouched fields recognisable: the next check samples a byte of
       `description` and one of the last reserved entry. */
    memset(&info, 0x5A, sizeof info);
    tap_check(plugin->table->OnGetPluginInfo(plugin, &info) == 0 && info.name != NULL &&
                  strcmp(info.name, "Velmoran") == 0 && info.author != NULL &&
                  strcmp(info.author, "KEMT") == 0,
              "OnGetPluginInfo before OnLoad: name Velmoran, author KEMT");
    tap_check(((unsigned char*)&info.description)[0] == 0x5A &&
                  ((unsigned char*)&info.reserved[6])[3] == 0x5A,
              "OnGetPluginInfo leaves the other fields as the host filled them");

    registerAnswer = (HRESULT)0x80004005; /* the host reports a failure */
    tap_check(plugin->table->OnLoad(plugin) == 0,
              "OnLoad returns 0 whatever RegisterParameter says");
    /* registerCalls counts over the whole run, so the 1 holds only because no object before this
       one was given an OnLoad. */
    tap_check(registerCalls == 1 && registeredKind == 2 && registeredId == 0 &&
                  registeredName != NULL && strcmp(registeredName, "Reverse") == 0 &&
                  registeredShortName != NULL && strcmp(registeredShortName, "REV") == 0 &&
                  registeredDefault == 0.0f,
              "OnLoad registers Reverse: kind 2, id 0, REV, default 0");
    /* The address must lie after the start of the object and less than 4096 bytes from it, which
       tells a member from a static variable or a separate allocation. */
    tap_check(registeredValue != NULL && (char*)registeredValue > (char*)plugin &&
                  (char*)registeredValue < (char*)plugin + 4096 && *registeredValue == 0,
              "the parameter's value lives in the object and starts at 0");
    /* Back to success, so that the OnLoad in checkFrames is not answered with the failure. */
    registerAnswer = 0;

    tap_check(plugin->table->OnParameter(plugin, 0) == 0, "OnParameter(0) returns 0");
    /* The first and last of the 64 bytes are compared afterwards, so a terminator written at
       either end would show. */
    memset(text, 0x33, sizeof text);
    tap_check(plugin->table->OnGetParameterString(plugin, 0, text, 64) == (HRESULT)0x80004001 &&
                  text[0] == 0x33 && text[63] == 0x33,
              "OnGetParameterString: E_NOTIMPL, buffer untouched");
    tap_check(plugin->table->OnGetUserInterface(plugin, text) == (HRESULT)0x80004001,
              "OnGetUserInterface: E_NOTIMPL");
    tap_check(plugin->table->Release(plugin) == 0, "Release of a device never started returns 0");
}

/* Gives the frame player a plain function to call; the object travels as void* and the call goes
   through its table as a host's would. */
static HRESULT drawThroughTable(void* plugin, float crossfader) {
    return ((Plugin*)plugin)->table->OnDraw((Plugin*)plugin, crossfader);
}

/* Takes one object through starts and closes in unusual orders, then a second one through the
   deleting destructor. It needs the OpenGL context that main has made current, and gives it back
   current. */
static void checkDeviceLife(void) {
    Plugin* plugin = create();
    void* self;
    if (plugin == NULL) {
        tap_check(0, "an object for the device's life");
        return;
    }
    tap_check(plugin->table->OnDeviceClose(plugin) == 0 &&
                  plugin->table->OnDeviceClose(plugin) == 0,
              "OnDeviceClose on a fresh object, twice");
    /* The second start comes without a close between, so it meets a device that is already
       running. */
    tap_check(plugin->table->OnDeviceInit(plugin) == 0 && plugin->table->OnDeviceInit(plugin) == 0,
              "OnDeviceInit twice in a row");
    tap_check(plugin->table->OnDeviceClose(plugin) == 0, "OnDeviceClose after OnDeviceInit");
    /* The device is closed at this point, so the draw that follows must start it by itself. The
       counter is set to 0 just before, so that it counts the calls of this one draw. */
    scene_begin_frame();
    scene_render_deck_calls = 0;
    tap_check(plugin->table->OnDraw(plugin, 0.0f) == 0 && scene_render_deck_calls == 1 &&
                  scene_render_deck_last == 1,
              "OnDraw after OnDeviceClose starts the device itself; at 0 the host draws deck 1");
    tap_check(plugin->table->OnDraw(plugin, 0.5f) == 0, "OnDraw in the middle of a move");
    /* At either end of the crossfader one deck fills the picture: 0 leaves deck 1 as the last one
       drawn, 1 leaves deck 2. */
    tap_check(plugin->table->OnDraw(plugin, 1.0f) == 0 && scene_render_deck_last == 2,
              "at 1 the host draws deck 2");

    /* Without a context no entry point can be had: the start fails cleanly,
     * and nothing later calls through a missing one. */
    wine_gl_release_current(1);
    tap_check(plugin->table->OnDeviceInit(plugin) == 1, "OnDeviceInit with no context returns 1");
    /* OnDraw still returns 0 here: a start that failed is no error of the frame. */
    tap_check(plugin->table->OnDraw(plugin, 0.5f) == 0 && plugin->table->OnDraw(plugin, 0.7f) == 0,
              "frames after a failed start draw nothing and do not fault");
    tap_check(plugin->table->OnDeviceClose(plugin) == 0, "OnDeviceClose after a failed start");
    /* The context has to be current again before the next start, which is expected to succeed. */
    wine_gl_release_current(0);
    tap_check(plugin->table->OnDeviceInit(plugin) == 0, "OnDeviceInit with the context back");

    /* Without the module handle the picture is looked for as a file in the
     * working folder, where there is none. */
    plugin->moduleHandle = NULL;
    tap_check(plugin->table->OnDeviceInit(plugin) == 1,
              "OnDeviceInit without the module handle: 1");
    /* Put back before the next start; the same object must recover from the failed one. */
    plugin->moduleHandle = module;
    tap_check(plugin->table->OnDeviceInit(plugin) == 0, "OnDeviceInit with it again: 0");
    /* Released with its device still running, with no OnDeviceClose before. The pointer is dead
       from here on, so the next check makes a new object. */
    tap_check(plugin->table->Release(plugin) == 0, "Release of a started device");

    /* Slot 3 as an MSVC host's `delete` calls it. */
    plugin = create();
    if (plugin == NULL) {
        tap_check(0, "an object for the destructor's slot");
        return;
    }
    (void)plugin->table->OnDeviceInit(plugin);
    (void)plugin->table->OnDeviceClose(plugin);
    /* In MSVC's scalar deleting destructor, bit 0 of the flag asks for the memory to be freed as
       well. No Release may follow, and the returned address is only compared, not used. */
    self = plugin->table->ScalarDeletingDestructor(plugin, 1);
    tap_check(self == plugin, "slot 3 deletes the object and returns its address");
}

/* OnLoad comes before the frames because it leaves registeredValue pointing at this object's
   parameter, and that pointer is handed to the frame player. */
static void checkFrames(const wchar_t* dir) {
    Plugin* plugin = create();
    int failures;
    if (plugin == NULL) {
        tap_check(0, "an object for the frames");
        return;
    }
    (void)plugin->table->OnLoad(plugin);
    tap_check(plugin->table->OnDeviceInit(plugin) == 0, "OnDeviceInit for the frames");
    failures = wine_play_steps(plugin, drawThroughTable, registeredValue, dir);
    tap_check(failures == 0, "every frame of the scene drawn and written");
    tap_check(plugin->table->Release(plugin) == 0, "Release after the frames");
}

/* Exits with 2 on wrong usage and with 1 when the DLL, its factory, the context or the scene
   cannot be had, as no check could run without them. Otherwise the summary decides. */
int main(void) {
    int count = 0;
    wchar_t** arguments = wine_arguments(&count);
    const char* failure;
    if (arguments == NULL || count != 3) {
        printf("usage: c_host.exe DLL OUTDIR\n");
        return 2;
    }
    module = LoadLibraryW(arguments[1]);
    tap_check(module != NULL, "the DLL loads from its folder");
    if (module == NULL) {
        printf("# LoadLibraryW failed: error %u\n", (unsigned)GetLastError());
        return 1;
    }
    factory = (DllGetClassObjectFn)GetProcAddress(module, "DllGetClassObject");
    tap_check(factory != NULL, "DllGetClassObject is exported under its plain name");
    if (factory == NULL)
        return 1;
    /* The context comes first, since the scene fetches its OpenGL functions through it; the scene
       is not tried when the context failed. */
    failure = wine_gl_start();
    if (failure == NULL)
        failure = scene_start(wine_gl_lookup);
    tap_check(failure == NULL, "an OpenGL context and the scene");
    if (failure != NULL) {
        printf("# missing: %s\n", failure);
        return 1;
    }

    checkFactory();
    /* Has to run before checkFrames, whose OnLoad would raise the count of registrations that is
       compared with 1 here. */
    checkIdentityAndParameter();
    checkDeviceLife();
    checkFrames(arguments[2]);

    /* Taken down in reverse: the scene while its context still exists, then the context, and the
       DLL last, when the checks have released their objects and no code in it is needed. */
    scene_stop();
    wine_gl_stop();
    FreeLibrary(module);
    return tap_summary();
}
