// mixhost render: crossfader moves as a DJ makes them, between two decks
// that play clips or show pictures, written as PNG frames, a contact sheet
// and optionally a video encoded in the process.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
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
#include "mixhost/MoveOptions.h"
#include "base/OutputFile.h"
#include "encode/PictureFiles.h"
#include "core/PluginStart.h"
#include "base/ProcessEnd.h"
#include "move/SoundTrack.h"
#include "base/Text.h"
#include "encode/VideoEncoder.h"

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
};

void defineRender(CLI::App& app, RenderSettings& s) {
    initCommand(app);
    addBundleArgument(app, s.bundle);
    addMoveOptions(app, s);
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
    std::string error;

    const bool writePngs = s.video.empty() || s.png;
    if (!s.video.empty() && !VideoEncoder::supported(s.video))
        return badInput("unsupported video file '" + s.video +
                        "': use .mp4, .mov, .mkv, .webm or .gif");
    // Sizes beyond what the machine holds are refused before any work.
    if (const int status = checkMoveLimits(s); status != kContinue)
        return status;
    if (!prepareOutputFolder(s.out, error))
        return badInput(error);
    if (char* absolute = realpath(s.out.c_str(), nullptr)) {
        s.out = absolute;
        std::free(absolute);
    }
    // No output may be one of the inputs.
    if (const int status = checkInputsKept(s); status != kExitOk)
        return status;
    // One run at a time writes into a folder.
    FolderLock lock;
    if (!lock.lock(s.out, error))
        return badInput(error);
    acceptStopRequests(true);

    if (!s.hasSeed)
        s.seed = drawSeed();
    s.hasSeed = true;
    Move move = makeMove(s, s.bundle);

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
        const std::string padding = videoPadding(s);
        if (!padding.empty())
            std::cerr << "mixhost: note: " << padding << "\n";
    }
    // The sheet goes into the folder in any case: frames of an earlier
    // render there would be taken for this one's.
    if (!writePngs)
        removeStaleFrames(s.out, move);

    sound.attach(video.get());
    const bool withSound = video != nullptr && video->hasAudio();
    FrameFiles files(writePngs ? s.out : std::string(), s.alpha, video.get());
    SheetFrames sheet;
    Progress progress(static_cast<int>(move.frames.size()));
    // The sound of a frame is written before the frame goes to the video.
    const bool ran = runner.run({&sound, &files, &sheet}, error, [&progress](size_t done, size_t) {
        progress.show(static_cast<int>(done));
    });
    int written = 0;
    for (size_t i = 0; i < move.frames.size(); ++i)
        written += move.frames[i].written ? 1 : 0;
    if (runner.stopped()) {
        // What was written is whole: the frames so far, and the video
        // finished with them.
        std::cerr << "\nmixhost: " << error << " (" << signalName(stopSignal()) << ")";
        if (video != nullptr)
            std::cerr << "; the video " << s.video << " holds the frames drawn";
        std::cerr << "; no contact sheet\n";
        return stopStatus();
    }
    if (!ran) {
        // A video of a failed run is not left under its name as if it were
        // the render; a device is never removed.
        struct stat info {};
        if (video != nullptr && stat(s.video.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            (void)std::remove(s.video.c_str());
        std::cerr << "mixhost: " << error << "\n";
        return kExitFailed;
    }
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
