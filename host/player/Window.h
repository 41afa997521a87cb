// The play window's GLFW: the library for the life of the command, and one
// OpenGL window of the compatibility profile.
#pragma once

#include <memory>
#include <string>

struct GLFWwindow;

namespace mixhost {

// GLFW for the life of the command.
struct GlfwLibrary {
    bool ok = false;
    GlfwLibrary();
    ~GlfwLibrary();
    GlfwLibrary(const GlfwLibrary&) = delete;
    GlfwLibrary& operator=(const GlfwLibrary&) = delete;
};

// What GLFW said last went wrong.
const std::string& glfwLastError();

struct WindowDeleter {
    void operator()(GLFWwindow* window) const;
};
using WindowPtr = std::unique_ptr<GLFWwindow, WindowDeleter>;

// A hidden 64x64 window, double-buffered with alpha, compatibility profile
// (the plug-ins draw with the fixed-function stage), its context current,
// presenting at vsync or as fast as frames come. It stays hidden and small
// until the sizes and pictures have been checked against its context's
// limits. Null when the window system refuses one.
WindowPtr openPlayWindow(bool vsync);

} // namespace mixhost
