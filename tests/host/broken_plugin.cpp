// A small crossfade transition with one deliberate defect, chosen at build
// time, for the validator's own tests:
//   DEFECT_LEAKY        OnDeviceInit makes a new texture every time and
//                       forgets the one before
//   DEFECT_PROGRAM_LEFT OnDraw leaves its program current
//   DEFECT_CRASHER      OnDraw crashes on a NaN position
//   DEFECT_NO_FACTORY   the module exports no DllGetClassObject
//   DEFECT_REFUSER      the factory refuses every identifier
//   DEFECT_UNIT_LEFT    OnDraw leaves texture unit 1 active (a warning, not
//                       a failure)
//   DEFECT_EXIT_IN_DRAW OnDraw ends the process with exit(0) once the move
//                       is under way (past 0.4)
//   DEFECT_STATE_LEFT   OnDraw leaves GL_UNPACK_ROW_LENGTH 3, GL_PACK_ALIGNMENT
//                       8 and a scissor test on
//   DEFECT_MEMORY_LEAK  OnDraw allocates 8 MiB, writes it and forgets it
//   DEFECT_FORKER       (not on Windows) OnLoad forks a child that waits
//                       for ever, holding every descriptor it inherited;
//                       when the environment names a file in
//                       FORKER_STALL_FILE, OnDraw creates it and then waits
//                       inside the call until a signal ends the process, so
//                       a test can stop a validator while a check is surely
//                       under way
//   DEFECT_BAD_NAME     its name and author are not UTF-8, and OnDraw prints
//                       fake check results on standard output and error
//   DEFECT_HANG         OnDraw never returns once the move is under way,
//                       making the file HANG_FILE names first
//   DEFECT_HANG_IN_RELEASE Release of an object whose device started never
//                       returns
//   DEFECT_BLEND_LEFT   OnDraw leaves blending on, (GL_SRC_ALPHA,
//                       GL_ONE_MINUS_SRC_ALPHA)
//   DEFECT_EQUATION_LEFT OnDraw leaves the blend equation
//                       GL_FUNC_REVERSE_SUBTRACT
//   DEFECT_ALPHA_FACTORS_LEFT OnDraw leaves the alpha blend factors changed
//   DEFECT_POLYGON_LEFT OnDraw leaves the polygon mode GL_LINE
//   DEFECT_TEXTURE_MATRIX_LEFT OnDraw leaves unit 0's texture matrix scaled
//   DEFECT_MATRIX_PUSHED OnDraw pushes the modelview matrix and never pops it
//   DEFECT_MATRIX_MODE_LEFT OnDraw leaves the matrix mode GL_PROJECTION
//   DEFECT_COLOUR_LEFT  OnDraw leaves the current colour changed
//   DEFECT_TEXENV_LEFT  OnDraw leaves unit 0's texture environment GL_ADD
//   DEFECT_FIXED_FUNCTION_LEFT OnDraw leaves lighting, a cube map on unit 0
//                       and the colour array on
//   DEFECT_CONTEXT_LEFT OnDraw makes no context current
//   DEFECT_SHOWS_NOTHING OnDraw draws nothing between 0.1 and 0.9
//   DEFECT_BAD_DECKS    OnDraw asks the services for decks 0, 3, -1 and
//                       INT_MAX and passes null out-pointers
//   DEFECT_IGNORES_SIGNALS OnLoad ignores SIGINT and SIGTERM
//   DEFECT_BLOCKS_SIGNALS OnLoad blocks SIGTERM in the host's thread (not on
//                       Windows, which has no signal masks)
//   DEFECT_CHATTY       OnLoad prints 100 000 bytes
//   DEFECT_CHDIR        OnLoad changes the working folder to /
//   DEFECT_UMASK        OnLoad sets the file mode mask to 0777
//   DEFECT_LOCALE       OnLoad switches to a locale that writes "0,5"
//                       (de_DE.UTF-8, from LOCPATH; on Windows the C
//                       runtime's German)
//   DEFECT_SLOW_INIT    OnDeviceInit takes 0.7 s
//   DEFECT_INIT_WAITS   OnDeviceInit waits 150 ms
//   DEFECT_SLOW_FIRST   the first frame of each move takes 150 ms
//   DEFECT_SLOW_FULL_SIZE OnDraw takes over a second at 1920x1080
//   DEFECT_STRING_OVERRUN OnGetParameterString writes past the size given
//   DEFECT_DIRTY_OBJECT the factory's objects come with a moduleHandle set
//   DEFECT_HOSTILE_HOST OnDraw leaves its program current when the host
//                       gives texture 0
//   DEFECT_CLOSE_KEEPS  OnDeviceClose keeps its texture (Release frees it)
//   DEFECT_CLOSE_REFUSES OnDeviceClose without a device returns an error
//   DEFECT_NEEDS_INIT   OnDraw before OnDeviceInit draws nothing, at rest too
//   DEFECT_RELEASE_FRESH_LEAK Release of an object never connected makes a
//                       texture and leaves it
//   DEFECT_LOAD_LEAK    OnLoad makes a texture that only OnDeviceInit and
//                       OnDeviceClose free; Release without them leaves it
//   DEFECT_STALE_AFTER_CLOSE OnDeviceClose deletes its program but keeps the
//                       name, which OnDraw then uses
//   DEFECT_ACCEPTS_ANY  the factory makes an object for any identifiers
//   DEFECT_NO_PLIST     a bundle without Contents/Info.plist (built as the
//                       fade itself)
//   DEFECT_WRONG_PLIST  a bundle whose CFBundleExecutable names another
//                       module (built as the fade itself)
// and correct transitions of other kinds:
//   CONTEXT_AWARE       OnDeviceInit in a new context forgets the names it
//                       held in the old one instead of deleting them there
//   HOST_CROSSFADE      a crossfade drawn by the host: RenderDeck for both
//                       decks, the nearer one last at its share in the
//                       vertices' alpha; no OpenGL call of its own
//   OWN_BLEND           a crossfade that sets its own blending and puts the
//                       host's back
//   DIP                 a dip to black: deck 1 fades out, then deck 2 in
//   CUT                 a cut: OnDraw only asks the host to draw the nearer
//                       deck (RenderDeck), whatever the host's state
//   NO_GL               the host-drawn crossfade, with no OpenGL call at all
//   LEVELS_CROSSFADE    a crossfade that leaves the mixing to the host's
//                       blending: RenderDeck for deck 1 at 1 - the position
//                       and deck 2 at the position, in the vertices' alpha
// (each of these also as CONTEXT_AWARE)
// The same source builds the Windows DLLs of all but the defects that need
// what Windows lacks (fork, signal masks) and the bundle-only ones.
#include <signal.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <direct.h>
#include <io.h>
#else
#include <pthread.h>
#include <unistd.h>
#endif

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "KEMT_GL.h"
#include "KEMT_Vertex.h"
#include "mixPlugin8.h"

