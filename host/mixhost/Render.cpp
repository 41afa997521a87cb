// mixhost render: crossfader moves as a DJ makes them, between two decks
// that play clips or show pictures, written as PNG frames, a contact sheet
// and optionally a video encoded in the process.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>

#include "mixhost/Cli.h"
#include "mixhost/Commands.h"
#include "move/CrossfaderPath.h"
#include "base/FolderLock.h"
#include "move/FrameSinks.h"
#include "move/Move.h"
#include "move/Progress.h"
#include "mixhost/MoveOptions.h"
#include "base/OutputFile.h"
#include "encode/PictureFiles.h"
#include "core/PluginStart.h"
#include "base/ProcessEnd.h"
#include "move/SoundTrack.h"
#include "base/Text.h"
#include "encode/VideoEncoder.h"
#include "mixhost/RenderStaging.h"

namespace mixhost {

namespace {

struct RenderSettings : MoveOptions {
    std::string bundle;
    std::string out = "preview";
    std::string video;
    bool png = false;
    bool noAudio = false;
    bool alpha = false;
    int gifWidth = 0;
    std::string codec;
    double crf = -1.0;
    std::string preset;
    std::string pixelFormat;
    int audioBitrate = 0;
    std::string progress;
};

// "160k", "1.5M" or "96000": bits a second; 0 when it is none.
int parseBitrate(const std::string& text) {
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || !std::isfinite(value))
        return 0;
    const std::string unit = end;
    if (unit == "k" || unit == "K")
        value *= 1000.0;
    else if (unit == "m" || unit == "M")
        value *= 1000000.0;
    else if (!unit.empty())
        return 0;
    return value >= 8000.0 && value <= 1e7 ? static_cast<int>(std::lround(value)) : 0;
}

void defineRender(CLI::App& app, RenderSettings& s) {
    initCommand(app);
    addBundleArgument(app, s.bundle);
    addMoveOptions(app, s);
    app.add_option("--out", s.out, "output folder (default preview/ in the working folder)")
        ->type_name("DIR")
        ->check(notEmpty("folder name"));
    CLI::Option* video =
        app.add_option("--video", s.video,
                       "also encode the frames as FILE (.mp4, .mov, .mkv, .webm or .gif); the PNG "
                       "frames are then written only with --png")
            ->type_name("FILE");
    app.add_flag("--png", s.png, "write the PNG frames also with --video");
    addAudioCurveOption(app, s.audioCurve);
    app.add_flag("--no-audio", s.noAudio,
                 "leave the decks' sound out of the video (default: crossfaded in, but in a GIF)");
    app.add_option("--gif-width", s.gifWidth, "width of a GIF video (default: up to 640)")
        ->type_name("N")
        ->check(wholeNumber(8, 16384));
    app.add_flag("--alpha", s.alpha, "write RGBA frames, alpha as drawn (default: RGB)");
    app.add_option("--progress", s.progress,
                   "write how far the render is to FILE ('-': standard output) as ffmpeg's "
                   "-progress does: key=value lines (frame, fps, out_time, speed, ...), each "
                   "block ending progress=continue, the last progress=end")
        ->type_name("FILE|-")
        ->check(notEmpty("file name"));
    app.add_option("--codec", s.codec,
                   std::string("the video's codec: ") + kVideoCodecs +
                       " (default: h264 in .mp4, .mov and .mkv, vp9 in .webm)")
        ->needs(video)
        ->type_name("NAME");
    app.add_option("--crf", s.crf,
                   "the codec's constant rate factor: lower is better and larger (default: the "
                   "encoder's, x264's 23)")
        ->needs(video)
        ->type_name("N")
        ->check(numberFrom(0.0f, 63.0f));
    app.add_option("--preset", s.preset,
                   "the encoder's preset: ultrafast .. veryslow (x264, x265), realtime, good or "
                   "best (VP9), 0 .. 13 (SVT-AV1), proxy .. 4444xq (ProRes)")
        ->needs(video)
        ->type_name("NAME");
    app.add_option("--pix-fmt", s.pixelFormat,
                   "the video's pixel format: yuv420p (default), yuv444p, yuv420p10le, ... as "
                   "the codec takes them")
        ->needs(video)
        ->type_name("FORMAT");
    app.add_option_function<std::string>(
           "--audio-bitrate", [&s](const std::string& v) { s.audioBitrate = parseBitrate(v); },
           "the sound track's bits a second, e.g. 128k (default 160k)")
        ->needs(video)
        ->type_name("RATE")
        ->check(CLI::Validator(
            [](std::string& value) {
                return parseBitrate(value) > 0
                           ? std::string()
                           : "'" + value + "' is no bit rate: expected 8k to 10M, e.g. 128k";
            },
            ""));
}

const char* const kRenderSummary =
    "Renders crossfader moves between two decks as PNG frames, a contact sheet and a video.";

const CommandLine<RenderSettings> kRenderCommand = {"render", kRenderSummary, defineRender};

// "   Reverse off": every parameter the plug-in registered and its value,
// for the sheet's title.
std::string parameterTitle(Host& host) {
    std::string title;
    for (const RegisteredParameter& parameter : host.parameters) {
        const int value = parameter.value != nullptr ? *parameter.value : 0;
        title += "   " + shownText(parameter.name, kShownNameLength) + " " +
                 (parameterKindName(parameter.kind) == "switch" ? (value != 0 ? "on" : "off")
                                                                : std::to_string(value));
    }
    return title;
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Refuses a render whose video or frames would overwrite one of its decks'
// files; kExitOk when none would.
int checkInputsKept(const RenderSettings& s) {
    for (const std::string* input : {&s.from, &s.to}) {
        if (input->empty())
            continue;
        if (!s.video.empty() && sameFile(*input, s.video))
            return badInput("--video " + s.video + " is one of the inputs; choose another file");
        const std::string name = input->substr(input->find_last_of('/') + 1);
        const std::string folder = input->find('/') == std::string::npos
                                       ? "."
                                       : input->substr(0, input->find_last_of('/'));
        if ((isFrameFileName(name) || name == "contact_sheet.png") && sameFile(folder, s.out))
            return badInput("the input " + *input + " is in the output folder " + s.out +
                            " under a name the render writes; move it or choose another --out");
    }
    return kExitOk;
}

// What the video does to an odd size, "" when nothing: H.264 and VP9 take
// even sides only.
std::string videoPadding(const RenderSettings& s) {
    std::string lower = s.video;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (endsWith(lower, ".gif") || (s.width % 2 == 0 && s.height % 2 == 0))
        return std::string();
    return "the video is " + std::to_string(YuvConverter::evenSide(s.width)) + "x" +
           std::to_string(YuvConverter::evenSide(s.height)) +
           ": its encoder takes even sides, so " +
           (s.width % 2 != 0 ? std::string("the last column") : std::string()) +
           (s.width % 2 != 0 && s.height % 2 != 0 ? " and " : "") +
           (s.height % 2 != 0 ? std::string("the last row") : std::string()) + " of the " +
           std::to_string(s.width) + "x" + std::to_string(s.height) + " frames is repeated";
}

int drawSeed() {
    std::random_device device;
    return static_cast<int>(device() % 2147483647u);
}

// Checks the sizes, makes the output folder and makes every path absolute
// before the plug-in loads: what it does to the working folder moves
// nothing, and the messages name what is written. kExitOk when the render
// may go on.
int prepareOutputs(RenderSettings& s) {
    // Sizes beyond what the machine holds are refused before any work.
    if (const int status = checkMoveLimits(s); status != kContinue)
        return status;
    std::string error;
    if (!prepareOutputFolder(s.out, error))
        return badInput(error);
    if (char* absolute = realpath(s.out.c_str(), nullptr)) {
        s.out = absolute;
        std::free(absolute);
    }
    s.video = absolutePath(s.video);
    if (s.progress != "-")
        s.progress = absolutePath(s.progress);
    // No output may be one of the inputs.
    return checkInputsKept(s);
}

// Takes the output folder for this run alone (one run at a time writes into
// a folder) and opens the staging place, so that nothing is under a final
// name until the render is whole. kExitOk when both are held.
int claimOutputs(const RenderSettings& s, FolderLock& lock, RenderStaging& staging) {
    std::string error;
    if (!lock.lock(s.out, error))
        return badInput(error);
    if (!staging.open(s.out, s.video, error))
        return badInput(error);
    return kExitOk;
}

// The decks' sound, for a video that carries sound, when a deck has any.
// kExitOk when there is none or it opened.
int openSound(const RenderSettings& s, const Move& move, MoveRunner& runner,
              const RenderStaging& staging, SoundTrack& sound) {
    if (s.video.empty() || s.noAudio || !VideoEncoder::carriesAudio(s.video))
        return kExitOk;
    std::string error;
    const double clipLengths[2] = {runner.source(1).duration(), runner.source(2).duration()};
    if (!sound.open(move, clipLengths, error))
        return badInput(staging.named(error));
    return kExitOk;
}

// The video file, made before the first frame is drawn so that a missing
// folder is reported at once; none without --video. kExitOk when it opened.
int openVideo(const RenderSettings& s, const SoundTrack& sound, const RenderStaging& staging,
              std::unique_ptr<VideoEncoder>& video) {
    if (s.video.empty())
        return kExitOk;
    video = std::make_unique<VideoEncoder>();
    VideoSettings settings;
    settings.fps = s.fps;
    settings.codec = s.codec;
    settings.crf = s.crf;
    settings.preset = s.preset;
    settings.pixelFormat = s.pixelFormat;
    settings.audioBitrate = s.audioBitrate;
    settings.gifWidth = s.gifWidth > 0 ? s.gifWidth : std::min(s.width, 640);
    settings.audioRate = sound.hasSound() ? DeckAudio::kRate : 0;
    std::string error;
    if (!video->open(staging.video(), s.width, s.height, settings, error))
        return badInput(staging.named(error));
    const std::string padding = videoPadding(s);
    if (!padding.empty())
        std::cerr << "mixhost: note: " << padding << "\n";
    return kExitOk;
}

// Closes the progress report unless it is standard output.
struct ReportCloser {
    void operator()(std::FILE* file) const {
        if (file != nullptr && file != stdout)
            std::fclose(file);
    }
};
using ReportFile = std::unique_ptr<std::FILE, ReportCloser>;

// A script's report of the progress, from the first frame on; none without
// --progress. kExitOk when it opened.
int openProgressReport(const RenderSettings& s, ReportFile& report) {
    if (s.progress.empty())
        return kExitOk;
    report.reset(s.progress == "-" ? stdout : std::fopen(s.progress.c_str(), "w"));
    if (report == nullptr)
        return badInput("--progress " + s.progress + ": cannot write it (" + std::strerror(errno) +
                        ")");
    return kExitOk;
}

// Draws the move into the sinks, telling the progress after each frame;
// the time on the last line includes the video's finishing. False and a
// message when the run failed.
bool drawMove(MoveRunner& runner, const std::vector<FrameSink*>& sinks, Progress& progress,
              std::string& error) {
    int done = 0;
    const bool ran = runner.run(sinks, error, [&progress, &done](size_t count, size_t) {
        done = static_cast<int>(count);
        progress.frame(done);
    });
    progress.finish(done);
    return ran;
}

int writtenFrames(const Move& move) {
    int written = 0;
    for (size_t i = 0; i < move.frames.size(); ++i)
        written += move.frames[i].written ? 1 : 0;
    return written;
}

// A render stopped by a signal: what was written is whole (the frames so
// far, and the video finished with them) and kept apart from the earlier
// render. Returns the stop's exit status.
int reportStopped(RenderStaging& staging, bool keepFrames, const std::string& error) {
    const std::string kept = staging.keepStopped(keepFrames);
    std::cerr << "\nmixhost: " << staging.named(error) << " (" << signalName(stopSignal()) << ")";
    std::cerr << "; " << (kept.empty() ? "nothing was kept" : kept)
              << "; no contact sheet; the output folder is as it was\n";
    return stopStatus();
}

// The contact sheet, titled with the plug-in, the size, its parameters and
// the seed, then everything moved to its final name. kExitOk when done.
int finishOutputs(const RenderSettings& s, const std::string& plugin, MoveRunner& runner,
                  const Move& move, const SheetFrames& sheet, RenderStaging& staging) {
    const std::string title = plugin + "   " + std::to_string(s.width) + "x" +
                              std::to_string(s.height) + parameterTitle(runner.host()) +
                              "   seed " + std::to_string(s.seed);
    std::string error;
    if (!writeOpaquePng(staging.folder() + "/contact_sheet.png", sheet.sheet(title), error) ||
        !staging.commit(move, error)) {
        std::cerr << "mixhost: " << staging.named(error) << "\n";
        return kExitFailed;
    }
    return kExitOk;
}

// What was rendered and where it was written.
void reportRendered(std::ostream& said, const RenderSettings& s, int written,
                    const std::string& plugin, MoveRunner& runner, bool writePngs, bool withSound) {
    said << "Rendered " << written << " frames of " << s.width << "x" << s.height << " at "
         << s.fps.decimal() << " fps with " << plugin << " on " << runner.session().gl->renderer()
         << "\n";
    if (writePngs)
        said << "Frames: " << s.out << "/" << frameFileName(0) << " .. "
             << frameFileName(written - 1) << "\n";
    if (!s.video.empty())
        said << "Video: " << s.video << (withSound ? " (with the decks' sound)" : "") << "\n";
    said << "Contact sheet: " << s.out << "/contact_sheet.png\n";
}

} // namespace

void printRenderHelp(std::ostream& out) {
    kRenderCommand.printHelp(out);
}

int renderMoveOf(const std::vector<std::string>& args, Move& move) {
    RenderSettings s;
    if (const int status = kRenderCommand.read(args, s); status != kContinue)
        return status;
    move = makeMove(s, s.bundle);
    return kContinue;
}

int runRender(const std::vector<std::string>& args) {
    RenderSettings s;
    if (const int status = kRenderCommand.read(args, s); status != kContinue)
        return status;
    const bool writePngs = s.video.empty() || s.png;
    if (!s.video.empty() && !VideoEncoder::supported(s.video))
        return badInput("unsupported video file '" + s.video +
                        "': use .mp4, .mov, .mkv, .webm or .gif");
    const std::string rate = settleFrameRate(s);
    if (const int status = prepareOutputs(s); status != kExitOk)
        return status;
    FolderLock lock;
    RenderStaging staging;
    if (const int status = claimOutputs(s, lock, staging); status != kExitOk)
        return status;
    acceptStopRequests(true);

    if (!s.hasSeed)
        s.seed = drawSeed();
    s.hasSeed = true;
    Move move = makeMove(s, s.bundle);
    MoveRunner runner;
    std::string error;
    if (!runner.open(move, error))
        return badInput(staging.named(error));
    // With --progress -, standard output carries the progress blocks alone,
    // as ffmpeg's -progress pipe:1 does; what the render says goes to
    // standard error then.
    std::ostream& said = s.progress == "-" ? std::cerr : std::cout;
    said << "seed " << s.seed << ": repeat with --seed " << s.seed << std::endl;
    said << "Output: " << rate << std::endl;

    SoundTrack sound;
    if (const int status = openSound(s, move, runner, staging, sound); status != kExitOk)
        return status;
    std::unique_ptr<VideoEncoder> video;
    if (const int status = openVideo(s, sound, staging, video); status != kExitOk)
        return status;
    ReportFile report;
    if (const int status = openProgressReport(s, report); status != kExitOk)
        return status;
    sound.attach(video.get());
    const bool withSound = video != nullptr && video->hasAudio();
    FrameFiles files(writePngs ? staging.folder() : std::string(), s.alpha, video.get());
    SheetFrames sheet;
    Progress progress(static_cast<int>(move.frames.size()), s.fps, stderr,
                      isatty(STDERR_FILENO) != 0, report.get());
    // The sound of a frame is written before the frame goes to the video.
    const bool ran = drawMove(runner, {&sound, &files, &sheet}, progress, error);
    const int written = writtenFrames(move);
    if (runner.stopped())
        return reportStopped(staging, writePngs && written > 0, error);
    if (!ran) {
        // The encoder has removed its own unfinished file; whatever is under
        // the video's name was there before this run and stays.
        std::cerr << "mixhost: " << staging.named(error) << "\n";
        return kExitFailed;
    }
    const std::string plugin = shownText(readIdentity(runner.plugin()).title(), kShownNameLength);
    if (const int status = finishOutputs(s, plugin, runner, move, sheet, staging);
        status != kExitOk)
        return status;
    reportRendered(said, s, written, plugin, runner, writePngs, withSound);
    return kExitOk;
}

} // namespace mixhost
