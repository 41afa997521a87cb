/*
 * Runs the play window from its first frame to its last, on one thread. GLFW callbacks reach the
 * player through the window's user pointer and pass events to the input object, which shares the
 * controls with the panel and the loop. Each pass of the loop polls events, acts on the flags the
 * panel raised in the pass before, settles the crossfader, updates decks and sound, then draws,
 * takes any screenshot and swaps. The window's callbacks have to be installed before the panel is
 * created, and both before the loop starts.
 */
#include "player/Player.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>

#include "base/OutputFile.h"
#include "base/ProcessEnd.h"
#include "core/PluginStart.h"
#include "encode/PictureFiles.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace mixhost {

namespace {

using Clock = FrameTimer::Clock;

double secondsSince(Clock::time_point start, Clock::time_point now) {
    return std::chrono::duration<double>(now - start).count();
}

} // namespace

// The options are held by reference, so they must outlive the player. Members are initialised in
// the header's order, and this relies on it: the host comes before the parameter lookup, and the
// controls and the found parameter come before the input object that is given them.
Player::Player(const PlayerOptions& options, GLFWwindow* window, MoveRunner& runner)
    : options_(options), window_(window), runner_(runner), host_(runner.host()),
      title_(readIdentity(runner.plugin()).title()), reverse_(host_.findParameter("Reverse")),
      input_(window, controls_, reverse_, options.trace),
      timer_(options.quitAfter, options.compareOffscreen) {
    // Zero means no time was given and leaves the default of 2 seconds, which also keeps a zero
    // divisor out of advance().
    if (options_.autoSeconds > 0.0)
        controls_.autoSeconds = static_cast<float>(options_.autoSeconds);
    const Move& move = runner_.move();
    controls_.levels[0] = move.decks[0].level;
    controls_.levels[1] = move.decks[1].level;
}

Player* Player::of(GLFWwindow* window) {
    return static_cast<Player*>(glfwGetWindowUserPointer(window));
}

// GLFW takes plain function pointers, so the lambdas capture nothing and find the player through
// the user pointer. That pointer is raw: the player must stay at its address for as long as events
// can arrive.
void Player::listen() {
    glfwSetWindowUserPointer(window_, this);
    glfwSetKeyCallback(window_, [](GLFWwindow* window, int key, int, int action, int) {
        of(window)->noteInput();
        of(window)->input_.onKey(key, action);
    });
    glfwSetMouseButtonCallback(window_, [](GLFWwindow* window, int button, int action, int) {
        of(window)->noteInput();
        of(window)->input_.onMouseButton(button, action);
    });
    glfwSetCursorPosCallback(window_, [](GLFWwindow* window, double x, double y) {
        of(window)->noteInput();
        of(window)->input_.onCursor(x, y);
    });
    glfwSetFramebufferSizeCallback(window_, [](GLFWwindow* window, int width, int height) {
        of(window)->noteInput();
        of(window)->onFramebufferSize(width, height);
    });
}

void Player::setPanel(Panel* panel) {
    panel_ = panel;
    input_.setPanel(panel);
}

void Player::noteInput() {
    if (panel_ != nullptr)
        panel_->noteInput();
}

// The output keeps its size; the window shows it as large as fits, centred.
void Player::onFramebufferSize(int width, int height) {
    const Move& move = runner_.move();
    // The smaller ratio makes both sides fit. A 1920x1080 move in a 1600x1200 window gives
    // min(0.833, 1.111), so a 1600x900 picture placed at (0, 150). The lower bound of 1 keeps the
    // viewport from being empty when the window has no area.
    const double scale = std::min(static_cast<double>(width) / move.width,
                                  static_cast<double>(height) / move.height);
    const int w = std::max(1, static_cast<int>(std::lround(move.width * scale)));
    const int h = std::max(1, static_cast<int>(std::lround(move.height * scale)));
    viewport_ = Viewport{(width - w) / 2, (height - h) / 2, w, h};
    host_.drawIntoWindow(viewport_);
    // Said once the window system has given the framebuffer its new size,
    // not when F asks for it: a request the window system ignores shows.
    const bool fullScreen = glfwGetWindowMonitor(window_) != nullptr;
    if (options_.trace && fullScreen != fullScreenTraced_) {
        fullScreenTraced_ = fullScreen;
        std::printf("full screen %s (%dx%d)\n", fullScreen ? "on" : "off", width, height);
    }
}