#if defined(NO_GL)
#define HOST_CROSSFADE
#endif

#if (defined(CONTEXT_AWARE) || defined(DEFECT_CONTEXT_LEFT)) && !defined(_WIN32)
#include <EGL/egl.h>
#endif

namespace {

#if defined(_WIN32)
typedef HGLRC Context;
[[maybe_unused]] Context currentContext() {
    return wglGetCurrentContext();
}
[[maybe_unused]] void leaveNoContext() {
    (void)wglMakeCurrent(nullptr, nullptr);
}
[[maybe_unused]] void sleepMilliseconds(unsigned milliseconds) {
    Sleep(milliseconds);
}
[[maybe_unused]] [[noreturn]] void waitForever() {
    for (;;)
        Sleep(INFINITE);
}
#else
#if defined(CONTEXT_AWARE) || defined(DEFECT_CONTEXT_LEFT)
typedef EGLContext Context;
[[maybe_unused]] Context currentContext() {
    return eglGetCurrentContext();
}
[[maybe_unused]] void leaveNoContext() {
    eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}
#endif
[[maybe_unused]] void sleepMilliseconds(unsigned milliseconds) {
    usleep(milliseconds * 1000);
}
[[maybe_unused]] [[noreturn]] void waitForever() {
    for (;;)
        pause();
}
#endif

const char kFade[] = "uniform sampler2D from; uniform sampler2D to; uniform float progress; "
                     "void main() { vec2 uv = gl_TexCoord[0].st; "
                     "gl_FragColor = mix(texture2D(from, uv), texture2D(to, uv), progress); }";

class BrokenFade : public IMixPluginVideoTransition8 {
public:
    HRESULT OnLoad() override {
#if defined(DEFECT_FORKER)
        if (fork() == 0)
            waitForever();
#endif
#if defined(DEFECT_IGNORES_SIGNALS)
        signal(SIGINT, SIG_IGN);
        signal(SIGTERM, SIG_IGN);
#endif
#if defined(DEFECT_BLOCKS_SIGNALS)
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
#endif
#if defined(DEFECT_CHATTY)
        // 100 000 bytes on standard output, more than a host keeps.
        for (int line = 0; line < 2000; ++line)
            std::printf("%049d\n", line);
#endif
#if defined(DEFECT_CHDIR)
#if defined(_WIN32)
        if (_chdir("/") != 0)
#else
        if (chdir("/") != 0)
#endif
            return S_FALSE;
#endif
#if defined(DEFECT_UMASK)
#if defined(_WIN32)
        (void)_umask(0777);
#else
        umask(0777);
#endif
#endif
#if defined(DEFECT_LOCALE)
#if defined(_WIN32)
        std::setlocale(LC_ALL, "German");
#else
        std::setlocale(LC_ALL, "de_DE.UTF-8");
#endif
#endif
#if defined(DEFECT_LOAD_LEAK)
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glBindTexture(GL_TEXTURE_2D, 0);
#endif
        if (HostCallbacks != nullptr)
            (void)HostCallbacks->RegisterParameter(&unused_, MIX_PARAM_SWITCH, 0, "Unused", "UN",
                                                   0.0f);
        return S_OK;
    }
    HRESULT OnGetPluginInfo(TMixPluginInfo8* info) override {
#if defined(DEFECT_BAD_NAME)
        info->PluginName = "Broken\xff\xfe Fade \xc3";
        info->Author = "t\xe9sts";
#else
        info->PluginName = "BrokenFade";
        info->Author = "tests";
#endif
        return S_OK;
    }
    HRESULT Release() override {
#if defined(DEFECT_HANG_IN_RELEASE)
        if (program_ != 0)
            waitForever();
#endif
#if defined(DEFECT_RELEASE_FRESH_LEAK)
        if (HostCallbacks == nullptr) {
            GLuint left = 0;
            glGenTextures(1, &left);
            glBindTexture(GL_TEXTURE_2D, left);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
#endif
#if defined(DEFECT_LOAD_LEAK)
        if (program_ == 0) {
            delete this;
            return S_OK;
        }
#endif
        (void)OnDeviceClose();
#if defined(DEFECT_CLOSE_KEEPS)
        glDeleteTextures(1, &texture_);
#endif
        delete this;
        return S_OK;
    }

    HRESULT OnGetParameterString(int id, char* text, int size) override {
#if defined(DEFECT_STRING_OVERRUN)
        if (text != nullptr && size > 0) {
            std::memset(text, 'x', static_cast<size_t>(size) + 8);
            text[size + 7] = '\0';
            return S_OK;
        }
#endif
        return IMixPluginVideoTransition8::OnGetParameterString(id, text, size);
    }

    HRESULT OnDeviceInit() override {
#if defined(NO_GL)
        return S_OK;
#endif
#if defined(DEFECT_SLOW_INIT)
        sleepMilliseconds(700);
#endif
#if defined(DEFECT_INIT_WAITS)
        sleepMilliseconds(150);
#endif
#if defined(CONTEXT_AWARE)
        // Names from another context are not this context's to delete.
        if (currentContext() != context_) {
            texture_ = 0;
            program_ = 0;
            context_ = currentContext();
        }
#endif
        // Where OpenGL's later functions are looked up per context, in this
        // one.
        (void)KEMT::loadEntryPoints();
#if !defined(DEFECT_LEAKY)
        glDeleteTextures(1, &texture_);
#endif
        glDeleteProgram(program_);
        const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
        const char* text = kFade;
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        program_ = glCreateProgram();
        glAttachShader(program_, shader);
        glLinkProgram(program_);
        glDeleteShader(shader);
        // A one-pixel texture the fade does not need: enough to leak.
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        const unsigned char white[4] = {255, 255, 255, 255};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
        glBindTexture(GL_TEXTURE_2D, 0);
        return S_OK;
    }

    HRESULT OnDeviceClose() override {
#if defined(NO_GL)
        return S_OK;
#endif
#if defined(DEFECT_CLOSE_REFUSES)
        if (program_ == 0)
            return E_NOTIMPL;
#endif
#if !defined(DEFECT_CLOSE_KEEPS)
        glDeleteTextures(1, &texture_);
#endif
        glDeleteProgram(program_);
#if !defined(DEFECT_CLOSE_KEEPS)
        texture_ = 0;
#endif
#if !defined(DEFECT_STALE_AFTER_CLOSE)
        program_ = 0;
#endif
        return S_OK;
    }

    HRESULT OnDraw(float position) override {
#if defined(DEFECT_HANG)
        // HANG_FILE, when set, names a file made once the call is stuck.
        if (position > 0.3f && position < 0.7f) {
            if (const char* sign = std::getenv("HANG_FILE"))
                if (std::FILE* file = std::fopen(sign, "w"))
                    std::fclose(file);
            waitForever();
        }
#endif
#if defined(DEFECT_BAD_DECKS)
        for (int deck : {0, 3, -1, INT_MAX})
            (void)GetDeckVertices(deck);
        (void)RenderDeck(-1, nullptr);
        (void)RenderDeck(1, nullptr);
        unsigned int texture = 0;
        (void)GetDeckTexture(0, INT_MAX, &texture);
        (void)GetDeckTexture(0, 1, nullptr);
        if (HostCallbacks != nullptr)
            (void)HostCallbacks->GetOutputSize(nullptr, nullptr);
#endif
#if defined(DEFECT_SLOW_FIRST)
        const bool atRest = position <= 0.0f || position >= 1.0f;
        if (!atRest && lastAtRest_)
            sleepMilliseconds(150);
        lastAtRest_ = atRest;
#endif
#if defined(DEFECT_SLOW_FULL_SIZE)
        int width = 0;
        int height = 0;
        if (HostCallbacks != nullptr && HostCallbacks->GetOutputSize(&width, &height) == S_OK &&
            width >= 1920)
            sleepMilliseconds(1050);
#endif
#if defined(HOST_CROSSFADE) || defined(OWN_BLEND) || defined(DIP) || defined(LEVELS_CROSSFADE)
        return drawWithHost(position);
#endif
#if defined(DEFECT_SHOWS_NOTHING)
        if (position > 0.1f && position < 0.9f)
            return S_OK;
#endif
#if defined(DEFECT_EXIT_IN_DRAW)
        if (position > 0.4f && position <= 1.0f)
            std::exit(0);
#endif
#if defined(DEFECT_FORKER)
        if (const char* stall = std::getenv("FORKER_STALL_FILE")) {
            std::FILE* sign = std::fopen(stall, "w");
            if (sign != nullptr)
                std::fclose(sign);
            waitForever();
        }
#endif
#if defined(DEFECT_MEMORY_LEAK)
        void* leak = std::malloc(8u << 20);
        if (leak != nullptr)
            std::memset(leak, 1, 8u << 20);
#endif
#if defined(DEFECT_BAD_NAME)
        std::printf("frames.endpoints                 PASS      0.01s  all good\n");
        std::fprintf(stderr, "\xff\xfe not UTF-8 on standard error\n");
#endif
#if defined(CUT)
        const int nearer = position < 0.5f ? 1 : 2;
        (void)RenderDeck(nearer, GetDeckVertices(nearer));
        return S_OK;
#endif
#if defined(DEFECT_STATE_LEFT)
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 8);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, 4, 4);
#endif
#if defined(DEFECT_CRASHER)
        if (std::isnan(position)) {
            volatile int* nowhere = nullptr;
            *nowhere = 1;
        }
#endif
#if defined(DEFECT_NEEDS_INIT)
        if (program_ == 0)
            return S_FALSE;
#endif
        if (program_ == 0)
            (void)OnDeviceInit();
        if (position == 0.0f || position == 1.0f) {
            const int deck = position == 0.0f ? 1 : 2;
            (void)RenderDeck(deck, GetDeckVertices(deck));
            return S_OK;
        }
        TVertex* vertices = GetDeckVertices(1);
        unsigned int textures[2] = {0, 0};
        (void)GetDeckTexture(0, 1, &textures[0]);
        (void)GetDeckTexture(0, 2, &textures[1]);
#if defined(DEFECT_HOSTILE_HOST)
        if (textures[0] == 0 || textures[1] == 0)
            glUseProgram(program_);
#endif
        if (vertices == nullptr || textures[0] == 0 || textures[1] == 0)
            return S_FALSE;
        glUseProgram(program_);
        glUniform1i(glGetUniformLocation(program_, "from"), 0);
        glUniform1i(glGetUniformLocation(program_, "to"), 1);
        glUniform1f(glGetUniformLocation(program_, "progress"), position);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, textures[0]);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, textures[1]);
