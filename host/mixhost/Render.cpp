// mixhost render: one crossfader move as a DJ makes it, written as PNG
// frames, a contact sheet and optionally a video.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "Canvas.h"
#include "Cli.h"
#include "Commands.h"
#include "ContactSheet.h"
#include "Session.h"
#include "TestCards.h"
#include "Video.h"

namespace mixhost {

namespace {

struct RenderSettings {
    std::string bundle;
    std::string from;
    std::string to;
    std::string out = MIXHOST_PREVIEW_DIR;
    std::string video;
    int width = 640;
    int height = 360;
    int frames = 48;
    int rest = 3;
    int fps = 30;
    bool back = false;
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
    app.add_option("--from", s.from,
                   "deck 1's picture (PNG or JPEG); default: a built-in test card")
        ->type_name("FILE");
    app.add_option("--to", s.to, "deck 2's picture (PNG or JPEG); default: a built-in test card")
        ->type_name("FILE");
    app.add_option_function<std::string>(
           "--size", [&s](const std::string& v) { (void)parseSize(v, s.width, s.height); },
           "output size in pixels (default 640x360)")
        ->type_name("WxH")
        ->check(sizeValue());
    app.add_option("--frames", s.frames,
                   "frames of the move, at positions i/(N-1) (default 48, at least 2)")
        ->type_name("N")
        ->check(wholeNumber(2, 100000));
    app.add_option("--rest", s.rest,
                   "frames at rest before the move (and before --back; default 3)")
        ->type_name("N")
        ->check(wholeNumber(0, 10000));
    app.add_flag("--back", s.back, "move back to deck 1 afterwards");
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
           "srand(N) after the plug-in is made, for a repeatable preview")
        ->type_name("N")
        ->check(wholeNumber(0, 2147483647L));
    app.add_option("--out", s.out,
                   std::string("output folder (default ") + MIXHOST_PREVIEW_DIR + ")")
        ->type_name("DIR")
        ->check(notEmpty("folder name"));
    app.add_option("--video", s.video, "also encode the frames as FILE (.mp4 or .gif) with ffmpeg")
        ->type_name("FILE");
    app.add_option("--fps", s.fps, "frames per second of the video (default 30)")
        ->type_name("N")
        ->check(wholeNumber(1, 240));
}

const char* const kRenderSummary =
    "Renders a crossfader move from deck 1 to deck 2 as PNG frames and a contact sheet.";

struct ScheduledFrame {
    float position;
    bool atStartRest; // the frames before the move, left out of the contact sheet
};

// Rest at 0, the move to 1, and with `back` a rest at 1 and the move back.
std::vector<ScheduledFrame> schedule(const RenderSettings& s) {
    std::vector<ScheduledFrame> frames;
    for (int i = 0; i < s.rest; ++i)
        frames.push_back({0.0f, true});
    for (int i = 0; i < s.frames; ++i)
        frames.push_back({static_cast<float>(static_cast<double>(i) / (s.frames - 1)), false});
    if (s.back) {
        for (int i = 0; i < s.rest; ++i)
            frames.push_back({1.0f, false});
        for (int i = 1; i < s.frames; ++i)
            frames.push_back(
                {static_cast<float>(1.0 - static_cast<double>(i) / (s.frames - 1)), false});
    }
    return frames;
}

std::string frameName(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%04d.png", index);
    return name;
}

// Frames of an earlier render would otherwise mix with this one's.
void removeOldFrames(const std::string& folder) {
    if (DIR* dir = opendir(folder.c_str())) {
        std::vector<std::string> old;
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() == 14 && name.compare(0, 6, "frame_") == 0 &&
                name.compare(10, 4, ".png") == 0)
                old.push_back(folder + "/" + name);
        }
        closedir(dir);
        for (const std::string& path : old)
            std::remove(path.c_str());
    }
}

bool checkWritable(const std::string& folder, std::string& error) {
    if (!makeFolder(folder, error)) {
        error = "output folder: " + error;
        return false;
    }
    const std::string probe = folder + "/.mixhost_probe";
    FILE* file = std::fopen(probe.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot write into the output folder '" + folder + "'";
        return false;
    }
    std::fclose(file);
    std::remove(probe.c_str());
    return true;
}

bool loadDeckPicture(const std::string& path, int deck, const RenderSettings& s, Image& picture,
                     std::string& error) {
    if (path.empty()) {
        picture = makeTestCard(deck, s.width, s.height);
        return true;
    }
    if (!loadImage(path, picture, error)) {
        error = "deck " + std::to_string(deck) + ": " + error;
        return false;
    }
    return true;
}

void makeOpaque(Image& frame) {
    // The output was cleared to black and drawn with blending, so the colour
    // is already the picture composited over black.
    for (size_t i = 3; i < frame.rgba.size(); i += 4)
        frame.rgba[i] = 255;
}

void showProgress(int done, int total) {
    const bool terminal = isatty(STDERR_FILENO) != 0;
    if (terminal) {
        std::fprintf(stderr, "\rrendering frame %d/%d", done, total);
        if (done == total)
            std::fprintf(stderr, "\n");
    } else if (total >= 20 && (done * 4 / total != (done - 1) * 4 / total || done == total)) {
        std::fprintf(stderr, "rendering frame %d/%d\n", done, total);
    }
}

std::string pluginTitle(IMixPluginVideoTransition8& plugin) {
    return readIdentity(plugin).title();
}

} // namespace

void printRenderHelp(std::ostream& out) {
    RenderSettings unused;
    CLI::App app(kRenderSummary, "render");
    defineRender(app, unused);
    printCommandHelp(out, app);
}

