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
//   DEFECT_FORKER       OnLoad forks a child that waits for ever, holding
//                       every descriptor it inherited; when the environment
//                       names a file in FORKER_STALL_FILE, OnDraw creates it
//                       and then waits inside the call until a signal ends
//                       the process, so a test can stop a validator while a
//                       check is surely under way
//   DEFECT_BAD_NAME     its name and author are not UTF-8, and OnDraw prints
//                       fake check results on standard output and error
//   DEFECT_CUT          a cut: OnDraw only asks the host to draw the nearer
//                       deck (RenderDeck), whatever the host's state
// and one without a defect:
//   CONTEXT_AWARE       OnDeviceInit in a new context forgets the names it
//                       held in the old one instead of deleting them there
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "KEMT_GL.h"
#include "mixPlugin8.h"

#if defined(CONTEXT_AWARE)
#include <EGL/egl.h>
#endif

namespace {

const char kFade[] = "uniform sampler2D from; uniform sampler2D to; uniform float progress; "
                     "void main() { vec2 uv = gl_TexCoord[0].st; "
                     "gl_FragColor = mix(texture2D(from, uv), texture2D(to, uv), progress); }";

class BrokenFade : public IMixPluginVideoTransition8 {
public:
    HRESULT OnLoad() override {
#if defined(DEFECT_FORKER)
        if (fork() == 0)
            for (;;)
                pause();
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
        (void)OnDeviceClose();
        delete this;
        return S_OK;
    }

    HRESULT OnDeviceInit() override {
#if defined(CONTEXT_AWARE)
        // Names from another context are not this context's to delete.
        if (eglGetCurrentContext() != context_) {
            texture_ = 0;
            program_ = 0;
            context_ = eglGetCurrentContext();
        }
#endif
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
        glDeleteTextures(1, &texture_);
        glDeleteProgram(program_);
        texture_ = 0;
        program_ = 0;
        return S_OK;
    }

    HRESULT OnDraw(float position) override {
#if defined(DEFECT_EXIT_IN_DRAW)
        if (position > 0.4f && position <= 1.0f)
            std::exit(0);
#endif
#if defined(DEFECT_FORKER)
        if (const char* stall = std::getenv("FORKER_STALL_FILE")) {
            std::FILE* sign = std::fopen(stall, "w");
            if (sign != nullptr)
                std::fclose(sign);
            for (;;)
                pause();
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
#if defined(DEFECT_CUT)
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
        return S_OK;
    }

private:
    GLuint program_ = 0;
    GLuint texture_ = 0;
    int unused_ = 0;
#if defined(CONTEXT_AWARE)
    EGLContext context_ = EGL_NO_CONTEXT;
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
    if (std::memcmp(classId, &CLSID_MixPlugin8, sizeof(TMixGUID)) != 0 ||
        std::memcmp(interfaceId, &IID_IMixPluginVideoTransition8, sizeof(TMixGUID)) != 0)
        return MIX_CLASS_REFUSED;
    void* memory = ::operator new(sizeof(BrokenFade), std::nothrow);
    if (memory == nullptr)
        return E_OUTOFMEMORY;
    std::memset(memory, 0, sizeof(BrokenFade));
    *object = static_cast<IMixPluginVideoTransition8*>(new (memory) BrokenFade());
    return S_OK;
#endif
}
#endif