// `now` counts from the start of the path and matters only when following it; `dt` is the time
// since the last frame and drives the automatic move, so its speed doesn't depend on the frame
// rate.
void Player::advance(double now, double dt) {
    if (options_.followPath) {
        controls_.crossfader = runner_.move().positionAt(now);
        return;
    }
    if (!controls_.autoMoving)
        return;
    const float target = input_.autoTarget();
    // A whole move covers a distance of 1: with 2 seconds set, a 16 ms frame steps 0.008.
    const float step = static_cast<float>(dt / controls_.autoSeconds);
    if (target > controls_.crossfader)
        controls_.crossfader = std::min(target, controls_.crossfader + step);
    else
        controls_.crossfader = std::max(target, controls_.crossfader - step);
    // Exact comparison works here because min and max return the target itself once a step would
    // pass it.
    if (controls_.crossfader == target)
        controls_.autoMoving = false;
}

std::string Player::nextShotPath() {
    char name[64];
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    char stamp[32];
    // The stamp only resolves seconds, so the running count after it keeps two shots within one
    // second apart.
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    // Beside render's frames: preview/ in the working folder.
    std::snprintf(name, sizeof name, "preview/play-%s-%d.png", stamp, ++shotCount_);
    return name;
}

// `playing`: the decks' time in the shot, said so that what a clip shows can
// be checked against it.
bool Player::writeShot(const std::string& path, const Image& picture, double playing) {
    std::string error;
    // The caller's picture is const, so alpha is made opaque on a copy.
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
    // A plug-in may have no such parameter, or one without a value; both print as off.
    const bool reverse = reverse_ != nullptr && reverse_->value != nullptr && *reverse_->value;
    std::printf("crossfader %.3f, reverse %s, deck levels %.2f %.2f\n", controls_.crossfader,
                reverse ? "on" : "off", controls_.levels[0], controls_.levels[1]);
}

// As many of the same frame into the offscreen output as the window drew,
// each timed on its own: what the window adds to a frame, measured under
// the same load. Blocks, not single frames in turn, so that neither
// measures the other's traffic through the caches and the X server.
void Player::drawOffscreenBlock() {
    host_.drawOffscreen();
    for (int i = 0; i < FrameTimer::kCompareBlock; ++i) {
        const Clock::time_point start = Clock::now();
        (void)runner_.draw(controls_.crossfader);
        // Waits for the drawing to complete, so the measured time covers the rendering and not
        // just the issuing of calls.
        glFinish();
        timer_.addOffscreen(start, Clock::now());
    }
    // Later frames of the loop expect to draw into the window, so the target and viewport are put
    // back.
    host_.drawIntoWindow(viewport_);
}