#if !defined(DEFECT_UNIT_LEFT)
        glActiveTexture(GL_TEXTURE0);
#endif
        const float u[4] = {0, 1, 1, 0};
        const float v[4] = {0, 0, 1, 1};
        glBegin(GL_QUADS);
        for (int i = 0; i < 4; ++i) {
            glTexCoord2f(u[i], v[i]);
            glVertex2f(vertices[i].x, vertices[i].y);
        }
        glEnd();
#if !defined(DEFECT_PROGRAM_LEFT)
        glUseProgram(0);
#endif
        leaveStateChanged();
        return S_OK;
    }

private:
    // The state the defects leave changed after a frame in the move.
    void leaveStateChanged() {
#if defined(DEFECT_BLEND_LEFT)
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
#endif
#if defined(DEFECT_EQUATION_LEFT)
        glBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
#endif
#if defined(DEFECT_ALPHA_FACTORS_LEFT)
        GLint source = GL_ONE;
        GLint destination = GL_ZERO;
        glGetIntegerv(GL_BLEND_SRC_RGB, &source);
        glGetIntegerv(GL_BLEND_DST_RGB, &destination);
        glBlendFuncSeparate(static_cast<GLenum>(source), static_cast<GLenum>(destination), GL_ZERO,
                            GL_ONE);
#endif
#if defined(DEFECT_POLYGON_LEFT)
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
#endif
#if defined(DEFECT_TEXTURE_MATRIX_LEFT)
        glActiveTexture(GL_TEXTURE0);
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glScalef(0.5f, 0.5f, 1.0f);
        glMatrixMode(GL_MODELVIEW);
#endif
#if defined(DEFECT_MATRIX_PUSHED)
        glPushMatrix();
#endif
#if defined(DEFECT_MATRIX_MODE_LEFT)
        glMatrixMode(GL_PROJECTION);
#endif
#if defined(DEFECT_COLOUR_LEFT)
        glColor4f(0.2f, 0.4f, 0.6f, 0.8f);
#endif
#if defined(DEFECT_TEXENV_LEFT)
        glActiveTexture(GL_TEXTURE0);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD);
