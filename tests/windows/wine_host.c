/* The Windows test hosts' shared part: see wine_host.h. */
#include "wine_host.h"

/* user32, gdi32, opengl32: only what making a context takes. */
typedef struct WineWindow WineWindow; /* HWND */
typedef struct WineDc WineDc;         /* HDC */
typedef struct WineGlrc WineGlrc;     /* HGLRC */
typedef intptr_t (*WineWndProc)(WineWindow*, unsigned int, uintptr_t, intptr_t);

/* RegisterClassW reads this record by offset, so the order and widths of the fields must stay as
   Windows lays them out. */
typedef struct WineWndClass { /* WNDCLASSW */
    unsigned int style;
    WineWndProc wndProc;
    int classExtra;
    int windowExtra;
    WineModule* instance;
    void* icon;
    void* cursor;
    void* background;
    const wchar_t* menuName;
    const wchar_t* className;
} WineWndClass;

/* The fields add up to 40 bytes with no padding, and wine_gl_start passes that as `size`. */
typedef struct WinePixelFormat { /* PIXELFORMATDESCRIPTOR */
    uint16_t size, version;
    uint32_t flags;
    uint8_t pixelType, colorBits, redBits, redShift, greenBits, greenShift, blueBits, blueShift;
    uint8_t alphaBits, alphaShift, accumBits, accumRedBits, accumGreenBits, accumBlueBits;
    uint8_t accumAlphaBits, depthBits, stencilBits, auxBuffers, layerType, reserved;
    uint32_t layerMask, visibleMask, damageMask;
} WinePixelFormat;

uint16_t RegisterClassW(const WineWndClass* windowClass);
intptr_t DefWindowProcW(WineWindow* window, unsigned int message, uintptr_t w, intptr_t l);
WineWindow* CreateWindowExW(uint32_t exStyle, const wchar_t* className, const wchar_t* name,
                            uint32_t style, int x, int y, int width, int height, WineWindow* parent,
                            void* menu, WineModule* instance, void* param);
int DestroyWindow(WineWindow* window);
WineDc* GetDC(WineWindow* window);
int ReleaseDC(WineWindow* window, WineDc* dc);
int ChoosePixelFormat(WineDc* dc, const WinePixelFormat* format);
int SetPixelFormat(WineDc* dc, int index, const WinePixelFormat* format);
WineGlrc* wglCreateContext(WineDc* dc);
int wglMakeCurrent(WineDc* dc, WineGlrc* context);
int wglDeleteContext(WineGlrc* context);
WineProc wglGetProcAddress(const char* name);

/* Filled step by step by wine_gl_start, reused by wine_gl_release_current and cleared by
   wine_gl_stop. NULL marks what has not been made. */
static WineWindow* window;
static WineDc* dc;
static WineGlrc* context;

static intptr_t windowProc(WineWindow* w, unsigned int message, uintptr_t wp, intptr_t lp) {
    return DefWindowProcW(w, message, wp, lp);
}

/* Each step needs the one before: class, window, device context, pixel format, context. A failure
   returns at once and leaves what was already made in the statics for wine_gl_stop to release. The
   class is never unregistered, so a second call in the same process stops at RegisterClassW. */
const char* wine_gl_start(void) {
    WineWndClass windowClass;
    WinePixelFormat format;
    int index;
    memset(&windowClass, 0, sizeof windowClass);
    /* The window keeps one private device context for its lifetime, so `dc` can be held and made
       current again later. */
    windowClass.style = 0x20; /* CS_OWNDC */
    windowClass.wndProc = windowProc;
    windowClass.instance = GetModuleHandleW(NULL);
    windowClass.className = L"VelmoranTestHost";
    if (RegisterClassW(&windowClass) == 0)
        return "RegisterClassW";
    /* WS_OVERLAPPEDWINDOW, never shown */
    window = CreateWindowExW(0, L"VelmoranTestHost", L"Velmoran test host", 0x00CF0000u, 0, 0,
                             SCENE_WIDTH, SCENE_HEIGHT, NULL, NULL, windowClass.instance, NULL);
    if (window == NULL)
        return "CreateWindowExW";
    dc = GetDC(window);
    if (dc == NULL)
        return "GetDC";
    memset(&format, 0, sizeof format);
    format.size = (uint16_t)sizeof format;
    format.version = 1;
    format.flags = 0x4u | 0x20u | 0x1u; /* draw to window, OpenGL, double buffer */
    format.pixelType = 0;               /* RGBA */
    format.colorBits = 32;
    format.alphaBits = 8;
    format.depthBits = 24;
    format.stencilBits = 8;
    /* Picks the nearest format on offer, which may differ from the request. Indices start at 1, so
       0 means failure. The format must be set before wglCreateContext. */
    index = ChoosePixelFormat(dc, &format);
    if (index == 0 || !SetPixelFormat(dc, index, &format))
        return "an OpenGL pixel format";
    context = wglCreateContext(dc);
    if (context == NULL)
        return "wglCreateContext";
    if (!wglMakeCurrent(dc, context))
        return "wglMakeCurrent";
    return NULL;
}

