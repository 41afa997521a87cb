/*
 * Starts and ends GLFW and opens the hidden play window with its OpenGL context. The error
 * callback keeps the latest message in one shared string, so a caller whose start or window failed
 * can still say why.
 */
#include "player/Window.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace mixhost {

namespace {

std::string& lastError() {
    static std::string text;
    return text;
}

void onGlfwError(int, const char* description) {
    lastError() = description != nullptr ? description : "";
}

} // namespace

GlfwLibrary::GlfwLibrary() {
    // Set before glfwInit, which GLFW allows, so that a failed start leaves its message too.
    glfwSetErrorCallback(onGlfwError);
    ok = glfwInit() == GLFW_TRUE;
}

GlfwLibrary::~GlfwLibrary() {
    if (ok)
        glfwTerminate();
}

const std::string& glfwLastError() {
    return lastError();
}

void WindowDeleter::operator()(GLFWwindow* window) const {
    glfwDestroyWindow(window);
}

WindowPtr openPlayWindow(bool vsync) {
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_ANY_PROFILE);
    glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_TRUE);
    glfwWindowHint(GLFW_ALPHA_BITS, 8);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    WindowPtr window(glfwCreateWindow(64, 64, "mixhost play", nullptr, nullptr));
    if (window == nullptr)
        return window;
    glfwMakeContextCurrent(window.get());
    glfwSwapInterval(vsync ? 1 : 0);
    return window;
}

} // namespace mixhost
