// What the keys and the mouse do in the play window: they edit the window's
// controls (the crossfader, the automatic move, the panel shown), flip
// "Reverse", ask for a screenshot, and take the screen or leave it.
#pragma once

struct GLFWwindow;

namespace mixhost {

class Panel;
struct Controls;
struct RegisteredParameter;

class PlayerInput {
public:
    // `reverse` (may be null): the plug-in's "Reverse" parameter. With
    // `trace`, every change is printed.
    PlayerInput(GLFWwindow* window, Controls& controls, RegisteredParameter* reverse, bool trace);

    // Keys and clicks the panel takes are not the window's.
    void setPanel(Panel* panel) { panel_ = panel; }

    void onKey(int key, int action);
    void onMouseButton(int button, int action);
    void onCursor(double x, double y);

    // A move by hand ends an automatic one.
    void moveTo(float position, const char* cause);
    void moveBy(float delta, const char* cause);
    // Starts an automatic move to the other end, or stops the one under way.
    void toggleAutoMove();
    // Where the automatic move goes.
    float autoTarget() const { return autoTarget_; }
    // Whether a screenshot was asked for since the last call.
    bool takeShotRequest();
    // Where a drag starts until the pointer moves: where the pointer is.
    void readPointer();
    // With --trace, after a frame: where the pointer is, when it moved, and
    // whether the keys go to the panel or the window, when that changed.
    void traceInput();

private:
    void toggleFullScreen();

    GLFWwindow* window_;
    Controls& controls_;
    RegisteredParameter* reverse_;
    bool toldNoReverse_ = false; // that R does nothing for this plug-in
    bool trace_;
    Panel* panel_ = nullptr;
    float autoTarget_ = 1.0f;
    bool dragging_ = false;
    double lastCursorX_ = 0;
    bool shotRequested_ = false;
    double tracedPointer_[2] = {-1.0, -1.0};
    bool tracedPanelKeys_ = false;
    int windowedX_ = 0, windowedY_ = 0, windowedWidth_ = 0, windowedHeight_ = 0;
};

} // namespace mixhost
