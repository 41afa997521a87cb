// mixhost compare: two renders frame by frame, for a plug-in author's
// golden-render test. PSNR and SSIM per frame and their worst, a contact
// sheet of the pairs with a heat map of their difference under each, and
// exit status 1 when the worst frame is beyond the tolerance.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <iostream>

#include "base/OutputFile.h"
#include "base/ProcessEnd.h"
#include "base/Report.h"
#include "base/Text.h"
#include "encode/PictureFiles.h"
#include "mixhost/Cli.h"
#include "mixhost/Commands.h"
#include "mixhost/MoveOptions.h"
#include "move/CrossfaderPath.h"
#include "move/FrameSinks.h"
#include "move/Move.h"
#include "picture/Canvas.h"
#include "picture/ContactSheet.h"
#include "picture/ImageMetrics.h"

namespace mixhost {

namespace {

namespace fs = std::filesystem;

struct CompareSettings : MoveOptions {
    std::string a;
    std::string b;
    std::string out = "preview/compare.png";
    std::string json;
    std::string junit;
    double tolerance = 40.0;
    // Parameters of one side only: plug-ins that register different ones.
    std::vector<std::string> paramsA;
    std::vector<std::string> paramsB;

    // Two bundles are rendered small and short, from the same seed.
    CompareSettings() {
        // These are fields of the base, so their defaults are changed in the constructor body.
        // That happens before the parse, and an option on the command line still replaces them.
        width = 160;
        height = 90;
        frames = 12;
        hasSeed = true;
        seed = 7;
    }
};

const char* const kCompareSummary =
    "Compares two renders frame by frame (two folders of PNG frames, or two bundles rendered "
    "with the same move options as render takes): PSNR and SSIM per frame and a contact sheet "
    "with a difference heat map under each pair; exits 1 when the frame counts differ or the "
    "worst frame's PSNR is below the tolerance.";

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
    app.add_option("--json", s.json, "also write the comparison as JSON (- for standard output)")
        ->type_name("FILE")
        ->check(notEmpty("report name"));
    app.add_option("--junit", s.junit,
                   "also write the comparison as JUnit XML, for CI (- for standard output)")
        ->type_name("FILE")
        ->check(notEmpty("report name"));
    // For two bundles: the move both are rendered with, as render takes it.
    addMoveOptions(app, s);
    const auto sideParameter = [&app](const char* name, std::vector<std::string>& settings,
                                      const char* side) {
        app.add_option(name, settings,
                       std::string("set a parameter of ") + side +
                           "'s plug-in only, as --param does for both (repeatable)")
            ->type_name("NAME=VALUE")
            ->check(parameterSettingValue());
    };
    sideParameter("--param-a", s.paramsA, "A");
    sideParameter("--param-b", s.paramsB, "B");
}

// The name decides first, so a path ending in .bundle that does not exist still counts as a bundle
// and is not reported as a missing folder of frames. Any other folder is a bundle when it has a
// Contents folder. The error code keeps the test from throwing.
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
    // Only frame files are frames: a contact sheet or another picture beside
    // them is not.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, code))
        if (entry.is_regular_file() && isFrameFileName(entry.path().filename().string()))
            frames.push_back(entry.path().string());
    // A directory is listed in no particular order, and frames are paired by their place in this
    // list, not by the number in their name. If A lacks frame_0003.png, its frame_0004.png meets
    // frame_0003.png of B. Sorting is by text, so the digits need equal padding: frame_10.png
    // comes before frame_9.png.
    std::sort(frames.begin(), frames.end());
    if (frames.empty()) {
        error = "'" + folder + "' holds no frames (frame_<digits>.png)";
        return false;
    }
    return true;
}

