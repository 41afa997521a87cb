// mixhost compare: two renders frame by frame, for a plug-in author's
// golden-render test. PSNR and SSIM per frame and their worst, a contact
// sheet of the pairs with a heat map of their difference under each, and
// exit status 1 when the worst frame is beyond the tolerance.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "AtomicFile.h"
#include "Canvas.h"
#include "Cli.h"
#include "Commands.h"
#include "ContactSheet.h"
#include "ImageMetrics.h"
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

// A folder for a bundle's render that goes when the comparison is done.
class Scratch {
public:
    Scratch() {
        char pattern[] = "/tmp/mixhost_compare_XXXXXX";
        if (mkdtemp(pattern) != nullptr)
            path_ = pattern;
    }
    ~Scratch() {
        std::error_code error;
        if (!path_.empty())
            fs::remove_all(path_, error);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Sends standard output to /dev/null while it lives. What render prints
// about its output names the scratch folder, which is gone by the time the
// comparison ends; its messages on standard error still show.
class QuietStandardOutput {
public:
    QuietStandardOutput() {
        std::cout.flush();
        std::fflush(stdout);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        saved_ = null >= 0 ? dup(STDOUT_FILENO) : -1;
        if (saved_ >= 0)
            (void)dup2(null, STDOUT_FILENO);
        if (null >= 0)
            close(null);
    }
    ~QuietStandardOutput() {
        std::cout.flush();
        std::fflush(stdout);
        if (saved_ >= 0) {
            (void)dup2(saved_, STDOUT_FILENO);
            close(saved_);
        }
    }
    QuietStandardOutput(const QuietStandardOutput&) = delete;
    QuietStandardOutput& operator=(const QuietStandardOutput&) = delete;

private:
    int saved_ = -1;
};

// The frames of one side: the folder's, or the bundle rendered into `scratch`.
int sideFrames(const std::string& side, const CompareSettings& s, const Scratch& scratch,
               const std::string& name, std::vector<std::string>& frames) {
    std::string folder = side;
    const bool bundle = isBundle(side);
    if (bundle) {
        if (scratch.path().empty())
            return badInput("cannot make a temporary folder for the render");
        folder = scratch.path() + "/" + name;
        QuietStandardOutput quiet;
        const int status = runRender({side, "--size", s.size, "--frames", std::to_string(s.frames),
                                      "--seed", std::to_string(s.seed), "--out", folder});
        if (status != kExitOk)
            return status;
    }
    std::string error;
    if (!framesOf(folder, frames, error))
        return badInput(error);
    if (bundle)
        std::printf("%s: rendered %s with --size %s --frames %d --seed %d (%zu frames)\n",
                    name == "a" ? "A" : "B", side.c_str(), s.size.c_str(), s.frames, s.seed,
                    frames.size());
    return kExitOk;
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
    const std::string sheetFolder = fs::path(s.out).parent_path().string();
    if (!makeFolder(sheetFolder.empty() ? "." : sheetFolder, error) || !canWriteFile(s.out, error))
        return badInput(error);
    Scratch scratch;
    std::vector<std::string> framesA;
    std::vector<std::string> framesB;
    if (const int status = sideFrames(s.a, s, scratch, "a", framesA); status != kExitOk)
        return status;
    if (const int status = sideFrames(s.b, s, scratch, "b", framesB); status != kExitOk)
        return status;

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
        if (!loadImage(framesA[i], a, error) || !loadImage(framesB[i], b, error))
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
