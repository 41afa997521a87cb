// The reference host's OpenGL context on Windows: WGL on a window of its own
// that is never shown (WGL needs a device context with a pixel format), in
// the driver's compatibility profile; the host draws into framebuffer
// objects only. Every entry point past OpenGL 1.1 is looked up once the
// context is current.
#include "core/GlContext.h"

namespace mixhost {

namespace {

const wchar_t kWindowClass[] = L"mixhost-gl";

bool registerWindowClass() {
    WNDCLASSW windowClass = {};
    // CS_OWNDC gives each window a device context of its own, which GlContext holds for as long as
    // it lives.
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClass;
    // The class stays registered after the first context, so a second create() gets the "already
    // exists" error here and can simply go on.
    return RegisterClassW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// Call it straight after the failing function, since a later Windows call can replace the error
// code.
std::string lastError(const char* what) {
    return std::string(what) + " (Windows error " + std::to_string(GetLastError()) + ")";
}

} // namespace

std::unique_ptr<GlContext> GlContext::create(std::string& error) {
    // Each early return destroys this object, and the destructor releases whichever of context,
    // device context and window had been made.
    std::unique_ptr<GlContext> gl(new GlContext());
    if (!registerWindowClass()) {
        error = lastError("cannot register the OpenGL window's class");
        return nullptr;
    }
    gl->window_ = CreateWindowExW(0, kWindowClass, L"mixhost", WS_OVERLAPPEDWINDOW, 0, 0, 16, 16,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (gl->window_ == nullptr) {
        error = lastError("cannot make the OpenGL context's hidden window");
        return nullptr;
    }
    gl->dc_ = GetDC(gl->window_);
    PIXELFORMATDESCRIPTOR wanted = {};
    wanted.nSize = sizeof wanted;
    wanted.nVersion = 1;
    wanted.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    wanted.iPixelType = PFD_TYPE_RGBA;
    wanted.cColorBits = 32;
    wanted.cAlphaBits = 8;
    wanted.cDepthBits = 24;
    wanted.iLayerType = PFD_MAIN_PLANE;
    // A missing device context is turned into format 0, so both failures end in the one error
    // below. Windows lets a window's pixel format be set only once, which a window made afresh for
    // each context satisfies.
    const int format = gl->dc_ != nullptr ? ChoosePixelFormat(gl->dc_, &wanted) : 0;
    if (format == 0 || !SetPixelFormat(gl->dc_, format, &wanted)) {
        error = lastError("the display offers no OpenGL pixel format");
        return nullptr;
    }
    gl->context_ = wglCreateContext(gl->dc_);
    if (gl->context_ == nullptr) {
        error = lastError("WGL could not create an OpenGL context");
        return nullptr;
    }
    if (!wglMakeCurrent(gl->dc_, gl->context_)) {
        error = lastError("the WGL context cannot be made current");
        return nullptr;
    }
    // WGL hands out entry points only while a context is current, so this has to follow
    // wglMakeCurrent().
    if (!KEMT::loadEntryPoints()) {
        error = "the OpenGL driver lacks entry points of OpenGL 2.1 or of framebuffer objects";
        return nullptr;
    }
#define MIXHOST_GL3_FIND(type, name)                                                               \
    if (const PROC found = KEMT::gl::lookUp(#name))                                                \
        name = KEMT::gl::as<type>(found);
    MIXHOST_GL3_ENTRY_POINTS(MIXHOST_GL3_FIND)
#undef MIXHOST_GL3_FIND
    gl->readLimits();
    return gl;
}

void* currentGlContext() {
    return wglGetCurrentContext();
}

GlContext::~GlContext() {
    if (context_ != nullptr) {
        // Only this object's own context is released from the thread; another one that is current
        // stays so. The window goes last, because the context and the device context depend on it.
        if (wglGetCurrentContext() == context_)
            (void)wglMakeCurrent(nullptr, nullptr);
        (void)wglDeleteContext(context_);
    }
    if (dc_ != nullptr)
        ReleaseDC(window_, dc_);
    if (window_ != nullptr)
        DestroyWindow(window_);
}

void GlContext::makeCurrent() const {
    if (context_ != nullptr)
        (void)wglMakeCurrent(dc_, context_);
}

} // namespace mixhost
