// mixhost play: a window to audition a transition live. The host core draws
// into the window's default framebuffer exactly as it draws offscreen (the
// decks, RenderDeck, the plug-in's OnDraw), with a control panel over it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Canvas.h"
#include "Cli.h"
#include "Commands.h"
#include "CrossfaderPath.h"
#include "KEMT_Texture.h"
#include "LiveSound.h"
#include "Move.h"
#include "ProcessEnd.h"
#include "OutputFile.h"
#include "Panel.h"
#include "PictureFiles.h"
#include "PluginStart.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace mixhost {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kNoDisplay = "mixhost play needs a display (try xvfb-run)";
// Frames at rest before a scripted screenshot's position, as many as a
// render rests: the plug-in draws its seed while it rests.
constexpr int kRestFrames = 3;
constexpr float kNudge = 0.02f;
constexpr int kCompareBlock = 50;
// With --compare-offscreen, one window frame in this many is split into its
// parts, each finished before the next is timed; the others are timed whole,
// as they run, without those waits.
constexpr int kPartsEvery = 5;

struct PlaySettings {
    std::string bundle;
    Fit fit = Fit::Cover;
    std::string from;
    std::string to;
    double start[2] = {0.0, 0.0};
    bool hold = false;
    MoveTimeOptions time;
    int width = 960;
    int height = 540;
    ParameterOptions parameters;
    bool hasSeed = false;
    int seed = 0;
    std::vector<float> path;
    float seconds = 4.0f;
    std::string screenshot;
    bool hasAt = false;
    float at = 0.0f;
    int frames = 0; // 0: until the window closes
    bool vsync = true;
    bool panel = true;
    bool panelInShots = false;
    bool trace = false;
    bool compareOffscreen = false;
};

double secondsSince(Clock::time_point start, Clock::time_point now) {
    return std::chrono::duration<double>(now - start).count();
}

// A still deck picture with a small square gliding along its lower part, so
// that a test card shows that the deck is live. Drawn into the deck's
// texture with two small uploads a frame: the card under the old square,
// then the square.
class MovingMark {
public:
    MovingMark(const Image& card, int deck) : card_(card), deck_(deck) {
        side_ = std::max(4, std::min(card.width, card.height) / 24);
        square_.assign(static_cast<size_t>(side_) * side_ * 4, 255);
        under_.resize(square_.size());
        for (int y = 0; y < side_; ++y)
            for (int x = 0; x < side_; ++x)
                if (x == 0 || y == 0 || x == side_ - 1 || y == side_ - 1)
                    for (int c = 0; c < 3; ++c)
                        square_[(static_cast<size_t>(y) * side_ + x) * 4 + c] = 20;
    }

    void update(GLuint texture, double seconds) {
        if (side_ >= card_.width || side_ >= card_.height)
            return;
        // Across and back every four seconds; deck 2's runs the other way.
        const double phase = std::fmod(seconds / 4.0, 1.0);
        double along = phase < 0.5 ? phase * 2.0 : 2.0 - phase * 2.0;
        if (deck_ == 2)
            along = 1.0 - along;
        const int x = static_cast<int>(along * (card_.width - side_));
        const int y = std::max(0, card_.height - side_ - std::max(2, card_.height / 12));
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        {
            const KEMT::ScopedTightUnpack unpack(static_cast<unsigned long>(side_) * 4);
            if (lastX_ >= 0) {
                // The card's own pixels where the square was.
                const size_t rowBytes = static_cast<size_t>(side_) * 4;
                for (int row = 0; row < side_; ++row)
                    std::copy_n(card_.pixel(lastX_, lastY_ + row), rowBytes,
                                under_.begin() + static_cast<std::ptrdiff_t>(row * rowBytes));
                glTexSubImage2D(GL_TEXTURE_2D, 0, lastX_, lastY_, side_, side_, GL_RGBA,
                                GL_UNSIGNED_BYTE, under_.data());
            }
            glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, side_, side_, GL_RGBA, GL_UNSIGNED_BYTE,
                            square_.data());
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        lastX_ = x;
        lastY_ = y;
    }

private:
    Image card_;
    int deck_;
    int side_ = 4;
    std::vector<unsigned char> square_;
    std::vector<unsigned char> under_;
    int lastX_ = -1;
    int lastY_ = -1;
};