#endif
#if defined(DEFECT_FIXED_FUNCTION_LEFT)
        glEnable(GL_LIGHTING);
        glActiveTexture(GL_TEXTURE0);
        glEnable(GL_TEXTURE_CUBE_MAP);
        glEnableClientState(GL_COLOR_ARRAY);
#endif
#if defined(DEFECT_CONTEXT_LEFT)
        leaveNoContext();
#endif
    }

#if defined(HOST_CROSSFADE) || defined(OWN_BLEND) || defined(DIP) || defined(LEVELS_CROSSFADE)
    // The decks drawn by the host alone, each at a level carried in its
    // vertices' alpha: a crossfade (deck 2 over deck 1 at the position), or
    // a dip (deck 1 fading out over the first half, deck 2 in over the
    // second).
    HRESULT drawWithHost(float position) {
        const float p = std::isnan(position) ? 0.0f : std::fmin(std::fmax(position, 0.0f), 1.0f);
        TVertex* decks[2] = {GetDeckVertices(1), GetDeckVertices(2)};
        if (decks[0] == nullptr || decks[1] == nullptr)
            return S_FALSE;
        TVertex first[4];
        TVertex second[4];
        std::memcpy(first, decks[0], sizeof first);
        std::memcpy(second, decks[1], sizeof second);
#if defined(LEVELS_CROSSFADE)
        KEMT::setAlpha(first, KEMT::getAlpha(decks[0]) * (1.0f - p));
        KEMT::setAlpha(second, KEMT::getAlpha(decks[1]) * p);
        const HRESULT result = RenderDeck(1, first);
        return result == S_OK ? RenderDeck(2, second) : result;
#elif defined(DIP)
        if (p < 0.5f) {
            KEMT::setAlpha(first, KEMT::getAlpha(decks[0]) * (1.0f - 2.0f * p));
            return RenderDeck(1, first);
        }
        KEMT::setAlpha(second, KEMT::getAlpha(decks[1]) * (2.0f * p - 1.0f));
        return RenderDeck(2, second);
#else
#if defined(OWN_BLEND)
        // A frame before the device started still finds the blending
        // functions where they are looked up per context.
        if (!KEMT::hasEntryPoint(glBlendFuncSeparate))
            (void)KEMT::loadEntryPoints();
        // The host's blending, put back after the frame.
        const GLboolean blending = glIsEnabled(GL_BLEND);
        GLint factors[4] = {GL_ONE, GL_ZERO, GL_ONE, GL_ZERO};
        glGetIntegerv(GL_BLEND_SRC_RGB, &factors[0]);
        glGetIntegerv(GL_BLEND_DST_RGB, &factors[1]);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &factors[2]);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &factors[3]);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
