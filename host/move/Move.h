// A crossfader move as one description, and the runner that plays it: the
// plug-in in the reference host, two decks fitted to their rectangles, the
// parameters set by name, the generator seeded, then frame by frame along
// the schedule, each frame read back once and handed to the sinks (PNG
// frames, a video, a contact sheet, figures). render, analyze and compare
// play their moves with run(); play draws the frames its window asks for
// with draw().
#pragma once

#include <cstddef>
#include <functional>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "move/CrossfaderPath.h"
#include "decode/DeckSource.h"
#include "core/Host.h"
#include "core/Image.h"
#include "core/Session.h"

namespace mixhost {

// What one deck plays.
struct MoveDeck {
    // A clip or picture file; empty: `picture` when it holds one, else the
    // deck's built-in test card.
    std::string file;
    Image picture;
    double start = 0.0; // where a clip starts, in seconds
    float level = 1.0f; // 0 .. 1
    bool hasRect = false;
    Rect rect = {0, 0, 0, 0}; // in output pixels; default: the whole output
};

// How the decks' sounds cross as the crossfader moves: the gain of the
// deck being entered at its share p of the way, f(p), and of the other
// f(1 - p), with f as ffmpeg's acrossfade curve of the same name (in
// brackets). Equal power keeps the loudness level through the move.
enum class AudioCurve {
    EqualPower, // sin(p x 90 degrees) (qsin)
    Linear,     // p (tri)
    Smooth,     // (1 - cos(p x 180 degrees)) / 2 (hsin)
    Sqrt,       // sqrt(p) (squ)
    Square,     // p^2 (qua)
    Cubic,      // p^3 (cub)
    Exp,        // exp(-11.51 x (1 - p)): -100 dB to 0 (exp)
    Log,        // 1 + log10(p) / 5, at least 0 (log)
};
// "equal-power", "linear", ... or ffmpeg's names ("qsin", "tri", ...);
// false when it is none.
bool parseAudioCurve(const std::string& text, AudioCurve& curve);
// The names parseAudioCurve takes, for the help.
const char* audioCurveNames();
// f(p) of the curve, p from 0 to 1.
double audioCurveGain(AudioCurve curve, double p);

// A registered parameter's value, set before the first frame. `option` is
// how the user asked for it, for the message when the plug-in has no
// parameter of that name ("--reverse", "--param Reverse=1").
struct ParameterSetting {
    std::string name;
    int value = 0;
    std::string option;
};

struct Move {
    std::string bundle;
    int width = 640;
    int height = 360;
    // Every deck is fitted to its own rectangle by this rule.
    Fit fit = Fit::Cover;
    MoveDeck decks[2];
    std::vector<ParameterSetting> parameters;
    // srand(seed) once the plug-in object is made (its tracker seeds the
    // generator from the clock when it is made); without a seed the
    // generator is left as the plug-in seeded it.
    bool hasSeed = false;
    int seed = 0;
    // The host blends what is drawn over the cleared output with its alpha.
    bool blend = true;
    // Output frame k shows each clip at its start + k / fps.
    FrameRate fps;
    // A clip stops on its last frame at its end instead of looping.
    bool hold = false;
    // The decks' sound crossfade.
    AudioCurve audioCurve = AudioCurve::EqualPower;
    // The frames run() plays.
    std::vector<PathFrame> frames;
    // The path those frames follow (empty for a single position) and the
    // time each of its legs takes: frame k after the rest lies at
    // positionAt(k / fps).
    std::vector<float> path;
    double legSeconds = 0.0;
    // How the crossfader travels each leg.
    Easing ease;