// The frames of one side: the folder's PNG files, or the bundle's render
// of a move between the test cards, kept in memory.
struct Side {
    // One name for each frame, for a bundle as well. For a folder these are paths that loadFrame
    // opens; for a bundle they are made up and serve only the table and the reports.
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
    if (const int status = checkMoveLimits(s); status != kContinue)
        return status;
    Move move = makeMove(s, path);
    // The side's own parameters come after the shared ones, so they win.
    for (const std::string& text : name == "A" ? s.paramsA : s.paramsB) {
        ParameterSetting setting;
        if (parseParameterSetting(text, setting, error)) {
            setting.option = "--param-" + std::string(name == "A" ? "a " : "b ") + text;
            move.parameters.push_back(setting);
        }
    }
    // A plug-in that ends the process is named with its side.
    setEarlyExitHandler([name](int status, const std::string& call) {
        std::fflush(stdout);
        std::fprintf(stderr, "mixhost: %s: %s\n", name.c_str(),
                     earlyExitReason(status, call).c_str());
        removeTemporaries();
        declareStatus(kExitFailed);
        _exit(kExitFailed);
    });
    // A crash or a hang is named with its side too.
    setRunLabel(name.c_str());
    MoveRunner runner;
    if (!runner.open(move, error))
        return badInput(name + ": " + error);
    FramesInMemory frames;
    if (!runner.run({&frames}, error)) {
        std::cerr << "mixhost: " << name << ": " << error << "\n";
        return kExitFailed;
    }
    setEarlyExitHandler(nullptr);
    setRunLabel("");
    side.frames = std::move(frames.frames);
    for (size_t i = 0; i < side.frames.size(); ++i)
        side.names.push_back(frameFileName(static_cast<int>(i)));
    std::printf("%s: rendered %s at %dx%d with seed %d (%zu frames)\n", name.c_str(), path.c_str(),
                s.width, s.height, s.seed, side.frames.size());
    return kExitOk;
}

// The index has to be within both sides; runCompare stops at the shorter one. A kept frame is
// copied, so the side stays complete, while a folder's frame is read from its file on each call.
bool loadFrame(const Side& side, size_t i, Image& image, std::string& error) {
    if (!side.frames.empty()) {
        image = side.frames[i];
        return true;
    }
    return loadImage(side.names[i], image, error);
}

// When the sizes differ, psnr and ssim stay 0 and mean nothing. sameSize has to be tested as well
// as the PSNR: with a tolerance of 0, a PSNR of 0 would otherwise pass.
struct FrameScore {
    double psnr = 0.0;
    double ssim = 0.0;
    bool sameSize = true;
};

std::string decibels(double value) {
    return formatNumber(value, 2);
}

// A and B side by side, their difference under them, centred.
Image pairCell(const Image& a, const Image& b, int width, int height) {
    const int gap = 4;
    const Rgba background = {24, 24, 24, 255};
    // Two pictures and the gap wide, and two high: thumbnails of 160x90 make a cell of 324x184.
    Image cell = solidImage(2 * width + gap, 2 * height + gap, background);
    // Both are brought to one size first, so the heat map gets two pictures of equal size even
    // when the frames themselves differ in size.
    const Image left = resize(a, width, height);
    const Image right = resize(b, width, height);
    blit(cell, left, 0, 0);
    blit(cell, right, width + gap, 0);
    // For a width of 160 the map starts at x = 82 and ends at 242, which leaves 82 on either side
    // of the 324.
    blit(cell, differenceHeatMap(left, right), (width + gap) / 2, height + gap);
    return cell;
}

// The JSON and JUnit reports asked for; false (and a message) when one
// could not be written. One JUnit test case per frame pair, and one for
// the frame counts.
bool writeCompareReports(const CompareSettings& s, const std::vector<std::string>& framesA,
                         const std::vector<std::string>& framesB,
                         const std::vector<FrameScore>& scores, size_t worst,
                         const std::vector<std::string>& reasons) {
    using json = nlohmann::ordered_json;
    std::string error;
    bool written = true;
    if (!s.json.empty()) {
        json frames = json::array();
        for (size_t i = 0; i < scores.size(); ++i) {
            json frame = {{"index", i},
                          {"fileA", framesA[i]},
                          {"fileB", framesB[i]},
                          {"sameSize", scores[i].sameSize}};
            // JSON has no infinity: equal frames have a PSNR of null.
            frame["psnr"] = std::isinf(scores[i].psnr) ? json(nullptr) : json(scores[i].psnr);
            frame["ssim"] = scores[i].ssim;
            frame["passed"] = scores[i].sameSize && scores[i].psnr >= s.tolerance;
            frames.push_back(frame);
        }
        const json report = {{"a", s.a},
                             {"b", s.b},
                             {"tolerance", s.tolerance},
                             {"framesA", framesA.size()},
                             {"framesB", framesB.size()},
                             {"worstFrame", worst},
                             {"passed", reasons.empty()},
                             {"reasons", reasons},
                             {"frames", frames}};
        if (!writeReport(s.json, jsonText(report, 2) + "\n", error)) {
            std::cerr << "mixhost: the JSON report was not written: " << error << "\n";
            written = false;
        }
    }
    if (!s.junit.empty()) {
        JunitSuite suite;
        suite.name = s.a + " against " + s.b;
        JunitCase count;
        count.name = "frame count";
        count.className = "mixhost.compare";
        if (framesA.size() != framesB.size()) {
            count.result = JunitCase::Failed;
            count.message = "A has " + std::to_string(framesA.size()) + " frames and B " +
                            std::to_string(framesB.size());
        }
        suite.cases.push_back(count);
        for (size_t i = 0; i < scores.size(); ++i) {
            JunitCase frame;
            frame.name = "frame " + std::to_string(i);
            frame.className = "mixhost.compare";
            const std::string what =
                fs::path(framesA[i]).filename().string() + " against " +
                fs::path(framesB[i]).filename().string() + ": " +
                (scores[i].sameSize ? "PSNR " + decibels(scores[i].psnr) + " dB"
                                    : std::string("the sizes differ"));
            if (scores[i].sameSize && scores[i].psnr >= s.tolerance) {
                frame.output = what;
            } else {
                frame.result = JunitCase::Failed;
                frame.message = what;
            }
            suite.cases.push_back(frame);
        }
        if (!writeReport(s.junit, junitText("mixhost compare", {suite}), error)) {
            std::cerr << "mixhost: the JUnit report was not written: " << error << "\n";
            written = false;
        }
    }
    return written;
}

