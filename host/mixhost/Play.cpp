// mixhost play: a window to audition a transition live. The host core draws
// into the window's default framebuffer exactly as it draws offscreen (the
// decks, RenderDeck, the plug-in's OnDraw), with a control panel over it.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "base/ProcessEnd.h"
#include "core/PluginStart.h"
#include "mixhost/Cli.h"
#include "mixhost/Commands.h"
#include "mixhost/MoveOptions.h"
#include "move/LiveSound.h"
#include "move/Move.h"
#include "player/Panel.h"
#include "player/Player.h"
#include "player/Window.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace mixhost {

namespace {

constexpr const char* kNoDisplay = "mixhost play needs a display (try xvfb-run)";

// The move's options as every command reads them, and the window's own.
struct PlaySettings : MoveOptions {
    PlaySettings() {
        width = 960;
        height = 540;
    }
    // A path to play (--path or --back) rather than a crossfader by hand.
    bool scripted() const { return !path.empty() || back; }
    std::string bundle;
    float seconds = 4.0f; // the whole path's time, unless a leg's is given
    PlayerOptions window;
};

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
    addDeckOptions(app, s);
    addSizeOption(app, s.width, s.height, "output size in pixels (default 960x540)");
    addPathOptions(app, s, false);
    addPluginOptions(app, s);
    addAudioCurveOption(app, s.audioCurve);
    app.add_option("--seconds", s.seconds, "the time --path takes (default 4)")
        ->type_name("S")
        ->check(numberFrom(0.01f, 3600.0f))
        ->excludes("--duration")
        ->excludes("--beats");
    app.add_option("--screenshot", s.window.screenshot,
                   "write the window's picture as a PNG at the end of the run, or at --at")
        ->type_name("FILE")
        ->check(notEmpty("file name"));
    app.add_option("--frames", s.window.quitAfter, "quit after N frames and print the frame times")
        ->type_name("N")
        ->check(wholeNumber(1, 100000000));
    app.add_flag("!--no-vsync", s.window.vsync, "present frames as fast as they come");
    app.add_flag("!--no-panel", s.window.panel, "start with the panel hidden (Tab shows it)");
    app.add_flag("--shot-panel", s.window.panelInShots, "screenshots show the panel too");
    app.add_flag("--trace", s.window.trace,
                 "print every change the keys and the mouse make, the pointer's place once a frame "
                 "has seen it, and full screen on and off");
    app.add_flag("--compare-offscreen", s.window.compareOffscreen,
                 "with --frames: after every 50 window frames, draw 50 of the same frame "
                 "offscreen and print their time beside the window's");
}

const CommandLine<PlaySettings> kPlayCommand = {"play", kPlaySummary, definePlay};

} // namespace

void printPlayHelp(std::ostream& out) {
    kPlayCommand.printHelp(out);
}

namespace {

// The settings and the move of `play ARGS`: kContinue, or the exit status.
int readPlay(const std::vector<std::string>& args, PlaySettings& s, Move& move) {
    if (const int status = kPlayCommand.read(args, s); status != kContinue)
        return status;
    if (s.hasAt && s.window.screenshot.empty())
        return usageError("play", "--at needs --screenshot FILE");
    if (s.hasAt && !s.path.empty())
        return usageError("play", "--at and --path cannot be used together");
    // The window follows the path as render's frames do; without a leg's
    // time in seconds or beats, the whole path takes --seconds.
    move = makeMove(s, s.bundle);
    s.window.followPath = s.scripted();
    s.window.atPosition = s.hasAt;
    // A leg's time given in seconds or beats is also the automatic move's.
    s.window.autoSeconds = s.time.legSeconds();
    if (s.scripted() && s.time.legSeconds() <= 0.0)
        move.legSeconds = s.seconds / static_cast<double>(move.path.size() - 1);
    return kContinue;
}

} // namespace

int playMoveOf(const std::vector<std::string>& args, Move& move) {
    PlaySettings s;
    return readPlay(args, s, move);
}

int runPlay(const std::vector<std::string>& args) {
    PlaySettings s;
    Move move;
    if (const int status = readPlay(args, s, move); status != kContinue)
        return status;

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
    const WindowPtr window = openPlayWindow(s.window.vsync);
    if (window == nullptr) {
        std::cerr << kNoDisplay
                  << "\n  the window system refused an OpenGL window: " << glfwLastError() << "\n";
        return kExitBadInput;
    }

    std::string error;
    MoveRunner runner;
    if (!runner.open(GlContext::adoptCurrent(), move, error))
        return badInput(error);

    glfwSetWindowSize(window.get(), s.width, s.height);

    Player player(s.window, window.get(), runner);
    for (int deck = 1; deck <= 2; ++deck) {
        if ((deck == 1 ? s.from : s.to).empty())
            player.addMark(deck, runner.source(deck).picture());
        else if (runner.source(deck).isClip())
            player.addClip(deck);
    }
    const std::string title = readIdentity(runner.plugin()).title();
    const std::string renderer = runner.session().gl->renderer();
    glfwSetWindowTitle(window.get(), ("mixhost play: " + title + " on " + renderer).c_str());
    player.listen();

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
    if (s.window.trace)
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
        status = player.run() ? kExitOk : kExitFailed;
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
