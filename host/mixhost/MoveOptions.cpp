/*
 * Declares the command-line options that describe a crossfader move and turns the parsed settings
 * into a Move. The add functions bind options to fields of a settings object, whose values
 * beforehand serve as defaults, so that object must outlive the parse. Many options are parsed
 * twice: a check reports bad text, then a callback parses the accepted text again and stores it.
 * After the parse, settleFrameRate has to come first, because checkMoveLimits and makeMove both
 * use the frame rate to turn a leg's seconds into frames. checkMoveLimits then refuses oversized
 * work before makeMove builds the schedule.
 */
#include "mixhost/MoveOptions.h"

#include <algorithm>

#include "base/OutputFile.h"

namespace mixhost {

// Builds the settings in the order they are to be applied. The --reverse flag goes first, so an
// explicit --param Reverse=0 comes after it, and a later setting of the same parameter wins.
std::vector<ParameterSetting> ParameterOptions::list() const {
    std::vector<ParameterSetting> list;
    if (reverse)
        list.push_back({"Reverse", 1, "--reverse"});
    for (const std::string& text : settings) {
        ParameterSetting setting;
        std::string unused;
        // Text that does not parse is left out without a message; on the command line the option's
        // check has already refused it.
        if (parseParameterSetting(text, setting, unused))
            list.push_back(setting);
    }
    return list;
}

void addParameterOptions(CLI::App& app, ParameterOptions& options) {
    app.add_flag("--reverse", options.reverse,
                 "switch the plug-in's \"Reverse\" parameter on (--param Reverse=1)");
    app.add_option("--param", options.settings,
                   "set a parameter the plug-in registered to a whole number before the first "
                   "frame (repeatable)")
        ->type_name("NAME=VALUE")
        ->check(parameterSettingValue());
}

// CLI11 takes an empty string from a validator as accepted and any other text as the error. The
// parsed setting is thrown away, since ParameterOptions::list parses the stored text again.
CLI::Validator parameterSettingValue() {
    return CLI::Validator(
        [](std::string& value) {
            ParameterSetting setting;
            std::string error;
            return parseParameterSetting(value, setting, error)
                       ? std::string()
                       : "bad value '" + value + "', expected NAME=VALUE with a whole number";
        },
        "");
}

// Without --size the callback does not run and both sides keep the values they had. CLI11 runs the
// check before the callback, which is why the result of parseSize can be ignored there.
void addSizeOption(CLI::App& app, int& width, int& height, const std::string& help) {
    app.add_option_function<std::string>(
           "--size", [&width, &height](const std::string& v) { (void)parseSize(v, width, height); },
           help)
        ->type_name("WxH")
        ->check(sizeValue());
}

void addFitOption(CLI::App& app, Fit& fit, const std::string& help) {
    app.add_option_function<std::string>(
           "--fit", [&fit](const std::string& v) { (void)parseFit(v, fit); }, help)
        ->type_name("MODE")
        ->check(fitValue());
}

// The separate flag is what tells a seed of 0 from no seed at all. Settings may also preset both,
// as CompareSettings does with seed 7, and then --seed only replaces the number.
void addSeedOption(CLI::App& app, bool& hasSeed, int& seed, const std::string& help) {
    app.add_option_function<int>(
           "--seed",
           [&hasSeed, &seed](int v) {
               seed = v;
               hasSeed = true;
           },
           help)
        ->type_name("N")
        ->check(wholeNumber(0, 2147483647L));
}

// Returns the option so that the caller can make others exclude it. The path stays empty when
// --path is not given, and pathOf relies on that to fall back to its defaults.
CLI::Option* addPathOption(CLI::App& app, std::vector<float>& path, const std::string& help) {
    return app
        .add_option_function<std::string>(
            "--path",
            [&path](const std::string& v) {
                std::string unused;
                (void)parsePath(v, path, unused);
            },
            help)
        ->type_name("P,P,...")
        ->check(pathValue());
}

// Position 0 is a valid request, so hasAt, not the value of at, records that the option was given.
CLI::Option* addAtOption(CLI::App& app, bool& hasAt, float& at, const std::string& help) {
    return app
        .add_option_function<float>(
            "--at",
            [&hasAt, &at](float v) {
                at = v;
                hasAt = true;
            },
            help)
        ->type_name("P")
        ->check(numberFrom(0.0f, 1.0f));
}

// Passes on the parser's own message, so the error can say what is wrong with the path instead of
// a general refusal.
CLI::Validator pathValue() {
    return CLI::Validator(
        [](std::string& value) {
            std::vector<float> positions;
            std::string error;
            return parsePath(value, positions, error) ? std::string() : error;
        },
        "");
}

CLI::Validator fitValue() {
    return CLI::Validator(
        [](std::string& value) {
            Fit fit = Fit::Cover;
            return parseFit(value, fit)
                       ? std::string()
                       : "bad value '" + value + "', expected cover, contain or stretch";
        },
        "");
}

// A positive duration wins over tempo and beats. A result that is not above zero means no time was
// given, and legFramesOf then uses the --frames count.
double MoveTimeOptions::legSeconds() const {
    return duration > 0.0 ? duration : beatSeconds(bpm, beats);
}

// A leg's length comes from one source: seconds, tempo with beats, or a frame count. The caller
// passes null for frames when its command has no --frames option.
void addMoveTimeOptions(CLI::App& app, MoveTimeOptions& options, CLI::Option* frames) {
    CLI::Option* duration =
        app.add_option("--duration", options.duration, "the seconds each leg of the move takes")
            ->type_name("SECONDS")
            ->check(numberFrom(0.001f, 36000.0f));
    CLI::Option* bpm = app.add_option("--bpm", options.bpm, "the tempo of --beats, beats a minute")
                           ->type_name("N")
                           ->check(numberFrom(1.0f, 1000.0f));
    CLI::Option* beats =
        app.add_option("--beats", options.beats, "the beats each leg of the move takes, at --bpm")
            ->type_name("K")
            ->check(numberFrom(0.001f, 100000.0f));
    // Tempo and beats mean nothing alone, so each requires the other. That also lets --beats alone
    // carry the exclusion of --frames: --bpm cannot appear without it.
    bpm->needs(beats);
    beats->needs(bpm);
    duration->excludes(bpm)->excludes(beats);
    if (frames != nullptr) {
        duration->excludes(frames);
        beats->excludes(frames);
    }
}

// Options left out keep the values the settings already hold. An empty --from or --to field is how
// the absence of a file is recorded, and settleFrameRate skips such a deck.
void addDeckOptions(CLI::App& app, MoveOptions& s) {
    const std::string media =
        "clip (MP4, MKV, WebM, MOV, GIF, animated WebP) or picture (PNG, JPEG, WebP, TIFF, "
        "BMP); default: a built-in test card";
    app.add_option("--from", s.from, "deck 1's " + media)->type_name("FILE");
    app.add_option("--to", s.to, "deck 2's " + media)->type_name("FILE");
    app.add_option("--start1", s.start[0], "where deck 1's clip starts, in seconds (default 0)")
        ->type_name("S")
        ->check(numberFrom(0.0f, 1e6f));
    app.add_option("--start2", s.start[1], "where deck 2's clip starts, in seconds (default 0)")
        ->type_name("S")
        ->check(numberFrom(0.0f, 1e6f));
    app.add_flag("--hold", s.hold, "a clip stops on its last frame instead of looping");
    addFitOption(app, s.fit,
                 "how a deck of another aspect ratio fills the output: cover (default; crops), "
                 "contain (black bars) or stretch");
    app.add_option("--level1", s.level1, "deck 1's level, 0 to 1 (default 1)")
        ->type_name("L")
        ->check(numberFrom(0.0f, 1.0f));
    app.add_option("--level2", s.level2, "deck 2's level, 0 to 1 (default 1)")
        ->type_name("L")
        ->check(numberFrom(0.0f, 1.0f));
    app.add_option_function<std::string>(
           "--rect1", [&s](const std::string& v) { s.hasRect1 = parseRect(v, s.rect1); },
           "deck 1's rectangle in output pixels (default: the whole output)")
        ->type_name("x,y,w,h")
        ->check(rectangleValue());
    app.add_option_function<std::string>(
           "--rect2", [&s](const std::string& v) { s.hasRect2 = parseRect(v, s.rect2); },
           "deck 2's rectangle in output pixels (default: the whole output)")
        ->type_name("x,y,w,h")
        ->check(rectangleValue());
}

// With legFrames false the command gets no --frames, --rest or --fps, and frames stays null so
// that the time options have nothing to exclude.
void addPathOptions(CLI::App& app, MoveOptions& s, bool legFrames) {
    CLI::Option* frames = nullptr;
    if (legFrames) {
        // The minimum of 2 keeps the divisor N-1 above zero: 5 frames stand at 0, 0.25, 0.5, 0.75
        // and 1 of the way.
        frames = app.add_option("--frames", s.frames,
                                "frames of each leg of the move, at i/(N-1) of the way (default " +
                                    std::to_string(s.frames) + ", at least 2)")
                     ->type_name("N")
                     ->check(wholeNumber(2, 100000));
        app.add_option("--rest", s.rest, "frames at rest at the start (default 3)")
            ->type_name("N")
            ->check(wholeNumber(0, 10000));
        app.add_option_function<std::string>(
               "--fps",
               [&s](const std::string& v) {
                   std::string error;
                   // These limits have to match those of the check below. A rate that passed the
                   // check but failed here would leave hasFps false, and settleFrameRate would
                   // then choose a rate itself.
                   s.hasFps = parseFrameRate(v, 1.0, 240.0, s.fps, error);
               },
               "frames per second of the video, whole, decimal or a fraction (29.97, "
               "30000/1001; default: the faster clip deck's rate, 30 without one)")
            ->type_name("R")
            ->check(CLI::Validator(
                [](std::string& value) {
                    FrameRate rate;
                    std::string error;
                    return parseFrameRate(value, 1.0, 240.0, rate, error) ? std::string() : error;
                },
                ""));
    }
    addMoveTimeOptions(app, s.time, frames);
    CLI::Option* path = addPathOption(
        app, s.path, "the crossfader's way through positions from 0 to 1 (default 0,1)");
    CLI::Option* back =
        app.add_flag("--back", s.back, "move back to deck 1 afterwards (--path 0,1,0)");
    addEaseOption(app, s.ease);
    // A single position has no way through others, so --at cannot be combined with --path or
    // --back. It can still be combined with --rest.
    addAtOption(app, s.hasAt, s.at, "one frame at this position, after a rest at the nearer end")
        ->excludes(path)
        ->excludes(back);
}

// The help text reads hasSeed and seed while the option is being declared, so a command's presets
// must be in place before this call for the right default to be shown.
void addPluginOptions(CLI::App& app, MoveOptions& s) {
    addParameterOptions(app, s.parameters);
    addSeedOption(app, s.hasSeed, s.seed,
                  std::string("srand(N) after the plug-in is made (default: ") +
                      (s.hasSeed ? std::to_string(s.seed) : std::string("drawn and printed")) +
                      ")");
}

void addMoveOptions(CLI::App& app, MoveOptions& s) {
    addDeckOptions(app, s);
    addSizeOption(app, s.width, s.height,
                  "output size in pixels (default " + std::to_string(s.width) + "x" +
                      std::to_string(s.height) + ")");
    addPathOptions(app, s, true);
    addPluginOptions(app, s);
}

// Resolves the options by precedence: --at gives an empty path, an explicit --path comes next, and
// --back only chooses between the two built-in paths. Callers that count legs must handle the
// empty result first.
std::vector<float> pathOf(const MoveOptions& s) {
    if (s.hasAt)
        return {};
    if (!s.path.empty())
        return s.path;
    return s.back ? std::vector<float>{0.0f, 1.0f, 0.0f} : std::vector<float>{0.0f, 1.0f};
}

// Chooses the output rate, stores it in the settings and returns the sentence that explains it.
// With --fps the stored rate is left as parsed. Otherwise the fastest clip decides: clips at 25
// and 60 give 60, and without a usable clip rate the result is 30.
std::string settleFrameRate(MoveOptions& s) {
    const auto said = [](const FrameRate& rate) {
        return rate.decimal() + " fps" + (rate.den != 1 ? " (" + rate.text() + ")" : std::string());
    };
    if (s.hasFps)
        return said(s.fps) + ", as --fps asks";
    int fastest = 0;
    FrameRate rate(30, 1);
    const std::string* files[2] = {&s.from, &s.to};
    for (int deck = 1; deck <= 2; ++deck) {
        if (files[deck - 1]->empty())
            continue;
        // Opened small only to read its rate; a file that does not open is
        // reported when the move opens it.
        DeckSource source;
        std::string error;
        if (!source.open(*files[deck - 1], 2, 2, Fit::Stretch, error) || !source.isClip())
            continue;
        const FrameRate own = source.frameRate();
        // The first usable clip replaces the starting 30 even when it is slower, so a lone 24 fps
        // clip gives 24. After that only a strictly faster one does, so on a tie deck 1 is named.
        // Rates above 240, the most --fps accepts, are passed over.
        if (own.valid() && own.value() <= 240.0 && (fastest == 0 || own.value() > rate.value())) {
            rate = own;
            fastest = deck;
        }
    }
    s.fps = rate;
    if (fastest == 0)
        return said(rate) + " (no deck plays a clip; --fps sets another)";
    return said(rate) + ", the rate of deck " + std::to_string(fastest) +
           "'s clip (--fps sets another)";
}

CLI::Option* addEaseOption(CLI::App& app, Easing& ease) {
    return app
        .add_option_function<std::string>(
            "--ease",
            [&ease](const std::string& v) {
                std::string error;
                (void)parseEasing(v, ease, error);
            },
            "how the crossfader travels each leg: linear (default; even speed), in, out, in-out "
            "(CSS's ease-in, ease-out, ease-in-out), smoothstep or cubic-bezier(x1,y1,x2,y2)")
        ->type_name("CURVE")
        ->check(CLI::Validator(
            [](std::string& value) {
                Easing parsed;
                std::string error;
                return parseEasing(value, parsed, error) ? std::string() : error;
            },
            ""));
}

// Not part of addMoveOptions, so a command that wants the choice has to add it itself. The help
// and the error both take their list from audioCurveNames and so stay in step.
CLI::Option* addAudioCurveOption(CLI::App& app, AudioCurve& curve) {
    return app
        .add_option_function<std::string>(
            "--audio-curve", [&curve](const std::string& v) { (void)parseAudioCurve(v, curve); },
            std::string("how the decks' sounds cross: ") + audioCurveNames() +
                " (default equal-power)")
        ->type_name("CURVE")
        ->check(CLI::Validator(
            [](std::string& value) {
                AudioCurve unused;
                return parseAudioCurve(value, unused)
                           ? std::string()
                           : "no audio curve '" + value + "': use " + audioCurveNames();
            },
            ""));
}

// Returns kContinue when the move may be built, otherwise the status after reporting the excess.
// Call it after settleFrameRate, since a leg given in seconds has no frame count until the rate is
// known.
int checkMoveLimits(const MoveOptions& s) {
    // Widened before the multiplication: 50000 by 50000 is 2,500,000,000, which a 32-bit int
    // cannot hold.
    if (static_cast<long long>(s.width) * s.height > kMaxOutputPixels)
        return badInput("the output size " + std::to_string(s.width) + "x" +
                        std::to_string(s.height) + " is beyond the most mixhost renders (" +
                        std::to_string(kMaxOutputPixels) + " pixels, e.g. 8192x8192)");
    // The --at case is kept apart because its path is empty, and subtracting 1 from a size of 0
    // would wrap round to a huge unsigned number.
    const size_t legs = s.hasAt ? 1 : pathOf(s).size() - 1;
    // With 12 frames a leg and 3 at rest, the path 0,1,0 has two legs and plans 2 * 12 + 3 + 1 =
    // 28 frames. For --at the same rest plans 4, and a rest of 0 still counts one frame before the
    // position, so 2.
    const long long planned = s.hasAt ? std::max(s.rest, 1) + 1
                                      : static_cast<long long>(legs) * legFramesOf(s) + s.rest + 1;
    if (planned > kMaxFrames)
        return badInput("the move would have " + std::to_string(planned) +
                        " frames, beyond the most mixhost renders (" + std::to_string(kMaxFrames) +
                        "); use fewer --frames or a shorter --path");
    return kContinue;
}

// A time given for the leg overrides the frame count, and only then does the frame rate matter.
int legFramesOf(const MoveOptions& s) {
    return s.time.legSeconds() > 0.0 ? legFrames(s.time.legSeconds(), s.fps) : s.frames;
}

// Copies the settings into a Move without checking them, so the limits must have been checked and
// the frame rate settled before.
Move makeMove(const MoveOptions& s, const std::string& bundle) {
    Move move;
    // Absolute before the plug-in loads, whatever it does to the working
    // folder.
    move.bundle = absolutePath(bundle);
    move.width = s.width;
    move.height = s.height;
    move.fit = s.fit;
    const std::string* deckFiles[2] = {&s.from, &s.to};
    const bool hasRect[2] = {s.hasRect1, s.hasRect2};
    const Rect rects[2] = {s.rect1, s.rect2};
    const float levels[2] = {s.level1, s.level2};
    for (int i = 0; i < 2; ++i) {
        move.decks[i].file = absolutePath(*deckFiles[i]);
        move.decks[i].start = s.start[i];
        move.decks[i].level = levels[i];
        move.decks[i].hasRect = hasRect[i];
        move.decks[i].rect = rects[i];
    }
    move.parameters = s.parameters.list();
    move.hasSeed = s.hasSeed;
    move.seed = s.seed;
    move.fps = s.fps;
    move.hold = s.hold;
    move.audioCurve = s.audioCurve;
    move.path = pathOf(s);
    move.ease = s.ease;
    const int legFrames = legFramesOf(s);
    // Frames that include both ends span one step fewer than their number: 61 frames cover 60
    // steps. The time is worked out from the frame count even when --duration was given, so it
    // agrees with the frames scheduled.
    move.legSeconds = s.fps.seconds(legFrames - 1);
    // The easing curve shapes only a path's legs; the --at schedule is built from the position and
    // the rest alone.
    move.frames =
        s.hasAt ? atSchedule(s.at, s.rest) : pathSchedule(move.path, legFrames, s.rest, s.ease);
    return move;
}

} // namespace mixhost