// Makes every path absolute before a plug-in loads, whatever it does to the
// working folder, and checks the places of the sheet and the reports before
// anything is rendered. kExitOk when all can be written.
int prepareOutputs(CompareSettings& s) {
    for (std::string* path : {&s.a, &s.b, &s.out, &s.json, &s.junit})
        if (!reportToStandardOutput(*path))
            *path = absolutePath(*path);
    std::string error;
    if (!prepareOutputFile(s.out, error))
        return badInput(error);
    for (const std::string* report : {&s.json, &s.junit})
        if (!report->empty() && !reportToStandardOutput(*report) &&
            !prepareOutputFile(*report, error))
            return badInput("cannot write the report: " + error);
    return kExitOk;
}

// The frame pairs compared: their scores and both pictures, for the sheet.
struct Comparison {
    std::vector<FrameScore> scores;
    std::vector<Image> picturesA;
    std::vector<Image> picturesB;
    bool beyond = false; // a pair of other sizes, or below the tolerance
};

// Scores the frames both sides have, a line for each naming each side's own
// file. kExitOk when every frame could be read.
int compareFrames(const Side& sideA, const Side& sideB, double tolerance, Comparison& comparison) {
    const size_t count = std::min(sideA.names.size(), sideB.names.size());
    std::string error;
    std::printf("%-6s %-24s %-24s %10s %8s\n", "FRAME", "FILE A", "FILE B", "PSNR (dB)", "SSIM");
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
        const std::string nameA = fs::path(sideA.names[i]).filename().string();
        const std::string nameB = fs::path(sideB.names[i]).filename().string();
        if (score.sameSize)
            std::printf("%-6zu %-24s %-24s %10s %8.4f\n", i, nameA.c_str(), nameB.c_str(),
                        decibels(score.psnr).c_str(), score.ssim);
        else
            std::printf("%-6zu %-24s %-24s %dx%d against %dx%d\n", i, nameA.c_str(), nameB.c_str(),
                        a.width, a.height, b.width, b.height);
        if (!score.sameSize || score.psnr < tolerance)
            comparison.beyond = true;
        comparison.scores.push_back(score);
        comparison.picturesA.push_back(std::move(a));
        comparison.picturesB.push_back(std::move(b));
    }
    return kExitOk;
}

// The worst frame: one of another size, else the lowest PSNR.
size_t worstFrame(const std::vector<FrameScore>& scores) {
    size_t worst = 0;
    for (size_t i = 0; i < scores.size(); ++i) {
        if (!scores[worst].sameSize)
            continue;
        if (!scores[i].sameSize || scores[i].psnr < scores[worst].psnr)
            worst = i;
    }
    return worst;
}

// The worst frame's figures, the lowest SSIM (0 for a pair of other sizes)
// and the tolerance.
void printWorst(const std::vector<FrameScore>& scores, size_t worst, double tolerance) {
    double worstSsim = 1.0;
    for (const FrameScore& score : scores)
        worstSsim = std::min(worstSsim, score.sameSize ? score.ssim : 0.0);
    const FrameScore& low = scores[worst];
    std::printf("Worst: frame %zu, PSNR %s dB, SSIM %.4f (lowest SSIM %.4f); tolerance %s dB\n",
                worst, low.sameSize ? decibels(low.psnr).c_str() : "(sizes differ)", low.ssim,
                worstSsim, decibels(tolerance).c_str());
}

