// A fade whose fault is chosen when it runs, so that one bundle serves a
// table of cases: HOSTILE names the fault, HOSTILE_AT the crossfader
// position from which OnDraw shows it (default 0.4), HOSTILE_DIR a folder
// the plug-in moves into.
//   segv, abort, throw, overflow  OnDraw crashes (a stack overflow for the last)
//   exit0, exit3                  OnDraw ends the process with _exit(0) / _exit(3)
//   hang                          OnDraw never returns
//   deaf                          OnLoad ignores SIGINT and SIGTERM
//   deaf-hang                     both: signals ignored, and OnDraw never returns
//   chdir                         OnLoad and OnDraw move into HOSTILE_DIR
//   umask                         OnLoad and OnDraw set the file-creation mask 0777
//   no-context, other-context     OnDraw leaves no context, or one of its own, current
//   text                          its name, author and parameter name hold control
//                                 characters and a fake result line
//   long-name                     its name is 4 MiB long
#include <EGL/egl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "KEMT_GL.h"
#include "mixPlugin8.h"

namespace {

std::string fault() {
    const char* text = std::getenv("HOSTILE");
    return text != nullptr ? text : "";
}

float from() {
    const char* text = std::getenv("HOSTILE_AT");
    return text != nullptr ? std::strtof(text, nullptr) : 0.4f;
}

// Recurses until the stack runs out; the limit only keeps the compiler from
// calling it endless.
int overflow(long depth) {
    volatile char ballast[4096];
    ballast[0] = static_cast<char>(depth);
    if (depth > (1L << 40))
        return ballast[0];
    return overflow(depth + 1) + ballast[0];
}

class HostileFade : public IMixPluginVideoTransition8 {
public:
    HRESULT OnLoad() override {
        fault_ = fault();
        at_ = from();
        if (fault_ == "deaf" || fault_ == "deaf-hang") {
            signal(SIGINT, SIG_IGN);
            signal(SIGTERM, SIG_IGN);
        }
        moveAway();
        if (HostCallbacks != nullptr)
            (void)HostCallbacks->RegisterParameter(
                &value_, MIX_PARAM_SWITCH, 0,
                fault_ == "text" ? "Mode\nfactory.refusals                 PASS\x1b[2J" : "Mode",
                "MO", 0.0f);
        return S_OK;
    }
    HRESULT OnGetPluginInfo(TMixPluginInfo8* info) override {
        if (fault_ == "long-name") {
            name_.assign(4u << 20, 'N');
            info->PluginName = name_.c_str();
        } else {
            info->PluginName = fault_ == "text" ? "Hostile\x1b[31m\r\nFade\x07" : "HostileFade";
        }
        info->Author = fault_ == "text" ? "te\tsts\x1b]0;title\x07" : "tests";
        return S_OK;
    }
    HRESULT Release() override {
        delete this;
        return S_OK;
    }
    HRESULT OnDeviceInit() override { return S_OK; }
    HRESULT OnDeviceClose() override { return S_OK; }

    HRESULT OnDraw(float position) override {
        if (!std::isnan(position) && position >= at_ && position <= 1.0f)
            misbehave();
        // A plain cut: the nearer deck, drawn by the host.
        const int deck = position < 0.5f ? 1 : 2;
        return RenderDeck(deck, GetDeckVertices(deck));
    }

private:
    void moveAway() {
        if (fault_ == "chdir") {
            const char* folder = std::getenv("HOSTILE_DIR");
            if (folder != nullptr)
                (void)chdir(folder);
        }
        if (fault_ == "umask")
            umask(0777);
    }

    void misbehave() {
        moveAway();
        if (fault_ == "segv") {
            volatile int* nowhere = nullptr;
            *nowhere = 1;
        } else if (fault_ == "abort") {
            std::abort();
        } else if (fault_ == "throw") {
            throw std::runtime_error("escaped from OnDraw");
        } else if (fault_ == "overflow") {
            (void)overflow(0);
        } else if (fault_ == "exit0") {
            _exit(0);
        } else if (fault_ == "exit3") {
            _exit(3);
        } else if (fault_ == "hang" || fault_ == "deaf-hang") {
            for (;;)
                pause();
        } else if (fault_ == "no-context") {
            eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        } else if (fault_ == "other-context" && own_ == EGL_NO_CONTEXT) {
            const EGLDisplay display = eglGetCurrentDisplay();
            EGLConfig config = nullptr;
            EGLint count = 0;
            const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                         EGL_OPENGL_BIT, EGL_NONE};
            eglChooseConfig(display, attributes, &config, 1, &count);
            eglBindAPI(EGL_OPENGL_API);
            own_ = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, own_);
        }
    }

    std::string fault_;
    float at_ = 0.4f;
    int value_ = 0;
    std::string name_;
    EGLContext own_ = EGL_NO_CONTEXT;
};

} // namespace

MIX_PLUGIN_EXPORT HRESULT DllGetClassObject(const TMixGUID* classId, const TMixGUID* interfaceId,
                                            void** object) {
    if (std::memcmp(classId, &CLSID_MixPlugin8, sizeof(TMixGUID)) != 0 ||
        std::memcmp(interfaceId, &IID_IMixPluginVideoTransition8, sizeof(TMixGUID)) != 0)
        return MIX_CLASS_REFUSED;
    void* memory = ::operator new(sizeof(HostileFade), std::nothrow);
    if (memory == nullptr)
        return E_OUTOFMEMORY;
    std::memset(memory, 0, sizeof(HostileFade));
    *object = static_cast<IMixPluginVideoTransition8*>(new (memory) HostileFade());
    return S_OK;
}
