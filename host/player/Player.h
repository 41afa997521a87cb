// The play window's loop: each frame takes the input, moves the crossfader
// (by hand, along the move's path or to one position), brings the decks and
// the sound up to the time, draws the frame through the move runner (the
// host's one drawing call, so a plug-in's fault is named as render names
// it), lays the panel over it and presents it. Input, the panel and the
// frame times are observers of their own.
#pragma once

#include <memory>
#include <string>

#include "core/Host.h"
#include "core/Image.h"
#include "move/LiveSound.h"
#include "move/Move.h"
#include "player/FrameTimer.h"
#include "player/MovingMark.h"
#include "player/Panel.h"
#include "player/PlayerInput.h"

struct GLFWwindow;

namespace mixhost {

struct PlayerOptions {
    // Follow the move's path (its legs each taking the move's leg time) and
    // quit at its end, rather than a crossfader by hand.
    bool followPath = false;
    // Play the move's frames (a rest, then one position), write the
    // screenshot of the last and quit.
    bool atPosition = false;
    // Quit after this many frames and print their times (0: run until the
    // window closes).
    long quitAfter = 0;
    // Written at the end of the run (or of --at); empty: none.
    std::string screenshot;
    bool vsync = true;
    bool panel = true;
    bool panelInShots = false;
    bool trace = false;
    bool compareOffscreen = false;
    // The automatic move's time from one end to the other; 0: the panel's.
    double autoSeconds = 0.0;
};

class Player {
public:
    // `runner` is open on the window's context.
    Player(const PlayerOptions& options, GLFWwindow* window, MoveRunner& runner);

    // The window's input callbacks, installed before the panel, which chains
    // them.
    void listen();
    void addClip(int deck) { clips_[deck - 1] = true; }
    void addMark(int deck, const Image& card) {
        marks_[deck - 1] = std::make_unique<MovingMark>(card, deck);
    }
    void setPanel(Panel* panel);
    void setSound(LiveSound* sound) { sound_ = sound; }

    // Until the window closes, a stop signal, or the scripted end; false
    // when the scripted screenshot could not be written.
    bool run();

private:
    static Player* of(GLFWwindow* window);
    // Any input makes the panel look at the window system again.
    void noteInput();
    void onFramebufferSize(int width, int height);
    void advance(double now, double dt);
    bool writeShot(const std::string& path, const Image& picture, double playing);
    std::string nextShotPath();
    void printState() const;
    void drawOffscreenBlock();

    const PlayerOptions& options_;
    GLFWwindow* window_;
    MoveRunner& runner_;
    Host& host_;
    Panel* panel_ = nullptr;
    std::string title_;
    RegisteredParameter* reverse_ = nullptr;
    Controls controls_;
    PlayerInput input_;
    FrameTimer timer_;
    Viewport viewport_ = {0, 0, 1, 1};
    std::unique_ptr<MovingMark> marks_[2];
    // The decks whose clips play; one that cannot be decoded stops.
    bool clips_[2] = {false, false};
    LiveSound* sound_ = nullptr;
    int shotCount_ = 0;
    bool failed_ = false;
    bool fullScreenTraced_ = false;
};

} // namespace mixhost