void wine_gl_release_current(int release) {
    if (release)
        wglMakeCurrent(NULL, NULL);
    else
        wglMakeCurrent(dc, context);
}

void wine_gl_stop(void) {
    /* Undone in reverse order: the context is let go before it is deleted, and the device context
       is released while its window still exists. The NULL checks allow for a start that stopped
       halfway. */
    wglMakeCurrent(NULL, NULL);
    if (context != NULL)
        wglDeleteContext(context);
    if (dc != NULL)
        ReleaseDC(window, dc);
    if (window != NULL)
        DestroyWindow(window);
    context = NULL;
    dc = NULL;
    window = NULL;
}

SceneProc wine_gl_lookup(const char* name) {
    WineProc found = wglGetProcAddress(name);
    /* wglGetProcAddress gives NULL for OpenGL 1.1 functions, and some drivers return 1, 2, 3 or -1
       instead, so all of these fall through to opengl32's exports. */
    const intptr_t value = (intptr_t)found;
    if (value >= -1 && value <= 3)
        found = GetProcAddress(GetModuleHandleW(L"opengl32.dll"), name);
    return (SceneProc)found;
}

/* The count includes the program's own name, at index 0. */
wchar_t** wine_arguments(int* count) {
    return CommandLineToArgvW(GetCommandLineW(), count);
}

int wine_join(wchar_t* out, size_t size, const wchar_t* dir, const wchar_t* name) {
    const size_t dirLength = wcslen(dir);
    const size_t nameLength = wcslen(name);
    /* Room for the separator and the terminator: a `dir` of 4 characters and "frames.txt" (10)
       need 16. If it does not fit, `out` is left untouched. */
    if (dirLength + 1 + nameLength + 1 > size)
        return 0;
    memcpy(out, dir, dirLength * sizeof(wchar_t));
    out[dirLength] = L'\\';
    memcpy(out + dirLength + 1, name, (nameLength + 1) * sizeof(wchar_t));
    return 1;
}

/* 921600 bytes, kept off the stack and overwritten at each step. */
static unsigned char frame[SCENE_FRAME_BYTES];

int wine_play_steps(void* plugin, WineDraw draw, int* reverse, const wchar_t* dir) {
    wchar_t path[1024];
    wchar_t name[32];
    WineFile* manifest;
    int failures = 0;
    /* Stays -1 until a step has a seed; steps without one repeat the last value in the manifest. */
    int lastRand = -1;
    int i;
    if (!wine_join(path, 1024, dir, L"frames.txt") || (manifest = _wfopen(path, L"w")) == NULL)
        return -1;
    /* msvcrt's generator, whose values the plug-in scales. */
    fprintf(manifest, "rand_max 32767\n");
    for (i = 0; i < scene_step_count; ++i) {
        const SceneStep* step = &scene_steps[i];
        WineFile* file;
        if (reverse != NULL)
            *reverse = step->reverse;
        if (step->srandSeed != 0) {
            /* The value the plug-in will take: the seed's first. */
            srand(step->srandSeed);
            lastRand = rand();
            /* Taking the value advanced the generator, so seeding again makes the plug-in's first
               rand() return that same value. */
            srand(step->srandSeed);
        }
        scene_begin_frame();
        /* A failed draw is only counted; its frame is still written, so the manifest's indices run
           on without a gap. */
        if (draw(plugin, step->position) != 0)
            ++failures;
        scene_read(frame);
        name[0] = L'f';
        name[1] = L'r';
        name[2] = L'a';
        name[3] = L'm';
        name[4] = L'e';
        name[5] = L'_';
        /* Two digits, so step 7 gives frame_07.rgba; this holds up to step 99. */
        name[6] = (wchar_t)(L'0' + i / 10);
        name[7] = (wchar_t)(L'0' + i % 10);
        /* Five characters and the terminator. */
        memcpy(name + 8, L".rgba", 6 * sizeof(wchar_t));
        if (!wine_join(path, 1024, dir, name) || (file = _wfopen(path, L"wb")) == NULL) {
            fclose(manifest);
            return -1;
        }
        fwrite(frame, 1, SCENE_FRAME_BYTES, file);
        fclose(file);
        fprintf(manifest, "%d %d\n", i, lastRand);
    }
    fclose(manifest);
    return failures;
}