    // The crossfader `seconds` after the path starts.
    float positionAt(double seconds) const {
        return pathPositionAt(path, legSeconds, seconds, ease);
    }
};

// One frame the runner drew and read back, as a sink sees it. The pixels
// are valid only during the call.
struct MoveFrame {
    size_t index = 0;    // in the schedule
    int outputIndex = 0; // among the frames written so far
    const PathFrame* step = nullptr;
    PixelRows pixels; // as OpenGL read them back: bottom-up, premultiplied
};

// Where the frames of a move go.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    // Before the first frame; false stops the run with the message.
    virtual bool begin(const Move& move, std::string& error);
    // Memory to read the next frame into, so that a sink that keeps frames
    // gets them without a copy; null: the runner's own. The runner asks
    // the sinks in order and reads into the first one offered.
    virtual unsigned char* buffer();
    // Each frame of the schedule that is written (not the rest before --at).
    virtual bool frame(const MoveFrame& frame, std::string& error) = 0;
    // After the last frame, also after a failed run; false with the message
    // when what the sink wrote is incomplete.
    virtual bool finish(std::string& error);
};

class MoveRunner {
public:
    // Where warnings go ("mixhost: warning: ..."); null: nowhere.
    explicit MoveRunner(std::ostream* warnings = &std::cerr) : warnings_(warnings) {}
    MoveRunner(const MoveRunner&) = delete;
    MoveRunner& operator=(const MoveRunner&) = delete;

    // Makes the context and loads the bundle, checks the output size, opens
    // both decks (at once, deck 1's failure named first), starts the
    // plug-in, sets its parameters, seeds the generator, sets the host's
    // blending and shows the decks at their rectangles and levels. The
    // plug-in's device (OnDeviceInit) starts while the decks open. False
    // and a message naming the input at fault; nothing is drawn.
    bool open(const Move& move, std::string& error);
    // The same on a context made elsewhere and current (a window's).
    bool open(std::unique_ptr<GlContext> context, const Move& move, std::string& error);

    // OnDeviceInit, with a warning when it does not return 0. open() calls
    // it; run() calls it again only after closeDevice().
    HRESULT initDevice();
    void closeDevice();

    // Each clip deck at its start + `seconds`; false and a message naming
    // the deck when one cannot be decoded.
    bool showDeckAt(int deck, double seconds, std::string& error);
    // One frame at `position` into the host's target.
    HRESULT draw(float position);

    // Plays the move's schedule: OnDeviceInit unless open() or an earlier
    // call left it started, then each frame with its
    // decks at their time (decoded one frame ahead while the frame draws),
    // read back and handed to the sinks, then OnDeviceClose. `progress`
    // (may be empty) is told after every frame. False and a message when a
    // deck could not be decoded or a sink failed.
    bool run(const std::vector<FrameSink*>& sinks, std::string& error,
             const std::function<void(size_t done, size_t total)>& progress = {});

    const Move& move() const { return move_; }
    Session& session() { return session_; }
    Host& host() { return *session_.host; }
    IMixPluginVideoTransition8& plugin() { return *session_.plugin; }
    DeckSource& source(int deck) { return sources_[deck - 1]; }
    // One warning for each deck whose clip had frames that could not be
    // decoded: how many, and that the deck held its last good frame. run()
    // gives it at its end; play when it quits.
    void warnDamagedFrames();
    // Frames whose OnDraw did not return 0, in run().
    int failedFrames() const { return failedFrames_; }
    // Whether run() stopped early on SIGINT or SIGTERM (see stopSignal()).
    bool stopped() const { return stopped_; }

private:
    bool deviceStarted_ = false;
    bool openDecks(const std::function<bool(std::string&)>& meanwhile, std::string& error);
    // Deck `deck`'s clip time `seconds` into the move: from its start,
    // held at its last frame when the move holds.
    double deckTime(int deck, double seconds) const;
    bool start(std::string& error);
    void warn(const std::string& text);

    std::ostream* warnings_;
    Move move_;
    Session session_;
    DeckSource sources_[2];
    std::vector<unsigned char> readBack_;
    int failedFrames_ = 0;
    bool stopped_ = false;
};

// Reads `text` as NAME=VALUE, a whole number; false and a message otherwise.
bool parseParameterSetting(const std::string& text, ParameterSetting& setting, std::string& error);

} // namespace mixhost