std::string& glfwLastError() {
    static std::string text;
    return text;
}

void onGlfwError(int, const char* description) {
    glfwLastError() = description != nullptr ? description : "";
}

// GLFW for the life of the command.
struct GlfwLibrary {
    bool ok = false;
    GlfwLibrary() {
        glfwSetErrorCallback(onGlfwError);
        ok = glfwInit() == GLFW_TRUE;
    }
    ~GlfwLibrary() {
        if (ok)
            glfwTerminate();
    }
};

struct WindowDeleter {
    void operator()(GLFWwindow* window) const { glfwDestroyWindow(window); }
};
using WindowPtr = std::unique_ptr<GLFWwindow, WindowDeleter>;

struct Statistics {
    double mean = 0;
    double median = 0;
};

Statistics statistics(std::vector<float> values) {
    Statistics result;
    if (values.empty())
        return result;
    double sum = 0;
    for (float value : values)
        sum += value;
    result.mean = sum / values.size();
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    result.median =
        values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) * 0.5;
    return result;
}

// The window, its host and what the user does to them.
class Player {
public:
    Player(const PlaySettings& settings, GLFWwindow* window, MoveRunner& runner)
        : s_(settings), window_(window), runner_(runner), host_(runner.host()),
          plugin_(runner.plugin()) {
        title_ = readIdentity(plugin_).title();
        reverse_ = host_.findParameter("Reverse");
        // A leg's time given in seconds or beats is also the automatic move's.
        if (s_.time.legSeconds() > 0.0)
            controls_.autoSeconds = static_cast<float>(s_.time.legSeconds());
        if (s_.frames > 0) {
            frameSamples_.reserve(static_cast<size_t>(s_.frames));
            drawSamples_.reserve(static_cast<size_t>(s_.frames));
            if (s_.compareOffscreen) {
                offscreenSamples_.reserve(static_cast<size_t>(s_.frames));
                for (std::vector<float>* part : {&eventSamples_, &panelSamples_, &presentSamples_})
                    part->reserve(static_cast<size_t>(s_.frames));
            }
        }
    }

    void addClip(int deck) { clips_[deck - 1] = true; }
    void addMark(int deck, const Image& card) {
        marks_[deck - 1].reset(new MovingMark(card, deck));
    }
    void setPanel(Panel* panel) { panel_ = panel; }
    // Any input makes the panel look at the window system again.
    void noteInput() {
        if (panel_ != nullptr)
            panel_->noteInput();
    }
    void setSound(LiveSound* sound) { sound_ = sound; }
    void onKey(int key, int action);
    void onMouseButton(int button, int action);
    void onCursor(double x, double y);
    void onFramebufferSize(int width, int height);
    int run();

private:
    void moveBy(float delta, const char* cause) { moveTo(controls_.crossfader + delta, cause); }
    void moveTo(float position, const char* cause);
    void toggleAutoMove();
    void advance(double now, double dt);
    void toggleFullScreen();
    void traceInput();
    bool writeShot(const std::string& path, const Image& picture, double playing);
    std::string nextShotPath();
    void printState() const;
    void drawOffscreenBlock();

    const PlaySettings& s_;
    GLFWwindow* window_;
    MoveRunner& runner_;
    Host& host_;
    IMixPluginVideoTransition8& plugin_;
    Panel* panel_ = nullptr;
    std::string title_;
    RegisteredParameter* reverse_ = nullptr;
    Controls controls_;
    FrameTimes times_;
    std::vector<float> frameSamples_;
    std::vector<float> drawSamples_;
    std::vector<float> offscreenSamples_;
    // With --compare-offscreen, the rest of each frame's parts beside
    // OnDraw's: events and decks, the panel and the presentation, each
    // finished before the next starts.
    std::vector<float> eventSamples_;
    std::vector<float> panelSamples_;
    std::vector<float> presentSamples_;
    Viewport viewport_ = {0, 0, 1, 1};
    std::unique_ptr<MovingMark> marks_[2];
    // The decks whose clips play; one that cannot be decoded stops.
    bool clips_[2] = {false, false};
    LiveSound* sound_ = nullptr;
    float autoTarget_ = 1.0f;
    bool dragging_ = false;
    double lastCursorX_ = 0;
    bool shotRequested_ = false;
    int shotCount_ = 0;
    bool failed_ = false;
    int windowedX_ = 0, windowedY_ = 0, windowedWidth_ = 0, windowedHeight_ = 0;
    bool fullScreenTraced_ = false;
    double tracedPointer_[2] = {-1.0, -1.0};
    bool tracedPanelKeys_ = false;
};