int runRender(const std::vector<std::string>& args) {
    RenderSettings s;
    CLI::App app(kRenderSummary, "render");
    defineRender(app, s);
    if (const int status = readCommandLine(app, args); status != kContinue)
        return status;
    const std::string& bundle = s.bundle;
    std::string error;

    std::string ffmpeg;
    if (!s.video.empty()) {
        if (!VideoWriter::supported(s.video))
            return badInput("unsupported video file '" + s.video + "': use .mp4 or .gif");
        ffmpeg = findOnPath("ffmpeg");
        if (ffmpeg.empty())
            return badInput("--video needs ffmpeg, which is not installed: install it with "
                            "'apt-get install ffmpeg' (the PNG frames need nothing more)");
    }
    if (!checkWritable(s.out, error))
        return badInput(error);
    if (char* absolute = realpath(s.out.c_str(), nullptr)) {
        s.out = absolute;
        std::free(absolute);
    }

    Session session;
    if (!session.open(bundle, error))
        return badInput(error);
    // The size is checked before the test cards are made at that size.
    if (!checkPictureSize(*session.gl, s.width, s.height, "the output size", error))
        return badInput(error);
    Image pictures[2];
    if (!loadDeckPicture(s.from, 1, s, pictures[0], error) ||
        !loadDeckPicture(s.to, 2, s, pictures[1], error))
        return badInput(error);
    if (!checkPictureSize(*session.gl, pictures[0].width, pictures[0].height, "deck 1's picture",
                          error) ||
        !checkPictureSize(*session.gl, pictures[1].width, pictures[1].height, "deck 2's picture",
                          error) ||
        !session.start(s.width, s.height, error))
        return badInput(error);
    Host& host = *session.host;
    IMixPluginVideoTransition8& plugin = *session.plugin;
    // The plug-in's tracker seeded the generator from the clock when the
    // object was made; seeding it afterwards makes the preview repeatable.
    if (s.hasSeed)
        std::srand(static_cast<unsigned>(s.seed));
    if (s.reverse) {
        RegisteredParameter* reverse = findParameter(host, "Reverse");
        if (reverse == nullptr || reverse->value == nullptr)
            return badInput("--reverse: the plug-in registered no \"Reverse\" parameter");
        *reverse->value = 1;
    }

    host.blend = true;
    const Rect full = {0, 0, static_cast<float>(s.width), static_cast<float>(s.height)};
    for (int deck = 1; deck <= 2; ++deck) {
        host.deck(deck).setPicture(pictures[deck - 1]);
        host.deck(deck).setRect(deck == 1 ? (s.hasRect1 ? s.rect1 : full)
                                          : (s.hasRect2 ? s.rect2 : full));
        host.deck(deck).setLevel(deck == 1 ? s.level1 : s.level2);
    }

    VideoWriter video;
    if (!ffmpeg.empty() && !video.open(ffmpeg, s.video, s.width, s.height, s.fps, error))
        return badInput(error);

    const HRESULT init = plugin.OnDeviceInit();
    if (init != S_OK)
        std::cerr << "mixhost: warning: OnDeviceInit returned " << init << "\n";

    const std::vector<ScheduledFrame> frames = schedule(s);
    std::vector<int> sheetIndices;
    const int firstOnSheet = s.rest;
    for (int index : pickFrames(static_cast<int>(frames.size()) - firstOnSheet, 8))
        sheetIndices.push_back(index + firstOnSheet);
    int thumbWidth = 0;
    int thumbHeight = 0;
    thumbnailSize(s.width, s.height, 320, thumbWidth, thumbHeight);

    removeOldFrames(s.out);
    std::vector<ContactSheetCell> cells;
    int failedFrames = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const int index = static_cast<int>(i);
        if (host.drawFrame(&plugin, frames[i].position) != S_OK)
            ++failedFrames;
        Image frame = host.readFrame();
        makeOpaque(frame);
        const std::string path = s.out + "/" + frameName(index);
        if (!writeOpaquePng(path, frame, error))
            return badInput(error);
        // A failed video is reported at the end; the PNG frames go on.
        if (!ffmpeg.empty())
            (void)video.write(frame);
        for (int picked : sheetIndices) {
            if (picked != index)
                continue;
            char caption[48];
            std::snprintf(caption, sizeof caption, "#%d  crossfader %.3f", index,
                          frames[i].position);
            cells.push_back({resize(frame, thumbWidth, thumbHeight), caption});
        }
        showProgress(index + 1, static_cast<int>(frames.size()));
    }
    (void)plugin.OnDeviceClose();
    if (failedFrames > 0)
        std::cerr << "mixhost: warning: OnDraw did not return 0 for " << failedFrames
                  << " frame(s)\n";

    std::string title = pluginTitle(plugin) + "   " + std::to_string(s.width) + "x" +
                        std::to_string(s.height) + "   Reverse " + (s.reverse ? "on" : "off");
    title += s.hasSeed ? "   seed " + std::to_string(s.seed) : "   seed from the clock";
    const std::string sheetPath = s.out + "/contact_sheet.png";
    if (!writeOpaquePng(sheetPath, makeContactSheet(cells, title), error))
        return badInput(error);
    if (!ffmpeg.empty() && !video.finish(error)) {
        std::cerr << "mixhost: " << error << "\n";
        return kExitFailed;
    }

    std::cout << "Rendered " << frames.size() << " frames of " << s.width << "x" << s.height
              << " with " << pluginTitle(plugin) << " on " << session.gl->renderer() << "\n";
    std::cout << "Frames: " << s.out << "/frame_0000.png .. "
              << frameName(static_cast<int>(frames.size()) - 1) << "\n";
    if (!ffmpeg.empty())
        std::cout << "Video: " << s.video << "\n";
    std::cout << "Contact sheet: " << sheetPath << "\n";
    return kExitOk;
}

} // namespace mixhost
