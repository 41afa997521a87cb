// mixhost render: crossfader moves as a DJ makes them, between two decks
// that play clips or show pictures, written as PNG frames, a contact sheet
// and optionally a video encoded in the process.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <memory>
#include <random>

#include "Canvas.h"
#include "Cli.h"
#include "Commands.h"
#include "ContactSheet.h"
#include "CrossfaderPath.h"
#include "DeckSource.h"
#include "FrameOutput.h"
#include "PngWriter.h"
#include "Session.h"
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
    bool reverse = false;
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
    const std::string media = "clip (MP4, MKV, WebM, MOV, GIF) or picture (PNG, JPEG, WebP, "
                              "TIFF, BMP); default: a built-in test card";
    app.add_option("--from", s.from, "deck 1's " + media)->type_name("FILE");
    app.add_option("--to", s.to, "deck 2's " + media)->type_name("FILE");
    app.add_option("--start1", s.start[0], "where deck 1's clip starts, in seconds (default 0)")
        ->type_name("S")
        ->check(numberFrom(0.0f, 1e6f));
    app.add_option("--start2", s.start[1], "where deck 2's clip starts, in seconds (default 0)")
        ->type_name("S")
        ->check(numberFrom(0.0f, 1e6f));
    app.add_option_function<std::string>(
           "--fit", [&s](const std::string& v) { (void)parseFit(v, s.fit); },
           "how a deck of another aspect ratio fills the output: cover (default; crops), "
           "contain (black bars) or stretch")
        ->type_name("MODE")
        ->check(fitValue());
    app.add_option_function<std::string>(
           "--size", [&s](const std::string& v) { (void)parseSize(v, s.width, s.height); },
           "output size in pixels (default 640x360)")
        ->type_name("WxH")
        ->check(sizeValue());
    app.add_option("--frames", s.frames,
                   "frames of each leg of the move, at i/(N-1) of the way (default 48, at "
                   "least 2)")
        ->type_name("N")
        ->check(wholeNumber(2, 100000));
    app.add_option("--rest", s.rest, "frames at rest at the start (default 3)")
        ->type_name("N")
        ->check(wholeNumber(0, 10000));
    CLI::Option* path = app.add_option_function<std::string>(
                               "--path",
                               [&s](const std::string& v) {
                                   std::string unused;
                                   (void)parsePath(v, s.path, unused);
                               },
                               "the crossfader's way through positions from 0 to 1 (default 0,1)")
                            ->type_name("P,P,...")
                            ->check(pathValue());
    CLI::Option* back =
        app.add_flag("--back", s.back, "move back to deck 1 afterwards (--path 0,1,0)");
    app.add_option_function<float>(
           "--at",
           [&s](float v) {
               s.at = v;
               s.hasAt = true;
           },
           "one frame at this position, after a rest at the nearer end")
        ->type_name("P")
        ->check(numberFrom(0.0f, 1.0f))
        ->excludes(path)
        ->excludes(back);
    app.add_flag("--reverse", s.reverse, "switch the plug-in's \"Reverse\" parameter on");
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
    app.add_option_function<int>(
           "--seed",
           [&s](int v) {
               s.seed = v;
               s.hasSeed = true;
           },
           "srand(N) after the plug-in is made (default: drawn and printed)")
        ->type_name("N")
        ->check(wholeNumber(0, 2147483647L));
    app.add_option("--out", s.out, "output folder (default preview/ in the working folder)")
        ->type_name("DIR")
        ->check(notEmpty("folder name"));
    app.add_option("--video", s.video,
                   "also encode the frames as FILE (.mp4, .mov, .mkv, .webm or .gif); the PNG "
                   "frames are then written only with --png")
        ->type_name("FILE");
    app.add_flag("--png", s.png, "write the PNG frames also with --video");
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

std::string frameName(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%04d.png", index);
    return name;
}

