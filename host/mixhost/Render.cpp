// mixhost render: crossfader moves as a DJ makes them, between two decks
// that play clips or show pictures, written as PNG frames, a contact sheet
// and optionally a video encoded in the process.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>

#include "Cli.h"
#include "Commands.h"
#include "CrossfaderPath.h"
#include "FrameSinks.h"
#include "Move.h"
#include "OutputFile.h"
#include "PictureFiles.h"
#include "PluginStart.h"
#include "SoundTrack.h"
#include "VideoEncoder.h"

namespace mixhost {

namespace {

struct RenderSettings {
    std::string bundle;
    std::string from;
    std::string to;
    double start[2] = {0.0, 0.0};
    Fit fit = Fit::Cover;
    std::string out = "preview";
    std::string video;
    bool png = false;
    bool noAudio = false;
    bool alpha = false;
    int gifWidth = 0;
    int width = 640;
    int height = 360;
    int frames = 48;
    int rest = 3;
    int fps = 30;
    bool back = false;
    std::vector<float> path;
    bool hasAt = false;
    float at = 0.0f;
    ParameterOptions parameters;
    MoveTimeOptions time;
    float level1 = 1.0f;
    float level2 = 1.0f;
    bool hasRect1 = false;
    bool hasRect2 = false;
    Rect rect1 = {0, 0, 0, 0};
    Rect rect2 = {0, 0, 0, 0};
    bool hasSeed = false;
    int seed = 0;
};

void defineRender(CLI::App& app, RenderSettings& s) {
    initCommand(app);
    addBundleArgument(app, s.bundle);
    const std::string media =
        "clip (MP4, MKV, WebM, MOV, GIF, animated WebP) or picture (PNG, JPEG, WebP, "
        "TIFF, BMP); default: a built-in test card";
    app.add_option("--from", s.from, "deck 1's " + media)->type_name("FILE");
    app.add_option("--to", s.to, "deck 2's " + media)->type_name("FILE");
    app.add_option("--start1", s.start[0], "where deck 1's clip starts, in seconds (default 0)")
        ->type_name("S")
        ->check(numberFrom(0.0f, 1e6f));
    app.add_option("--start2", s.start[1], "where deck 2's clip starts, in seconds (default 0)")
        ->type_name("S")
        ->check(numberFrom(0.0f, 1e6f));
    addFitOption(app, s.fit,
                 "how a deck of another aspect ratio fills the output: cover (default; crops), "
                 "contain (black bars) or stretch");
    addSizeOption(app, s.width, s.height, "output size in pixels (default 640x360)");
    CLI::Option* frames =
        app.add_option("--frames", s.frames,
                       "frames of each leg of the move, at i/(N-1) of the way (default 48, at "
                       "least 2)")
            ->type_name("N")
            ->check(wholeNumber(2, 100000));
    addMoveTimeOptions(app, s.time, frames);
    app.add_option("--rest", s.rest, "frames at rest at the start (default 3)")
        ->type_name("N")
        ->check(wholeNumber(0, 10000));
    CLI::Option* path = addPathOption(
        app, s.path, "the crossfader's way through positions from 0 to 1 (default 0,1)");
    CLI::Option* back =
        app.add_flag("--back", s.back, "move back to deck 1 afterwards (--path 0,1,0)");
    addAtOption(app, s.hasAt, s.at, "one frame at this position, after a rest at the nearer end")
        ->excludes(path)
        ->excludes(back);
    addParameterOptions(app, s.parameters);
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
    addSeedOption(app, s.hasSeed, s.seed,
                  "srand(N) after the plug-in is made (default: drawn and printed)");
    app.add_option("--out", s.out, "output folder (default preview/ in the working folder)")
        ->type_name("DIR")
        ->check(notEmpty("folder name"));
    app.add_option("--video", s.video,
                   "also encode the frames as FILE (.mp4, .mov, .mkv, .webm or .gif); the PNG "
                   "frames are then written only with --png")
        ->type_name("FILE");
    app.add_flag("--png", s.png, "write the PNG frames also with --video");
    app.add_flag("--no-audio", s.noAudio,
                 "leave the decks' sound out of the video (default: crossfaded in, but in a GIF)");
    app.add_option("--gif-width", s.gifWidth, "width of a GIF video (default: up to 640)")
        ->type_name("N")
        ->check(wholeNumber(8, 16384));
    app.add_flag("--alpha", s.alpha, "write RGBA frames, alpha as drawn (default: RGB)");
    app.add_option("--fps", s.fps,
                   "frames per second of the decks' clips and the video (default 30)")
        ->type_name("N")
        ->check(wholeNumber(1, 240));
}

const char* const kRenderSummary =
    "Renders crossfader moves between two decks as PNG frames, a contact sheet and a video.";

const CommandLine<RenderSettings> kRenderCommand = {"render", kRenderSummary, defineRender};

// ffmpeg's status line: rewritten in place on a terminal, else a line about
// once a second and at the end.
class Progress {
public:
    explicit Progress(int total)
        : total_(total), terminal_(isatty(STDERR_FILENO) != 0), start_(Clock::now()),
          lastLine_(start_) {}