// Why the renders differ, each reason as itself; none when they match.
std::vector<std::string> differences(size_t framesA, size_t framesB, const Comparison& comparison,
                                     size_t worst, double tolerance) {
    std::vector<std::string> reasons;
    if (framesA != framesB)
        reasons.push_back("the frame counts differ: A has " + std::to_string(framesA) +
                          " frames and B " + std::to_string(framesB) + " (the first " +
                          std::to_string(comparison.scores.size()) + " were compared)");
    if (comparison.beyond) {
        const FrameScore& low = comparison.scores[worst];
        reasons.push_back("frame " + std::to_string(worst) + " is beyond the tolerance (" +
                          (low.sameSize ? "PSNR " + decibels(low.psnr) + " dB"
                                        : std::string("its sizes differ")) +
                          ", tolerance " + decibels(tolerance) + " dB)");
    }
    return reasons;
}

// The sheet: pairs spread over the render, the worst among them, each
// captioned with its figures. kExitOk when it was written.
int writeSheet(const CompareSettings& s, const Comparison& comparison, size_t worst) {
    const std::vector<FrameScore>& scores = comparison.scores;
    std::vector<int> shown = pickFrames(static_cast<int>(scores.size()), 8);
    if (std::find(shown.begin(), shown.end(), static_cast<int>(worst)) == shown.end()) {
        shown.push_back(static_cast<int>(worst));
        std::sort(shown.begin(), shown.end());
    }
    int thumbWidth = 0;
    int thumbHeight = 0;
    thumbnailSize(comparison.picturesA[0].width, comparison.picturesA[0].height, 160, thumbWidth,
                  thumbHeight);
    std::vector<ContactSheetCell> cells;
    for (int index : shown) {
        const size_t i = static_cast<size_t>(index);
        char caption[64];
        std::snprintf(caption, sizeof caption, "#%d  %s dB  SSIM %.3f", index,
                      scores[i].sameSize ? decibels(scores[i].psnr).c_str() : "-", scores[i].ssim);
        cells.push_back(
            {pairCell(comparison.picturesA[i], comparison.picturesB[i], thumbWidth, thumbHeight),
             caption});
    }
    const std::string title =
        "A: " + s.a + "   B: " + s.b + "   (each pair: A | B, difference below)";
    std::string error;
    if (!writeOpaquePng(s.out, makeContactSheet(cells, title), error))
        return badInput(error);
    return kExitOk;
}

// Where the sheet is and whether the renders match; the exit status.
int reportVerdict(const CompareSettings& s, const std::vector<std::string>& reasons) {
    std::printf("Contact sheet: %s\n", s.out.c_str());
    for (const std::string& reason : reasons)
        std::printf("The renders differ: %s.\n", reason.c_str());
    if (reasons.empty())
        std::printf("The renders match within the tolerance.\n");
    return reasons.empty() ? kExitOk : kExitFailed;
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
    if (const int status = prepareOutputs(s); status != kExitOk)
        return status;
    const ReportsOnStandardOutput alone({s.json, s.junit});
    if (isBundle(s.a) || isBundle(s.b))
        std::printf("Output: %s\n", settleFrameRate(s).c_str());
    Side sideA;
    Side sideB;
    if (const int status = sideFrames(s.a, s, "A", sideA); status != kExitOk)
        return status;
    if (const int status = sideFrames(s.b, s, "B", sideB); status != kExitOk)
        return status;

    Comparison comparison;
    if (const int status = compareFrames(sideA, sideB, s.tolerance, comparison); status != kExitOk)
        return status;
    const size_t worst = worstFrame(comparison.scores);
    printWorst(comparison.scores, worst, s.tolerance);
    const std::vector<std::string> reasons =
        differences(sideA.names.size(), sideB.names.size(), comparison, worst, s.tolerance);
    if (!writeCompareReports(s, sideA.names, sideB.names, comparison.scores, worst, reasons))
        return kExitBadInput;
    if (const int status = writeSheet(s, comparison, worst); status != kExitOk)
        return status;
    return reportVerdict(s, reasons);
}

} // namespace mixhost
