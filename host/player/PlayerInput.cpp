#include "player/PlayerInput.h"

#include <algorithm>
#include <cstdio>

#include "core/Host.h"
#include "player/Panel.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace mixhost {

namespace {

constexpr float kNudge = 0.02f;

} // namespace

PlayerInput::PlayerInput(GLFWwindow* window, Controls& controls, RegisteredParameter* reverse,
                         bool trace)
    : window_(window), controls_(controls), reverse_(reverse), trace_(trace) {}

void PlayerInput::moveBy(float delta, const char* cause) {
    moveTo(controls_.crossfader + delta, cause);
}

void PlayerInput::readPointer() {
    double y = 0;
    glfwGetCursorPos(window_, &lastCursorX_, &y);
}

// Said after a frame that has seen the pointer where it is now, and when
// the keys start or stop going to the panel (while one of its controls is
// held), so that a script driving the window knows where its next press is
// taken and who gets its next key.
void PlayerInput::traceInput() {
    double x = 0, y = 0;
    glfwGetCursorPos(window_, &x, &y);
    if (x != tracedPointer_[0] || y != tracedPointer_[1]) {
        tracedPointer_[0] = x;
        tracedPointer_[1] = y;
        std::printf("pointer %.0f,%.0f\n", x, y);
    }
    const bool panelKeys = panel_ != nullptr && panel_->wantsKeyboard();
    if (panelKeys != tracedPanelKeys_) {
        tracedPanelKeys_ = panelKeys;
        std::printf("keys to the %s\n", panelKeys ? "panel" : "window");
    }
}

bool PlayerInput::takeShotRequest() {
    const bool requested = shotRequested_;
    shotRequested_ = false;
    return requested;
}

// A move by hand ends an automatic one.
void PlayerInput::moveTo(float position, const char* cause) {
    controls_.autoMoving = false;
    controls_.crossfader = std::min(1.0f, std::max(0.0f, position));
    if (trace_)
        std::printf("crossfader %.3f (%s)\n", controls_.crossfader, cause);
}

void PlayerInput::toggleAutoMove() {
    controls_.autoMoving = !controls_.autoMoving;
    if (controls_.autoMoving)
        autoTarget_ = controls_.crossfader < 0.5f ? 1.0f : 0.0f;
}

void PlayerInput::onKey(int key, int action) {
    if (action == GLFW_RELEASE || (panel_ != nullptr && panel_->wantsKeyboard()))
        return;
    const bool press = action == GLFW_PRESS;
    switch (key) {
    case GLFW_KEY_LEFT:
        moveBy(-kNudge, "key Left");
        break;
    case GLFW_KEY_RIGHT:
        moveBy(kNudge, "key Right");
        break;
    case GLFW_KEY_HOME:
        moveTo(0.0f, "key Home");
        break;
    case GLFW_KEY_END:
        moveTo(1.0f, "key End");
        break;
    case GLFW_KEY_SPACE:
        if (press)
            toggleAutoMove();
        break;
    case GLFW_KEY_R:
        if (press && reverse_ != nullptr && reverse_->value != nullptr) {
            *reverse_->value = *reverse_->value != 0 ? 0 : 1;
            if (trace_)
                std::printf("reverse %s (key R)\n", *reverse_->value != 0 ? "on" : "off");
        } else if (press && !toldNoReverse_) {
            // Said once: the key does nothing for this plug-in.
            toldNoReverse_ = true;
            std::fprintf(stderr,
                         "mixhost: note: key R flips \"Reverse\", which the plug-in did not "
                         "register\n");
        }
        break;
    case GLFW_KEY_S:
        if (press)
            shotRequested_ = true;
        break;
    case GLFW_KEY_F:
        if (press)
            toggleFullScreen();
        break;
    case GLFW_KEY_TAB:
        if (press)
            controls_.showPanel = !controls_.showPanel;
        break;
    case GLFW_KEY_ESCAPE:
        glfwSetWindowShouldClose(window_, GLFW_TRUE);
        break;
    default:
        break;
    }
}

// A drag across the picture (not over the panel) moves the crossfader by the
// share of the window's width that the pointer travels.
void PlayerInput::onMouseButton(int button, int action) {
    if (button != GLFW_MOUSE_BUTTON_LEFT)
        return;
    if (action == GLFW_PRESS &&
        (panel_ == nullptr || !controls_.showPanel || !panel_->wantsMouse())) {
        // The drag starts where the last pointer event put the pointer: a
        // query of the pointer now would already see the moves queued
        // behind the press.
        dragging_ = true;
    } else if (action == GLFW_RELEASE) {
        dragging_ = false;
    }
}

void PlayerInput::onCursor(double x, double) {
    int width = 0, height = 0;
    glfwGetWindowSize(window_, &width, &height);
    if (dragging_ && width > 0)
        moveBy(static_cast<float>((x - lastCursorX_) / width), "drag");
    lastCursorX_ = x;
}

void PlayerInput::toggleFullScreen() {
    if (glfwGetWindowMonitor(window_) != nullptr) {
        glfwSetWindowMonitor(window_, nullptr, windowedX_, windowedY_, windowedWidth_,
                             windowedHeight_, 0);
        return;
    }
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
    if (mode == nullptr)
        return;
    glfwGetWindowPos(window_, &windowedX_, &windowedY_);
    glfwGetWindowSize(window_, &windowedWidth_, &windowedHeight_);
    glfwSetWindowMonitor(window_, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
}

} // namespace mixhost
