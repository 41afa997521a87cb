// The options that describe a crossfader move, defined once for every
// command that plays one (render, compare, play and analyze) in three
// groups: the decks; the time and the path; the plug-in's parameters and
// seed. Also the limits a move is held to, and the one Move they make.
#pragma once

#include <string>
#include <vector>

#include "mixhost/Cli.h"
#include "move/CrossfaderPath.h"
#include "decode/DeckSource.h"
#include "move/Move.h"

namespace mixhost {

CLI::Validator pathValue(); // "0,0.6,0.2,1": crossfader positions
CLI::Validator fitValue();  // "cover", "contain" or "stretch"
// "NAME=VALUE" with a whole number: a setting of a registered parameter.
CLI::Validator parameterSettingValue();

// The plug-in's parameters as the user sets them: "--param NAME=VALUE"
// (repeatable) for any registered parameter, and "--reverse", short for
// "--param Reverse=1".
struct ParameterOptions {
    bool reverse = false;
    std::vector<std::string> settings;

    // --reverse first, then every --param in the order given, so that an
    // explicit --param Reverse=0 wins.
    std::vector<ParameterSetting> list() const;
};
void addParameterOptions(CLI::App& app, ParameterOptions& options);

// The options every command that plays a move reads alike, each with the
// command's own help text.
void addSizeOption(CLI::App& app, int& width, int& height, const std::string& help);
void addFitOption(CLI::App& app, Fit& fit, const std::string& help);
// srand(N): `hasSeed` tells whether it was given.
void addSeedOption(CLI::App& app, bool& hasSeed, int& seed, const std::string& help);
CLI::Option* addPathOption(CLI::App& app, std::vector<float>& path, const std::string& help);
CLI::Option* addAtOption(CLI::App& app, bool& hasAt, float& at, const std::string& help);

// A move's time in seconds or in beats: "--duration SECONDS" for each leg,
// or "--bpm N --beats K", K beats at N beats a minute for each leg.
struct MoveTimeOptions {
    double duration = 0.0;
    double bpm = 0.0;
    double beats = 0.0;
    // The seconds of one leg; 0 when no time was given.
    double legSeconds() const;
};
// `frames` (may be null) is the option the time stands in for.
void addMoveTimeOptions(CLI::App& app, MoveTimeOptions& options, CLI::Option* frames);

struct MoveOptions {
    std::string from;
    std::string to;
    double start[2] = {0.0, 0.0};
    bool hold = false;
    Fit fit = Fit::Cover;
    int width = 640;
    int height = 360;
    int frames = 48;
    int rest = 3;
    // The output's rate: --fps, or the faster clip deck's (settleFrameRate).
    FrameRate fps;
    bool hasFps = false;
    bool back = false;
    std::vector<float> path; // empty: 0,1 (0,1,0 with --back)
    Easing ease;             // along each leg of the path
    AudioCurve audioCurve = AudioCurve::EqualPower;
    bool hasAt = false;
    float at = 0.0f;
    ParameterOptions parameters;
    MoveTimeOptions time; // a leg's time, in place of `frames`
    float level1 = 1.0f;
    float level2 = 1.0f;
    bool hasRect1 = false;
    bool hasRect2 = false;
    Rect rect1 = {0, 0, 0, 0};
    Rect rect2 = {0, 0, 0, 0};
    bool hasSeed = false;
    int seed = 0;
};

// Each group's defaults in the help are the values `s` holds when called.
// The decks: --from, --to, --start1/2, --hold, --fit, --level1/2, --rect1/2.
void addDeckOptions(CLI::App& app, MoveOptions& s);
// The time and the path: --path, --back, --at, --duration or --bpm and
// --beats; with `legFrames`, also --frames, --rest and --fps.
void addPathOptions(CLI::App& app, MoveOptions& s, bool legFrames);
// The plug-in: --param, --reverse and --seed.
void addPluginOptions(CLI::App& app, MoveOptions& s);
// --size and every group, as render and compare read them.
void addMoveOptions(CLI::App& app, MoveOptions& s);
// --ease, how the crossfader travels each leg; render, compare, analyze and
// play take it alike.
CLI::Option* addEaseOption(CLI::App& app, Easing& ease);
// --audio-curve, how the decks' sounds cross (render and play).
CLI::Option* addAudioCurveOption(CLI::App& app, AudioCurve& curve);

// The path the options describe: --path, or 0,1 (0,1,0 with --back); empty
// with --at.
std::vector<float> pathOf(const MoveOptions& s);

// The most pixels an output may have, and the most frames a move: beyond
// them a render takes more memory or time than a preview is worth.
constexpr long long kMaxOutputPixels = 8192LL * 8192LL;
constexpr long long kMaxFrames = 1000000;

// Refuses a size or a frame count beyond the limits, before any frame:
// kContinue, or the exit status (2) after the message.
int checkMoveLimits(const MoveOptions& s);

// Without --fps, the output takes the rate of the faster deck that plays a
// clip (30 when neither does). Returns what the rate is and where it comes
// from, for the command's first lines ("60 fps, the rate of deck 2's clip").
std::string settleFrameRate(MoveOptions& s);

// The frames of each leg: --frames, or the leg's time at --fps.
int legFramesOf(const MoveOptions& s);

// The move of `bundle` the options describe (the seed as set): its frames,
// and the path they follow with each leg's time, the frames of a leg lasting
// (frames - 1) / fps seconds.
Move makeMove(const MoveOptions& s, const std::string& bundle);

} // namespace mixhost