Player* playerOf(GLFWwindow* window) {
    return static_cast<Player*>(glfwGetWindowUserPointer(window));
}

// A move by hand ends an automatic one.
void Player::moveTo(float position, const char* cause) {
    controls_.autoMoving = false;
    controls_.crossfader = std::min(1.0f, std::max(0.0f, position));
    if (s_.trace)
        std::printf("crossfader %.3f (%s)\n", controls_.crossfader, cause);
}

void Player::toggleAutoMove() {
    controls_.autoMoving = !controls_.autoMoving;
    if (controls_.autoMoving)
        autoTarget_ = controls_.crossfader < 0.5f ? 1.0f : 0.0f;
}

void Player::onKey(int key, int action) {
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
            if (s_.trace)
                std::printf("reverse %s (key R)\n", *reverse_->value != 0 ? "on" : "off");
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
void Player::onMouseButton(int button, int action) {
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

void Player::onCursor(double x, double) {
    int width = 0, height = 0;
    glfwGetWindowSize(window_, &width, &height);
    if (dragging_ && width > 0)
        moveBy(static_cast<float>((x - lastCursorX_) / width), "drag");
    lastCursorX_ = x;
}

// The output keeps its size; the window shows it as large as fits, centred.
void Player::onFramebufferSize(int width, int height) {
    const double scale =
        std::min(static_cast<double>(width) / s_.width, static_cast<double>(height) / s_.height);
    const int w = std::max(1, static_cast<int>(std::lround(s_.width * scale)));
    const int h = std::max(1, static_cast<int>(std::lround(s_.height * scale)));
    viewport_ = Viewport{(width - w) / 2, (height - h) / 2, w, h};
    host_.drawIntoWindow(viewport_);
    // Said once the window system has given the framebuffer its new size,
    // not when F asks for it: a request the window system ignores shows.
    const bool fullScreen = glfwGetWindowMonitor(window_) != nullptr;
    if (s_.trace && fullScreen != fullScreenTraced_) {
        fullScreenTraced_ = fullScreen;
        std::printf("full screen %s (%dx%d)\n", fullScreen ? "on" : "off", width, height);
    }
}

// Said after a frame that has seen the pointer where it is now, and when
// the keys start or stop going to the panel (while one of its controls is
// held), so that a script driving the window knows where its next press is
// taken and who gets its next key.
void Player::traceInput() {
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

void Player::toggleFullScreen() {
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

void Player::advance(double now, double dt) {
    if (!s_.path.empty()) {
        const size_t segments = s_.path.size() - 1;
        const double t = std::min(1.0, now / s_.seconds);
        const double along = t * segments;
        const size_t i = std::min(segments - 1, static_cast<size_t>(along));
        const double f = along - i;
        controls_.crossfader = static_cast<float>(s_.path[i] + (s_.path[i + 1] - s_.path[i]) * f);
        return;
    }
    if (!controls_.autoMoving)
        return;
    const float step = static_cast<float>(dt / controls_.autoSeconds);
    if (autoTarget_ > controls_.crossfader)
        controls_.crossfader = std::min(autoTarget_, controls_.crossfader + step);
    else
        controls_.crossfader = std::max(autoTarget_, controls_.crossfader - step);
    if (controls_.crossfader == autoTarget_)
        controls_.autoMoving = false;
}

std::string Player::nextShotPath() {
    char name[64];
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    // Beside render's frames: preview/ in the working folder.
    std::snprintf(name, sizeof name, "preview/play-%s-%d.png", stamp, ++shotCount_);
    return name;
}

// `playing`: the decks' time in the shot, said so that what a clip shows can
// be checked against it.
bool Player::writeShot(const std::string& path, const Image& picture, double playing) {
    std::string error;
    Image opaque = picture;
    makeOpaque(opaque);
    if (!prepareOutputFile(path, error) || !writeOpaquePng(path, opaque, error)) {
        std::cerr << "mixhost: screenshot: " << error << "\n";
        return false;
    }
    std::printf("screenshot %s (crossfader %.3f, decks at %.3f s)\n", path.c_str(),
                controls_.crossfader, playing);
    return true;
}

void Player::printState() const {
    const bool reverse = reverse_ != nullptr && reverse_->value != nullptr && *reverse_->value;
    std::printf("crossfader %.3f, reverse %s, deck levels %.2f %.2f\n", controls_.crossfader,
                reverse ? "on" : "off", controls_.levels[0], controls_.levels[1]);
}

void Player::drawOffscreenBlock() {
    host_.drawOffscreen();
    for (int i = 0; i < kCompareBlock; ++i) {
        const Clock::time_point start = Clock::now();
        (void)runner_.draw(controls_.crossfader);
        glFinish();
        const Clock::time_point end = Clock::now();
        if (offscreenSamples_.size() < offscreenSamples_.capacity())
            offscreenSamples_.push_back(static_cast<float>(secondsSince(start, end) * 1000.0));
    }
    host_.drawIntoWindow(viewport_);
}

int Player::run() {
    controls_.showPanel = s_.panel;
    if (!s_.path.empty())
        controls_.crossfader = s_.path[0];
    int fbWidth = 0, fbHeight = 0;
    glfwGetFramebufferSize(window_, &fbWidth, &fbHeight);
    onFramebufferSize(fbWidth, fbHeight);
    double cursorY = 0;
    glfwGetCursorPos(window_, &lastCursorX_, &cursorY);

    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;
    Clock::time_point pathStart = start;
    bool pathDone = false;
    long frame = 0;
    // A scripted screenshot: the frames of a render at that position (a
    // rest at the nearer end, then the position), the last one written, and
    // the window closes.
    const bool scriptedAt = s_.hasAt;
    const std::vector<PathFrame> atFrames =
        scriptedAt ? atSchedule(s_.at, kRestFrames) : std::vector<PathFrame>();
    // SIGINT or SIGTERM closes the window like its close button.
    while (!glfwWindowShouldClose(window_) && stopSignal() == 0) {
        const Clock::time_point frameStart = Clock::now();
        glfwPollEvents();
        if (controls_.toggleAutoMove) {
            controls_.toggleAutoMove = false;
            toggleAutoMove();
        }
        if (controls_.crossfaderMoved) {
            controls_.crossfaderMoved = false;
            controls_.autoMoving = false;
            if (s_.trace)
                std::printf("crossfader %.3f (slider)\n", controls_.crossfader);
        }
        if (controls_.levelsChanged) {
            controls_.levelsChanged = false;
            host_.deck(1).setLevel(controls_.levels[0]);
            host_.deck(2).setLevel(controls_.levels[1]);
        }
        if (frame == 0)
            pathStart = frameStart;
        const double sincePath = secondsSince(pathStart, frameStart);
        advance(sincePath, secondsSince(last, frameStart));
        if (!s_.path.empty() && sincePath >= s_.seconds)
            pathDone = true;
        if (scriptedAt)
            controls_.crossfader = atFrames[static_cast<size_t>(frame)].position;

        const double playing = secondsSince(start, frameStart);
        for (int deck = 0; deck < 2; ++deck) {
            if (marks_[deck] != nullptr)
                marks_[deck]->update(host_.deck(deck + 1).texture(), playing);
            std::string error;
            if (clips_[deck] && !runner_.showDeckAt(deck + 1, playing, error)) {
                std::cerr << "mixhost: " << error << " (the deck stops)\n";
                clips_[deck] = false;
            }
        }
        if (sound_ != nullptr)
            sound_->update(playing, controls_.crossfader, controls_.levels);

        // Timing the parts apart needs each one's drawing done before the
        // next starts: a renderer may draw long after the calls return.
        const bool partsFrame = s_.compareOffscreen && frame % kPartsEvery == kPartsEvery - 1;
        const Clock::time_point drawStart = Clock::now();
        host_.beginFrame();
        if (plugin_.OnDraw(controls_.crossfader) != S_OK && !failed_) {
            failed_ = true;
            std::cerr << "mixhost: warning: OnDraw did not return 0\n";
        }
        if (partsFrame)
            glFinish();
        const Clock::time_point drawEnd = Clock::now();

        const bool lastFrame = (scriptedAt && frame + 1 == static_cast<long>(atFrames.size())) ||
                               (s_.frames > 0 && frame + 1 >= s_.frames) || pathDone;
        const bool shotNow = shotRequested_ || (lastFrame && !s_.screenshot.empty());
        Image picture;
        if (shotNow && !s_.panelInShots)
            picture = host_.readFrame();
        if (controls_.showPanel && panel_ != nullptr)
            panel_->draw(controls_, host_, times_, title_, runner_.session().gl->renderer());
        if (partsFrame)
            glFinish();
        const Clock::time_point panelEnd = Clock::now();
        if (s_.trace)
            traceInput();
        if (shotNow && s_.panelInShots)
            picture = host_.readFrame();
        if (shotNow) {
            const bool scripted = lastFrame && !s_.screenshot.empty();
            if (!writeShot(scripted ? s_.screenshot : nextShotPath(), picture, playing) && scripted)
                return kExitFailed;
            shotRequested_ = false;
        }
        glfwSwapBuffers(window_);

        // A frame's time: events, the decks, the plug-in, the panel and the
        // presentation.
        const Clock::time_point frameEnd = Clock::now();
        const float frameMs = static_cast<float>(secondsSince(frameStart, frameEnd) * 1000.0);
        const float drawMs = static_cast<float>(secondsSince(drawStart, drawEnd) * 1000.0);
        times_.add(frameMs, drawMs);
        // The first frame builds the device's first programs; it is left out.
        // A frame split into its parts is not one as it runs: its time is
        // left out of the frames'.
        if (frame > 0 && s_.frames > 0 && !partsFrame) {
            frameSamples_.push_back(frameMs);
            if (!s_.compareOffscreen)
                drawSamples_.push_back(drawMs);
        }
        if (frame > 0 && s_.frames > 0 && partsFrame) {
            drawSamples_.push_back(drawMs);
            eventSamples_.push_back(
                static_cast<float>(secondsSince(frameStart, drawStart) * 1000.0));
            panelSamples_.push_back(static_cast<float>(secondsSince(drawEnd, panelEnd) * 1000.0));
            presentSamples_.push_back(
                static_cast<float>(secondsSince(panelEnd, frameEnd) * 1000.0));
        }
        // After every block of window frames, as many of the same frame into
        // the offscreen output, each timed on its own: what the window adds
        // to a frame, measured under the same load. Blocks, not single
        // frames in turn, so that neither measures the other's traffic
        // through the caches and the X server.
        if (s_.compareOffscreen && frame % kCompareBlock == kCompareBlock - 1)
            drawOffscreenBlock();
        last = frameStart;
        ++frame;
        if (lastFrame)
            break;
    }
    runner_.closeDevice();
    runner_.warnDamagedFrames();
    printState();
    if (s_.frames > 0) {
        const Statistics frameStats = statistics(frameSamples_);
        const Statistics drawStats = statistics(drawSamples_);
        std::printf("frames %ld at %dx%d, vsync %s, panel %s\n", frame, s_.width, s_.height,
                    s_.vsync ? "on" : "off", s_.panel ? "shown" : "hidden");
        std::printf("frame time: mean %.3f ms, median %.3f ms (%zu of frames 2 to %ld)\n",
                    frameStats.mean, frameStats.median, frameSamples_.size(), frame);
        std::printf("OnDraw time: mean %.3f ms, median %.3f ms\n", drawStats.mean,
                    drawStats.median);
        if (s_.compareOffscreen) {
            const Statistics offscreen = statistics(offscreenSamples_);
            std::printf("offscreen frame time: mean %.3f ms, median %.3f ms (%zu of the same "
                        "frame offscreen, with glFinish)\n",
                        offscreen.mean, offscreen.median, offscreenSamples_.size());
            // One window frame in kPartsEvery, split into its parts.
            std::printf("window frame parts (medians of %zu split frames): events and decks %.3f "
                        "ms, OnDraw %.3f ms, panel %.3f ms, presentation %.3f ms\n",
                        panelSamples_.size(), statistics(eventSamples_).median, drawStats.median,
                        statistics(panelSamples_).median, statistics(presentSamples_).median);
        }
    }
    return kExitOk;
}

void keyCallback(GLFWwindow* window, int key, int, int action, int) {
    playerOf(window)->noteInput();
    playerOf(window)->onKey(key, action);
}
void mouseButtonCallback(GLFWwindow* window, int button, int action, int) {
    playerOf(window)->noteInput();
    playerOf(window)->onMouseButton(button, action);
}
void cursorCallback(GLFWwindow* window, double x, double y) {
    playerOf(window)->noteInput();
    playerOf(window)->onCursor(x, y);
}
void framebufferSizeCallback(GLFWwindow* window, int width, int height) {
    playerOf(window)->noteInput();
    playerOf(window)->onFramebufferSize(width, height);
}

// Wrapped here: the help prints the summary as it is.
const char* const kPlaySummary =
    "Opens a window to audition the transition live: two playing decks, a crossfader and\n"
    "  a panel. Keys: Left/Right nudge the crossfader, Home/End jump to the ends, Space\n"
    "  starts or stops an automatic move, R flips \"Reverse\", S writes a screenshot,\n"
    "  F full screen, Tab hides the panel, Esc quits. A drag across the picture moves\n"
    "  the crossfader.";

void definePlay(CLI::App& app, PlaySettings& s) {
    initCommand(app);
    addBundleArgument(app, s.bundle);
    app.add_option("--from", s.from,
                   "deck 1's clip or picture (MP4, WebM, GIF, PNG, JPEG, ...); default: a "
                   "built-in test card")
        ->type_name("FILE");
    app.add_option("--to", s.to, "deck 2's clip or picture; default: a built-in test card")
        ->type_name("FILE");
    app.add_option("--start1", s.start[0], "where deck 1's clip starts, in seconds (default 0)")
        ->type_name("S")
        ->check(numberFrom(0.0f, 1e6f));
    app.add_option("--start2", s.start[1], "where deck 2's clip starts, in seconds (default 0)")
        ->type_name("S")
        ->check(numberFrom(0.0f, 1e6f));
    app.add_flag("--hold", s.hold, "a clip stops on its last frame instead of looping");
    addSizeOption(app, s.width, s.height, "output size in pixels (default 960x540)");
    addFitOption(app, s.fit,
                 "how a clip or picture of another shape fills its deck: cover (default), "
                 "contain or stretch");
    addParameterOptions(app, s.parameters);
    addSeedOption(app, s.hasSeed, s.seed,
                  "srand(N) after the plug-in is made, for repeatable moves");
    addPathOption(app, s.path,
                  "play a crossfader path through these positions, e.g. 0,0.6,0.2,1, then quit");
    CLI::Option* seconds =
        app.add_option("--seconds", s.seconds, "the time --path takes (default 4)")
            ->type_name("S")
            ->check(numberFrom(0.01f, 3600.0f));
    addMoveTimeOptions(app, s.time, seconds);
    app.add_option("--screenshot", s.screenshot,
                   "write the window's picture as a PNG at the end of the run, or at --at")
        ->type_name("FILE")
        ->check(notEmpty("file name"));
    addAtOption(app, s.hasAt, s.at,
                "with --screenshot: rest at the nearer end, draw position P, write it and quit");
    app.add_option("--frames", s.frames, "quit after N frames and print the frame times")
        ->type_name("N")
        ->check(wholeNumber(1, 100000000));
    app.add_flag("!--no-vsync", s.vsync, "present frames as fast as they come");
    app.add_flag("!--no-panel", s.panel, "start with the panel hidden (Tab shows it)");
    app.add_flag("--shot-panel", s.panelInShots, "screenshots show the panel too");
    app.add_flag("--trace", s.trace,
                 "print every change the keys and the mouse make, the pointer's place once a frame "
                 "has seen it, and full screen on and off");
    app.add_flag("--compare-offscreen", s.compareOffscreen,
                 "with --frames: after every 50 window frames, draw 50 of the same frame "
                 "offscreen and print their time beside the window's");
}

const CommandLine<PlaySettings> kPlayCommand = {"play", kPlaySummary, definePlay};

} // namespace

void printPlayHelp(std::ostream& out) {
    kPlayCommand.printHelp(out);
}

int runPlay(const std::vector<std::string>& args) {
    PlaySettings s;
    if (const int status = kPlayCommand.read(args, s); status != kContinue)
        return status;
    if (s.hasAt && s.screenshot.empty())
        return usageError("play", "--at needs --screenshot FILE");
    if (s.hasAt && !s.path.empty())
        return usageError("play", "--at and --path cannot be used together");
    // Each leg of the path takes the time given in seconds or beats.
    if (s.time.legSeconds() > 0.0 && !s.path.empty())
        s.seconds =
            static_cast<float>(s.time.legSeconds() * static_cast<double>(s.path.size() - 1));

    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0')) {
        std::cerr << kNoDisplay << "\n";
        return kExitBadInput;
    }
    GlfwLibrary glfw;
    if (!glfw.ok) {
        std::cerr << kNoDisplay << "\n  " << glfwLastError() << "\n";
        return kExitBadInput;
    }
    // Compatibility profile: the plug-ins draw with the fixed-function stage.
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_ANY_PROFILE);
    glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_TRUE);
    glfwWindowHint(GLFW_ALPHA_BITS, 8);
    // The window stays hidden and small until the sizes and pictures have
    // been checked against its context's limits.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    WindowPtr window(glfwCreateWindow(64, 64, "mixhost play", nullptr, nullptr));
    if (window == nullptr) {
        std::cerr << kNoDisplay
                  << "\n  the window system refused an OpenGL window: " << glfwLastError() << "\n";
        return kExitBadInput;
    }
    glfwMakeContextCurrent(window.get());
    glfwSwapInterval(s.vsync ? 1 : 0);

    std::string error;
    Move move;
    move.bundle = s.bundle;
    move.width = s.width;
    move.height = s.height;
    move.fit = s.fit;
    move.decks[0].file = s.from;
    move.decks[1].file = s.to;
    move.decks[0].start = s.start[0];
    move.decks[1].start = s.start[1];
    move.hold = s.hold;
    move.parameters = s.parameters.list();
    move.hasSeed = s.hasSeed;
    move.seed = s.seed;
    MoveRunner runner;
    if (!runner.open(GlContext::adoptCurrent(), move, error))
        return badInput(error);

    glfwSetWindowSize(window.get(), s.width, s.height);

    Player player(s, window.get(), runner);
    for (int deck = 1; deck <= 2; ++deck) {
        if ((deck == 1 ? s.from : s.to).empty())
            player.addMark(deck, runner.source(deck).picture());
        else if (runner.source(deck).isClip())
            player.addClip(deck);
    }
    const std::string title = readIdentity(runner.plugin()).title();
    const std::string renderer = runner.session().gl->renderer();
    glfwSetWindowTitle(window.get(), ("mixhost play: " + title + " on " + renderer).c_str());
    glfwSetWindowUserPointer(window.get(), &player);
    glfwSetKeyCallback(window.get(), keyCallback);
    glfwSetMouseButtonCallback(window.get(), mouseButtonCallback);
    glfwSetCursorPosCallback(window.get(), cursorCallback);
    glfwSetFramebufferSizeCallback(window.get(), framebufferSizeCallback);

    // The decks' sound, crossfaded as the picture is; without a device the
    // window plays on silently.
    LiveSound sound;
    const double clipLengths[2] = {runner.source(1).duration(), runner.source(2).duration()};
    std::string soundMessage;
    if (!sound.open(runner.move(), clipLengths, soundMessage) && !soundMessage.empty())
        std::cerr << "mixhost: " << soundMessage << "\n";
    if (sound.playing())
        player.setSound(&sound);

    // Each traced line reaches a file or pipe as it happens.
    if (s.trace)
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("playing %s on %s at %dx%d\n", title.c_str(), renderer.c_str(), s.width, s.height);
    std::fflush(stdout);
    acceptStopRequests(true);
    int status = kExitOk;
    {
        Panel panel(window.get(), runner.session().gl->isSoftware());
        player.setPanel(&panel);
        // Shown once every input handler is in place, so that nothing the
        // user does to the window is lost.
        glfwShowWindow(window.get());
        status = player.run();
        player.setPanel(nullptr);
    }
    std::fflush(stdout);
    if (stopSignal() != 0) {
        std::fprintf(stderr, "mixhost: play stopped by %s\n", signalName(stopSignal()).c_str());
        return stopStatus();
    }
    return status;
}

} // namespace mixhost
