// The control panel of `mixhost play`, drawn with Dear ImGui over the
// transition's picture. It draws on its own OpenGL state: it sets up
// everything it needs and puts back everything it touched, so the plug-in's
// next frame sees the host's state and not the panel's.
#pragma once

#include <string>

struct GLFWwindow;
struct ImDrawData;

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

// The panel's last drawn pixels, kept in a texture of their own (with
// premultiplied alpha) and laid over each frame's picture while nothing on
// the panel changes, so that a still panel costs one textured quad and not
// its hundreds of triangles again.
class PanelLayer {
public:
    PanelLayer() = default;
    ~PanelLayer();
    PanelLayer(const PanelLayer&) = delete;
    PanelLayer& operator=(const PanelLayer&) = delete;

    // Whether `key` names what the layer holds.
    bool holds(unsigned long long key) const { return texture_ != 0 && key_ == key; }
    // Draws the panel's draw data into the layer (grown when it is too
    // small) and remembers `key` for it.
    void update(ImDrawData& data, unsigned long long key);
    // Lays the layer over the bound framebuffer, at the place it was drawn.
    void show(const ImDrawData& data) const;

private:
    unsigned int texture_ = 0;
    unsigned int framebuffer_ = 0;
    int textureWidth_ = 0;
    int textureHeight_ = 0;
    // The part of the window the layer covers, in the panel's coordinates
    // (y down), and its size in pixels.
    float left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
    int pixelWidth_ = 0, pixelHeight_ = 0;
    unsigned long long key_ = 0;
};

class Panel {
public:
    // Starts Dear ImGui on the window (its context current); the window's
    // own input callbacks must be installed before, they are chained. On a
    // software renderer the panel's lines and fills are drawn without
    // anti-aliased fringes, which cost more triangles than they show.
    Panel(GLFWwindow* window, bool softwareRenderer);
    ~Panel();
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    // Said by the window's input handlers: the next panel frame asks the
    // window system for the pointer, the focus and the size again.
    void noteInput() { inputArrived_ = true; }

    // Whether the last panel frame took the mouse or the keyboard.
    bool wantsMouse() const;
    bool wantsKeyboard() const;

    // One panel frame: the widgets, then the drawing into the bound default
    // framebuffer. The plug-in's parameters are written through the pointers
    // it registered with the host.
    void draw(Controls& controls, Host& host, const FrameTimes& times, const std::string& title,
              const std::string& renderer);

    // How often the frame times on the panel (its text and graphs) are
    // brought up to date: between two updates a still panel is unchanged.
    static constexpr double kTimesPeriodSeconds = 0.25;

private:
    bool inputArrived_ = true;
    double lastClock_ = -1.0;
    // The frame times as the panel shows them, taken at a fixed rate.
    FrameTimes shownTimes_;
    double shownAt_ = -1.0;
    PanelLayer layer_;
};

} // namespace mixhost