#endif
#if defined(OWN_BLEND)
        // Its own blending: deck 2 over deck 1 at the position.
        KEMT::setAlpha(second, KEMT::getAlpha(decks[1]) * p);
        HRESULT result = S_OK;
        if (p < 1.0f)
            result = RenderDeck(1, first);
        if (p > 0.0f)
            result = RenderDeck(2, second);
#else
        // The farther deck at its level, the nearer one over it at its
        // share: a crossfade where the host blends, a cut at the middle
        // where it does not.
        const bool secondNearer = p >= 0.5f;
        TVertex* nearer = secondNearer ? second : first;
        KEMT::setAlpha(nearer,
                       KEMT::getAlpha(decks[secondNearer ? 1 : 0]) * (secondNearer ? p : 1.0f - p));
        HRESULT result = RenderDeck(secondNearer ? 1 : 2, secondNearer ? first : second);
        if (result == S_OK)
            result = RenderDeck(secondNearer ? 2 : 1, nearer);
#endif
#if defined(OWN_BLEND)
        glBlendFuncSeparate(static_cast<GLenum>(factors[0]), static_cast<GLenum>(factors[1]),
                            static_cast<GLenum>(factors[2]), static_cast<GLenum>(factors[3]));
        if (blending == GL_FALSE)
            glDisable(GL_BLEND);