    void show(int done) {
        const Clock::time_point now = Clock::now();
        const double seconds = std::chrono::duration<double>(now - start_).count();
        const bool last = done == total_;
        if (!terminal_ && !last && std::chrono::duration<double>(now - lastLine_).count() < 1.0)
            return;
        lastLine_ = now;
        const double fps = seconds > 0.0 ? done / seconds : 0.0;
        const double eta = fps > 0.0 ? (total_ - done) / fps : 0.0;
        std::fprintf(stderr, "%sframe %d/%d  fps %.0f  eta %.1fs%s", terminal_ ? "\r" : "", done,
                     total_, fps, eta, terminal_ && !last ? "   " : "\n");
        std::fflush(stderr);
    }

private:
    using Clock = std::chrono::steady_clock;
    int total_;
    bool terminal_;
    Clock::time_point start_;
    Clock::time_point lastLine_;
};

// "   Reverse off": every parameter the plug-in registered and its value,
// for the sheet's title.
std::string parameterTitle(Host& host) {
    std::string title;
    for (const RegisteredParameter& parameter : host.parameters) {
        const int value = parameter.value != nullptr ? *parameter.value : 0;
        title += "   " + parameter.name + " " +
                 (parameterKindName(parameter.kind) == "switch" ? (value != 0 ? "on" : "off")
                                                                : std::to_string(value));
    }
    return title;
}

int drawSeed() {
    std::random_device device;
    return static_cast<int>(device() % 2147483647u);
}

} // namespace

void printRenderHelp(std::ostream& out) {
    kRenderCommand.printHelp(out);
}

int runRender(const std::vector<std::string>& args) {
    RenderSettings s;
    if (const int status = kRenderCommand.read(args, s); status != kContinue)
        return status;
    std::string error;
    if (s.time.legSeconds() > 0.0)
        s.frames = legFrames(s.time.legSeconds(), s.fps);
    if (s.path.empty())
        s.path = s.back ? std::vector<float>{0.0f, 1.0f, 0.0f} : std::vector<float>{0.0f, 1.0f};

    const bool writePngs = s.video.empty() || s.png;
    if (!s.video.empty() && !VideoEncoder::supported(s.video))
        return badInput("unsupported video file '" + s.video +
                        "': use .mp4, .mov, .mkv, .webm or .gif");
    if (!prepareOutputFolder(s.out, error))
        return badInput(error);
    if (char* absolute = realpath(s.out.c_str(), nullptr)) {
        s.out = absolute;
        std::free(absolute);
    }

    Move move;
    move.bundle = s.bundle;
    move.width = s.width;
    move.height = s.height;
    move.fit = s.fit;
    const std::string* deckFiles[2] = {&s.from, &s.to};
    const bool hasRect[2] = {s.hasRect1, s.hasRect2};
    const Rect rects[2] = {s.rect1, s.rect2};
    const float levels[2] = {s.level1, s.level2};
    for (int i = 0; i < 2; ++i) {
        move.decks[i].file = *deckFiles[i];
        move.decks[i].start = s.start[i];
        move.decks[i].level = levels[i];
        move.decks[i].hasRect = hasRect[i];
        move.decks[i].rect = rects[i];
    }
    move.parameters = s.parameters.list();
    if (!s.hasSeed)
        s.seed = drawSeed();
    move.hasSeed = true;
    move.seed = s.seed;
    move.fps = s.fps;
    move.frames = s.hasAt ? atSchedule(s.at, s.rest) : pathSchedule(s.path, s.frames, s.rest);

    MoveRunner runner;
    if (!runner.open(move, error))
        return badInput(error);
    std::cout << "seed " << s.seed << ": repeat with --seed " << s.seed << std::endl;

    // The video file is made before the first frame is drawn, so that a
    // missing folder is reported at once.
    // The decks' sound goes into a video that carries sound, when a deck has
    // any.
    SoundTrack sound;
    if (!s.video.empty() && !s.noAudio && VideoEncoder::carriesAudio(s.video)) {
        const double clipLengths[2] = {runner.source(1).duration(), runner.source(2).duration()};
        if (!sound.open(move, clipLengths, error))
            return badInput(error);
    }
    std::unique_ptr<VideoEncoder> video;
    if (!s.video.empty()) {
        video = std::make_unique<VideoEncoder>();
        VideoSettings settings;
        settings.fps = s.fps;
        settings.gifWidth = s.gifWidth > 0 ? s.gifWidth : std::min(s.width, 640);
        settings.audioRate = sound.hasSound() ? DeckAudio::kRate : 0;
        if (!video->open(s.video, s.width, s.height, settings, error))
            return badInput(error);
    }

    sound.attach(video.get());
    const bool withSound = video != nullptr && video->hasAudio();
    FrameFiles files(writePngs ? s.out : std::string(), s.alpha, video.get());
    SheetFrames sheet;
    Progress progress(static_cast<int>(move.frames.size()));
    // The sound of a frame is written before the frame goes to the video.
    if (!runner.run({&sound, &files, &sheet}, error,
                    [&progress](size_t done, size_t) { progress.show(static_cast<int>(done)); })) {
        std::cerr << "mixhost: " << error << "\n";
        return kExitFailed;
    }

    int written = 0;
    for (const PathFrame& frame : move.frames)
        written += frame.written ? 1 : 0;
    const std::string title = readIdentity(runner.plugin()).title() + "   " +
                              std::to_string(s.width) + "x" + std::to_string(s.height) +
                              parameterTitle(runner.host()) + "   seed " + std::to_string(s.seed);
    const std::string sheetPath = s.out + "/contact_sheet.png";
    if (!writeOpaquePng(sheetPath, sheet.sheet(title), error)) {
        std::cerr << "mixhost: " << error << "\n";
        return kExitFailed;
    }

    std::cout << "Rendered " << written << " frames of " << s.width << "x" << s.height << " with "
              << readIdentity(runner.plugin()).title() << " on " << runner.session().gl->renderer()
              << "\n";
    if (writePngs)
        std::cout << "Frames: " << s.out << "/" << frameFileName(0) << " .. "
                  << frameFileName(written - 1) << "\n";
    if (video != nullptr)
        std::cout << "Video: " << s.video << (withSound ? " (with the decks' sound)" : "") << "\n";
    std::cout << "Contact sheet: " << sheetPath << "\n";
    return kExitOk;
}

} // namespace mixhost
