// The control panel of `mixhost play`, drawn with Dear ImGui over the
// transition's picture. It draws on its own OpenGL state: it sets up
// everything it needs and puts back everything it touched, so the plug-in's
// next frame sees the host's state and not the panel's.
#pragma once

#include <string>

struct GLFWwindow;

namespace mixhost {

class Host;

// The last frames' times, oldest first once the ring is full.
struct FrameTimes {
    static constexpr int kHistory = 240;
    float frameMs[kHistory] = {};
    float drawMs[kHistory] = {};
    int next = 0;
    int count = 0;

    void add(float frame, float draw) {
        frameMs[next] = frame;
        drawMs[next] = draw;
        next = (next + 1) % kHistory;
        if (count < kHistory)
            ++count;
    }
    float lastFrame() const { return count > 0 ? frameMs[(next + kHistory - 1) % kHistory] : 0; }
    float lastDraw() const { return count > 0 ? drawMs[(next + kHistory - 1) % kHistory] : 0; }
};

// What the window controls, edited by the keys, the mouse and the panel.
struct Controls {
    float crossfader = 0.0f;
    float levels[2] = {1.0f, 1.0f};
    bool autoMoving = false;
    float autoSeconds = 2.0f; // the time of a whole move from one end to the other
    bool showPanel = true;
    // Set by the panel for the window to act on.
    bool toggleAutoMove = false;
    bool crossfaderMoved = false;
    bool levelsChanged = false;
};

class Panel {
public:
    // Starts Dear ImGui on the window (its context current); the window's
    // own input callbacks must be installed before, they are chained.
    explicit Panel(GLFWwindow* window);
    ~Panel();
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    // Whether the last panel frame took the mouse or the keyboard.
    bool wantsMouse() const;
    bool wantsKeyboard() const;

    // One panel frame: the widgets, then the drawing into the bound default
    // framebuffer. The plug-in's parameters are written through the pointers
    // it registered with the host.
    void draw(Controls& controls, Host& host, const FrameTimes& times, const std::string& title,
              const std::string& renderer);
};

} // namespace mixhost