bool isFrameName(const std::string& name) {
    if (name.size() < 11 || name.compare(0, 6, "frame_") != 0 ||
        name.compare(name.size() - 4, 4, ".png") != 0)
        return false;
    for (size_t i = 6; i + 4 < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9')
            return false;
    return true;
}

// Frames of an earlier render would otherwise mix with this one's.
void removeOldFrames(const std::string& folder) {
    if (DIR* dir = opendir(folder.c_str())) {
        std::vector<std::string> old;
        while (const dirent* entry = readdir(dir))
            if (isFrameName(entry->d_name))
                old.push_back(folder + "/" + entry->d_name);
        closedir(dir);
        for (const std::string& file : old)
            std::remove(file.c_str());
    }
}

bool checkWritable(const std::string& folder, std::string& error) {
    if (!makeFolder(folder, error)) {
        error = "output folder: " + error;
        return false;
    }
    if (access(folder.c_str(), W_OK) != 0) {
        error = "cannot write into the output folder '" + folder + "'";
        return false;
    }
    return true;
}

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

// A frame read back bottom-up, as a top-down opaque picture for the sheet.
Image sheetPicture(const unsigned char* bottomUp, int width, int height) {
    Image picture;
    picture.width = width;
    picture.height = height;
    picture.rgba.resize(static_cast<size_t>(width) * height * 4);
    const size_t row = static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; ++y)
        std::copy(bottomUp + (height - 1 - y) * row, bottomUp + (height - y) * row,
                  picture.rgba.begin() + static_cast<std::ptrdiff_t>(y * row));
    // The output was cleared to black and drawn with blending, so the colour
    // is already the picture composited over black.
    for (size_t i = 3; i < picture.rgba.size(); i += 4)
        picture.rgba[i] = 255;
    return picture;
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
    if (s.path.empty())
        s.path = s.back ? std::vector<float>{0.0f, 1.0f, 0.0f} : std::vector<float>{0.0f, 1.0f};

    const bool writePngs = s.video.empty() || s.png;
    if (!s.video.empty() && !VideoEncoder::supported(s.video))
        return badInput("unsupported video file '" + s.video +
                        "': use .mp4, .mov, .mkv, .webm or .gif");
    if (!checkWritable(s.out, error))
        return badInput(error);
    if (char* absolute = realpath(s.out.c_str(), nullptr)) {
        s.out = absolute;
        std::free(absolute);
    }

    Session session;
    if (!session.open(s.bundle, error))
        return badInput(error);
    // The size is checked before the test cards are made at that size.
    if (!checkPictureSize(*session.gl, s.width, s.height, "the output size", error))
        return badInput(error);
    const Rect full = {0, 0, static_cast<float>(s.width), static_cast<float>(s.height)};
    const Rect rects[2] = {s.hasRect1 ? s.rect1 : full, s.hasRect2 ? s.rect2 : full};
    DeckSource sources[2];
    // The two decks open (and decode their first frames) at the same time;
    // deck 1's failure is named first.
    std::string deckErrors[2];
    std::future<bool> opened[2];
    for (int deck = 0; deck < 2; ++deck) {
        // Each deck's frames are fitted to its rectangle, within the limits.
        const int w = std::max(1, std::min(maxPictureSide(*session.gl),
                                           static_cast<int>(std::lround(rects[deck].width))));
        const int h = std::max(1, std::min(maxPictureSide(*session.gl),
                                           static_cast<int>(std::lround(rects[deck].height))));
        opened[deck] = std::async(std::launch::async, [&, deck, w, h] {
            return openDeckSource(sources[deck], deck == 0 ? s.from : s.to, deck + 1, w, h, s.fit,
                                  deckErrors[deck]);
        });
    }
    const bool decksOpen[2] = {opened[0].get(), opened[1].get()};
    for (int deck = 0; deck < 2; ++deck)
        if (!decksOpen[deck])
            return badInput(deckErrors[deck]);
    if (!session.start(s.width, s.height, error))
        return badInput(error);
    Host& host = *session.host;
    IMixPluginVideoTransition8& plugin = *session.plugin;
    // The plug-in's tracker seeded the generator from the clock when the
    // object was made; seeding it afterwards makes the preview repeatable.
    if (!s.hasSeed)
        s.seed = drawSeed();
    std::srand(static_cast<unsigned>(s.seed));
    std::cout << "seed " << s.seed << ": repeat with --seed " << s.seed << std::endl;
    if (s.reverse) {
        RegisteredParameter* reverse = findParameter(host, "Reverse");
        if (reverse == nullptr || reverse->value == nullptr)
            return badInput("--reverse: the plug-in registered no \"Reverse\" parameter");
        *reverse->value = 1;
    }

    host.blend = true;
    for (int deck = 1; deck <= 2; ++deck) {
        host.deck(deck).show(sources[deck - 1]);
        host.deck(deck).setRect(rects[deck - 1]);
        host.deck(deck).setLevel(deck == 1 ? s.level1 : s.level2);
    }

    // The video file is made before the first frame is drawn, so that a
    // missing folder is reported at once.
    std::unique_ptr<VideoEncoder> video;
    if (!s.video.empty()) {
        video = std::make_unique<VideoEncoder>();
        VideoSettings settings;
        settings.fps = s.fps;
        settings.gifWidth = s.gifWidth > 0 ? s.gifWidth : std::min(s.width, 640);
        if (!video->open(s.video, s.width, s.height, settings, error))
            return badInput(error);
    }

    const HRESULT init = plugin.OnDeviceInit();
    if (init != S_OK)
        std::cerr << "mixhost: warning: OnDeviceInit returned " << init << "\n";

    const std::vector<PathFrame> frames =
        s.hasAt ? atSchedule(s.at, s.rest) : pathSchedule(s.path, s.frames, s.rest);
    const std::vector<int> sheetIndices = sheetFrames(frames, 8);
    int thumbWidth = 0;
    int thumbHeight = 0;
    thumbnailSize(s.width, s.height, 320, thumbWidth, thumbHeight);

    if (writePngs)
        removeOldFrames(s.out);
    int written = 0;
    for (const PathFrame& frame : frames)
        written += frame.written ? 1 : 0;
    FrameOutput output(s.width, s.height, s.alpha, video.get());
    Progress progress(static_cast<int>(frames.size()));
    std::vector<ContactSheetCell> cells;
    std::string decodeErrors[2];
    std::future<bool> decoding[2];
    auto decodeAt = [&](int deck, size_t frame) {
        return std::async(std::launch::async, [&sources, &decodeErrors, &s, deck, frame] {
            return sources[deck].seek(s.start[deck] + static_cast<double>(frame) / s.fps,
                                      decodeErrors[deck]);
        });
    };
    int failedFrames = 0;
    int outputIndex = 0;
    bool failed = false;
    for (size_t i = 0; i < frames.size() && !failed; ++i) {
        // Output frame k shows each deck at its start + k / fps. The decks
        // decode frame k + 1 while frame k draws.
        for (int deck = 0; deck < 2 && !failed; ++deck) {
            if (!decoding[deck].valid())
                decoding[deck] = decodeAt(deck, i);
            if (!decoding[deck].get()) {
                error = "deck " + std::to_string(deck + 1) + ": " + decodeErrors[deck];
                failed = true;
            }
            host.deck(deck + 1).show(sources[deck]);
        }
        for (int deck = 0; deck < 2 && !failed && i + 1 < frames.size(); ++deck)
            decoding[deck] = decodeAt(deck, i + 1);
        if (failed)
            break;
        if (host.drawFrame(&plugin, frames[i].position) != S_OK)
            ++failedFrames;
        if (frames[i].written) {
            unsigned char* pixels = output.acquire();
            host.output().bind();
            glPixelStorei(GL_PACK_ALIGNMENT, 4);
            glReadPixels(0, 0, s.width, s.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
            for (int picked : sheetIndices) {
                if (picked != static_cast<int>(i))
                    continue;
                char caption[48];
                std::snprintf(caption, sizeof caption, "#%d  crossfader %.3f", outputIndex,
                              frames[i].position);
                cells.push_back(
                    {resize(sheetPicture(pixels, s.width, s.height), thumbWidth, thumbHeight),
                     caption});
            }
            output.submit(pixels, writePngs ? s.out + "/" + frameName(outputIndex) : "");
            ++outputIndex;
            failed = !output.ok(error);
        }
        progress.show(static_cast<int>(i) + 1);
    }
    if (!output.finish(error))
        failed = true;
    (void)plugin.OnDeviceClose();
    if (failedFrames > 0)
        std::cerr << "mixhost: warning: OnDraw did not return 0 for " << failedFrames
                  << " frame(s)\n";
    if (video != nullptr) {
        std::string videoError;
        if (!video->finish(videoError) && !failed) {
            error = videoError;
            failed = true;
        }
    }
    if (failed) {
        std::cerr << "mixhost: " << error << "\n";
        return kExitFailed;
    }

    const std::string title = readIdentity(plugin).title() + "   " + std::to_string(s.width) + "x" +
                              std::to_string(s.height) + "   Reverse " +
                              (s.reverse ? "on" : "off") + "   seed " + std::to_string(s.seed);
    const std::string sheetPath = s.out + "/contact_sheet.png";
    if (!writeOpaquePng(sheetPath, makeContactSheet(cells, title), error)) {
        std::cerr << "mixhost: " << error << "\n";
        return kExitFailed;
    }

    std::cout << "Rendered " << written << " frames of " << s.width << "x" << s.height << " with "
              << readIdentity(plugin).title() << " on " << session.gl->renderer() << "\n";
    if (writePngs)
        std::cout << "Frames: " << s.out << "/" << frameName(0) << " .. " << frameName(written - 1)
                  << "\n";
    if (video != nullptr)
        std::cout << "Video: " << s.video << "\n";
    std::cout << "Contact sheet: " << sheetPath << "\n";
    return kExitOk;
}

} // namespace mixhost