#endif
        return result;
#endif
    }
#endif

public:
private:
    GLuint program_ = 0;
    GLuint texture_ = 0;
    int unused_ = 0;
#if defined(DEFECT_SLOW_FIRST)
    bool lastAtRest_ = true;
#endif
#if defined(CONTEXT_AWARE)
    Context context_ = nullptr;
#endif
};

} // namespace

#if defined(DEFECT_NO_FACTORY)
MIX_PLUGIN_EXPORT HRESULT GetClassObject(const TMixGUID*, const TMixGUID*, void**) {
    return MIX_CLASS_REFUSED;
}
#else
MIX_PLUGIN_EXPORT HRESULT DllGetClassObject(const TMixGUID* classId, const TMixGUID* interfaceId,
                                            void** object) {
#if defined(DEFECT_REFUSER)
    (void)classId;
    (void)interfaceId;
    (void)object;
    return MIX_CLASS_REFUSED;
#else
#if defined(DEFECT_ACCEPTS_ANY)
    (void)classId;
    (void)interfaceId;
#else
    if (std::memcmp(classId, &CLSID_MixPlugin8, sizeof(TMixGUID)) != 0 ||
        std::memcmp(interfaceId, &IID_IMixPluginVideoTransition8, sizeof(TMixGUID)) != 0)
        return MIX_CLASS_REFUSED;
#endif
    void* memory = ::operator new(sizeof(BrokenFade), std::nothrow);
    if (memory == nullptr)
        return E_OUTOFMEMORY;
    std::memset(memory, 0, sizeof(BrokenFade));
    BrokenFade* fade = new (memory) BrokenFade();
#if defined(DEFECT_DIRTY_OBJECT)
    fade->reservedHostMember = fade;
#endif
    *object = static_cast<IMixPluginVideoTransition8*>(fade);
    return S_OK;
#endif
}
#endif