bool Player::run() {
    controls_.showPanel = options_.panel;
    const Move& move = runner_.move();
    if (options_.followPath)
        controls_.crossfader = move.path[0];
    // A path of n positions has n - 1 legs: three positions at 2 seconds a leg last 4 seconds.
    const double pathSeconds =
        options_.followPath ? move.legSeconds * static_cast<double>(move.path.size() - 1) : 0.0;
    int fbWidth = 0, fbHeight = 0;
    glfwGetFramebufferSize(window_, &fbWidth, &fbHeight);
    // The callback reports only changes, so the first size is applied by hand; until then the
    // viewport is 1x1.
    onFramebufferSize(fbWidth, fbHeight);
    input_.readPointer();

    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;
    Clock::time_point pathStart = start;
    bool pathDone = false;
    long frame = 0;
    // A scripted screenshot: the frames of a render at that position (a
    // rest at the nearer end, then the position), the last one written, and
    // the window closes.
    const std::vector<PathFrame>& atFrames = move.frames;
    // SIGINT or SIGTERM closes the window like its close button.
    while (!glfwWindowShouldClose(window_) && stopSignal() == 0) {
        FrameTimer::Marks marks;
        marks.start = Clock::now();
        glfwPollEvents();
        // The panel raises these flags while drawing, so they take effect one frame later. Each is
        // lowered before it is acted on, so one click counts once. The slider comes after the
        // toggle: if both arrive together, the hand wins and the automatic move stops.
        if (controls_.toggleAutoMove) {
            controls_.toggleAutoMove = false;
            input_.toggleAutoMove();
        }
        if (controls_.crossfaderMoved) {
            controls_.crossfaderMoved = false;
            controls_.autoMoving = false;
            if (options_.trace)
                std::printf("crossfader %.3f (slider)\n", controls_.crossfader);
        }
        if (controls_.levelsChanged) {
            controls_.levelsChanged = false;
            // Decks are numbered from 1 in the host and from 0 in the arrays here.
            host_.deck(1).setLevel(controls_.levels[0]);
            host_.deck(2).setLevel(controls_.levels[1]);
        }
        // The path's clock starts at the first frame, so that frame shows exactly time 0; the
        // decks keep running on `start`.
        if (frame == 0)
            pathStart = marks.start;
        const double sincePath = secondsSince(pathStart, marks.start);
        advance(sincePath, secondsSince(last, marks.start));
        if (options_.followPath && sincePath >= pathSeconds)
            pathDone = true;
        // Overrides whatever advance() set. The index stays in range because the loop ends on the
        // last of these frames, but there must be at least one.
        if (options_.atPosition)
            controls_.crossfader = atFrames[static_cast<size_t>(frame)].position;

        const double playing = secondsSince(start, marks.start);
        for (int deck = 0; deck < 2; ++deck) {
            if (marks_[deck] != nullptr)
                marks_[deck]->update(host_.deck(deck + 1).texture(), playing);
            std::string error;
            if (clips_[deck] && !runner_.showDeckAt(deck + 1, playing, error)) {
                std::cerr << "mixhost: " << error << " (the deck stops)\n";
                // Clearing the flag prints the error once and leaves the other deck and the loop
                // running.
                clips_[deck] = false;
            }
        }
        if (sound_ != nullptr)
            sound_->update(playing, controls_.crossfader, controls_.levels);

        // Timing the parts apart needs each one's drawing done before the
        // next starts: a renderer may draw long after the calls return.
        const bool split = timer_.splits(frame);
        marks.drawStart = Clock::now();
        // The warning is given once per run, and drawing goes on regardless.
        if (runner_.draw(controls_.crossfader) != S_OK && !failed_) {
            failed_ = true;
            std::cerr << "mixhost: warning: OnDraw did not return 0\n";
        }
        if (split)
            glFinish();
        marks.drawEnd = Clock::now();

        // `frame` counts from 0, so frame + 1 includes the current one: quitting after 3 frames
        // ends with frame 2.
        const bool lastFrame =
            (options_.atPosition && frame + 1 == static_cast<long>(atFrames.size())) ||
            (options_.quitAfter > 0 && frame + 1 >= options_.quitAfter) || pathDone;
        const bool scriptedShot = lastFrame && !options_.screenshot.empty();
        // The request is taken first, so it is consumed even on a scripted last frame, where a
        // single picture is written under the scripted path.
        const bool shotNow = input_.takeShotRequest() || scriptedShot;
        Image picture;
        // Read before the panel is drawn to leave it out of the picture, or after it, further
        // down, to include it. Both reads come before the swap, after which the back buffer's
        // contents are undefined.
        if (shotNow && !options_.panelInShots)
            picture = host_.readFrame();
        if (controls_.showPanel && panel_ != nullptr)
            panel_->draw(controls_, host_, timer_.recent(), title_,
                         runner_.session().gl->renderer());
        if (split)
            glFinish();
        marks.panelEnd = Clock::now();
        if (options_.trace)
            input_.traceInput();
        if (shotNow && options_.panelInShots)
            picture = host_.readFrame();
        // A failed shot by key is reported and play continues; only a failed scripted shot ends
        // the run with false.
        if (shotNow &&
            !writeShot(scriptedShot ? options_.screenshot : nextShotPath(), picture, playing) &&
            scriptedShot)
            return false;
        glfwSwapBuffers(window_);
        marks.end = Clock::now();
        timer_.addFrame(frame, marks);
        if (timer_.offscreenBlockAfter(frame))
            drawOffscreenBlock();
        // Taken from the frame's start, so the next `dt` also spans the swap and any offscreen
        // block.
        last = marks.start;
        ++frame;
        if (lastFrame)
            break;
    }
    runner_.closeDevice();
    runner_.warnDamagedFrames();
    printState();
    timer_.report(frame, move.width, move.height, options_.vsync, options_.panel);
    return true;
}

} // namespace mixhost
