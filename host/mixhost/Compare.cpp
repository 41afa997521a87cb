// mixhost compare: two renders frame by frame, for a plug-in author's
// golden-render test. PSNR and SSIM per frame and their worst, a contact
// sheet of the pairs with a heat map of their difference under each, and
// exit status 1 when the worst frame is beyond the tolerance.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <filesystem>
#include <iostream>

#include "Canvas.h"
#include "Cli.h"
#include "Commands.h"
#include "ContactSheet.h"
#include "CrossfaderPath.h"
#include "FrameSinks.h"
#include "ImageMetrics.h"
#include "Move.h"
#include "OutputFile.h"
#include "PictureFiles.h"
#include "Text.h"

namespace mixhost {

namespace {

namespace fs = std::filesystem;

struct CompareSettings {
    std::string a;
    std::string b;
    std::string out = "preview/compare.png";
    double tolerance = 40.0;
    // For two bundles: the render both are made with.
    std::string size = "160x90";
    int frames = 12;
    int seed = 7;
    ParameterOptions parameters;
};

const char* const kCompareSummary =
    "Compares two renders frame by frame (two folders of PNG frames, or two bundles rendered "
    "with the same settings): PSNR and SSIM per frame and a contact sheet with a difference "
    "heat map under each pair; exits 1 when the worst frame's PSNR is below the tolerance.";

void defineCompare(CLI::App& app, CompareSettings& s) {
    initCommand(app);
    app.add_option("A", s.a, "a folder of frames (frame_0000.png, ...) or a bundle")->required();
    app.add_option("B", s.b, "the same for the render to compare with")->required();
    app.add_option("--tolerance", s.tolerance,
                   "the lowest PSNR in dB a frame may have (default 40; equal frames: infinite)")
        ->type_name("DB")
        ->check(numberFrom(0.0f, 1000.0f));
    app.add_option("--out", s.out,
                   "the contact sheet (default preview/compare.png in the working folder)")
        ->type_name("FILE")
        ->check(notEmpty("file name"));
    app.add_option("--size", s.size, "for two bundles: the render's size (default 160x90)")
        ->type_name("WxH")
        ->check(sizeValue());
    app.add_option("--frames", s.frames, "for two bundles: frames of the move (default 12)")
        ->type_name("N")
        ->check(wholeNumber(2, 100000));
    app.add_option("--seed", s.seed, "for two bundles: the render's seed (default 7)")
        ->type_name("N")
        ->check(wholeNumber(0, 2147483647L));
    addParameterOptions(app, s.parameters);
}

bool isBundle(const std::string& path) {
    std::error_code error;
    return endsWith(path, ".bundle") || endsWith(path, ".bundle/") ||
           fs::is_directory(fs::path(path) / "Contents", error);
}

// The PNG files of a folder, by name.
bool framesOf(const std::string& folder, std::vector<std::string>& frames, std::string& error) {
    std::error_code code;
    if (!fs::is_directory(folder, code)) {
        error = "'" + folder + "' is not a folder of frames";
        return false;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, code))
        if (entry.is_regular_file() && entry.path().extension() == ".png" &&
            entry.path().filename() != "contact_sheet.png")
            frames.push_back(entry.path().string());
    std::sort(frames.begin(), frames.end());
    if (frames.empty()) {
        error = "'" + folder + "' holds no PNG frames";
        return false;
    }
    return true;
}

// The frames of one side: the folder's PNG files, or the bundle's render
// of a move between the test cards, kept in memory.
struct Side {
    std::vector<std::string> names;
    std::vector<Image> frames; // a bundle's frames; a folder's are read one by one
};

int sideFrames(const std::string& path, const CompareSettings& s, const std::string& name,
               Side& side) {
    std::string error;
    if (!isBundle(path)) {
        if (!framesOf(path, side.names, error))
            return badInput(error);
        return kExitOk;
    }
    Move move;
    move.bundle = path;
    (void)parseSize(s.size, move.width, move.height);
    move.parameters = s.parameters.list();
    move.hasSeed = true;
    move.seed = s.seed;
    move.frames = pathSchedule({0.0f, 1.0f}, s.frames, 3);
    MoveRunner runner;
    if (!runner.open(move, error))
        return badInput(error);
    FramesInMemory frames;
    if (!runner.run({&frames}, error)) {
        std::cerr << "mixhost: " << name << ": " << error << "\n";
        return kExitFailed;
    }
    side.frames = std::move(frames.frames);
    for (size_t i = 0; i < side.frames.size(); ++i)
        side.names.push_back(frameFileName(static_cast<int>(i)));
    std::printf("%s: rendered %s with --size %s --frames %d --seed %d (%zu frames)\n", name.c_str(),
                path.c_str(), s.size.c_str(), s.frames, s.seed, side.frames.size());
    return kExitOk;
}

bool loadFrame(const Side& side, size_t i, Image& image, std::string& error) {
    if (!side.frames.empty()) {
        image = side.frames[i];
        return true;
    }
    return loadImage(side.names[i], image, error);
}

struct FrameScore {
    double psnr = 0.0;
    double ssim = 0.0;
    bool sameSize = true;
};

std::string decibels(double value) {
    if (std::isinf(value))
        return "inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// A and B side by side, their difference under them, centred.
Image pairCell(const Image& a, const Image& b, int width, int height) {
    const int gap = 4;
    const Rgba background = {24, 24, 24, 255};
    Image cell = solidImage(2 * width + gap, 2 * height + gap, background);
    const Image left = resize(a, width, height);
    const Image right = resize(b, width, height);
    blit(cell, left, 0, 0);
    blit(cell, right, width + gap, 0);
    blit(cell, differenceHeatMap(left, right), (width + gap) / 2, height + gap);
    return cell;
}

const CommandLine<CompareSettings> kCompareCommand = {"compare", kCompareSummary, defineCompare};

} // namespace

void printCompareHelp(std::ostream& out) {
    kCompareCommand.printHelp(out);
}

int runCompare(const std::vector<std::string>& args) {
    CompareSettings s;
    if (const int status = kCompareCommand.read(args, s); status != kContinue)
        return status;
    // The sheet's place is checked before anything is rendered.
    std::string error;
    if (!prepareOutputFile(s.out, error))
        return badInput(error);
    Side sideA;
    Side sideB;
    if (const int status = sideFrames(s.a, s, "A", sideA); status != kExitOk)
        return status;
    if (const int status = sideFrames(s.b, s, "B", sideB); status != kExitOk)
        return status;
    const std::vector<std::string>& framesA = sideA.names;
    const std::vector<std::string>& framesB = sideB.names;

    const size_t count = std::min(framesA.size(), framesB.size());
    std::vector<FrameScore> scores;
    std::vector<Image> picturesA;
    std::vector<Image> picturesB;
    size_t worst = 0;
    bool failed = framesA.size() != framesB.size();
    std::printf("%-6s %-24s %10s %8s\n", "FRAME", "FILE", "PSNR (dB)", "SSIM");
    for (size_t i = 0; i < count; ++i) {
        Image a;
        Image b;
        if (!loadFrame(sideA, i, a, error) || !loadFrame(sideB, i, b, error))
            return badInput(error);
        FrameScore score;
        score.sameSize = a.width == b.width && a.height == b.height;
        if (score.sameSize) {
            score.psnr = psnr(a, b);
            score.ssim = ssim(a, b);
        }
        const std::string name = fs::path(framesA[i]).filename().string();
        if (score.sameSize)
            std::printf("%-6zu %-24s %10s %8.4f\n", i, name.c_str(), decibels(score.psnr).c_str(),
                        score.ssim);
        else
            std::printf("%-6zu %-24s %dx%d against %dx%d\n", i, name.c_str(), a.width, a.height,
                        b.width, b.height);
        if (!score.sameSize || score.psnr < s.tolerance)
            failed = true;
        scores.push_back(score);
        picturesA.push_back(std::move(a));
        picturesB.push_back(std::move(b));
    }
    if (framesA.size() != framesB.size())
        std::printf("A has %zu frames and B %zu: only the first %zu were compared\n",
                    framesA.size(), framesB.size(), count);

    // The worst frame: one of another size, else the lowest PSNR.
    double worstSsim = 1.0;
    for (size_t i = 0; i < scores.size(); ++i) {
        const FrameScore& score = scores[i];
        worstSsim = std::min(worstSsim, score.sameSize ? score.ssim : 0.0);
        if (!scores[worst].sameSize)
            continue;
        if (!score.sameSize || score.psnr < scores[worst].psnr)
            worst = i;
    }
    const FrameScore& low = scores[worst];
    std::printf("Worst: frame %zu, PSNR %s dB, SSIM %.4f (lowest SSIM %.4f); tolerance %s dB\n",
                worst, low.sameSize ? decibels(low.psnr).c_str() : "(sizes differ)", low.ssim,
                worstSsim, decibels(s.tolerance).c_str());

    // The sheet: frames spread over the render, the worst among them.
    std::vector<int> shown = pickFrames(static_cast<int>(count), 8);
    if (std::find(shown.begin(), shown.end(), static_cast<int>(worst)) == shown.end()) {
        shown.push_back(static_cast<int>(worst));
        std::sort(shown.begin(), shown.end());
    }
    int thumbWidth = 0;
    int thumbHeight = 0;
    thumbnailSize(picturesA[0].width, picturesA[0].height, 160, thumbWidth, thumbHeight);
    std::vector<ContactSheetCell> cells;
    for (int index : shown) {
        const size_t i = static_cast<size_t>(index);
        char caption[64];
        std::snprintf(caption, sizeof caption, "#%d  %s dB  SSIM %.3f", index,
                      scores[i].sameSize ? decibels(scores[i].psnr).c_str() : "-", scores[i].ssim);
        cells.push_back({pairCell(picturesA[i], picturesB[i], thumbWidth, thumbHeight), caption});
    }
    const std::string title =
        "A: " + s.a + "   B: " + s.b + "   (each pair: A | B, difference below)";
    if (!writeOpaquePng(s.out, makeContactSheet(cells, title), error))
        return badInput(error);
    std::printf("Contact sheet: %s\n", s.out.c_str());
    if (failed)
        std::printf("The renders differ beyond the tolerance.\n");
    return failed ? kExitFailed : kExitOk;
}

} // namespace mixhost
