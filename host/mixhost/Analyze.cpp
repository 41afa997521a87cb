// mixhost analyze: how a transition moves. It renders a move between two
// flat-colour decks and writes a speed map, one picture whose x is the
// output's x and whose y is the progress, coloured by which deck shows in
// that column, so that each column's finishing point is seen at a glance.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "picture/Canvas.h"
#include "mixhost/Cli.h"
#include "mixhost/Commands.h"
#include "mixhost/MoveOptions.h"
#include "move/FrameSinks.h"
#include "move/Move.h"
#include "base/OutputFile.h"
#include "encode/PictureFiles.h"
#include "core/PluginStart.h"

namespace mixhost {

namespace {

struct AnalyzeSettings : MoveOptions {
    AnalyzeSettings() {
        width = 512;
        height = 288;
        frames = 129;
        hasSeed = true;
        seed = 7;
    }
    std::string bundle;
    std::string out = "preview/speed_map.png";
    std::string json;
};

const char* const kAnalyzeSummary =
    "Renders a move between two flat-colour decks and writes a speed map (x: the output's x, "
    "y: the progress, coloured by the deck each column shows); prints when the fastest and "
    "the slowest columns finish and how long both decks are visible.";

void defineAnalyze(CLI::App& app, AnalyzeSettings& s) {
    initCommand(app);
    addBundleArgument(app, s.bundle);
    addSizeOption(app, s.width, s.height, "output size of the move in pixels (default 512x288)");
    app.add_option("--frames", s.frames,
                   "frames of the move, at progress i/(N-1): the map's height (default 129)")
        ->type_name("N")
        ->check(wholeNumber(2, 100000));
    addPluginOptions(app, s);
    addEaseOption(app, s.ease);
    app.add_option("--out", s.out,
                   "the speed map (default preview/speed_map.png in the working folder)")
        ->type_name("FILE")
        ->check(notEmpty("file name"));
    app.add_option("--json", s.json, "also write the figures, column by column, as JSON")
        ->type_name("FILE");
}

const Rgba kLeft = {224, 112, 40, 255};    // deck 1, being left
const Rgba kEntered = {40, 150, 210, 255}; // deck 2, being entered

unsigned char mix(unsigned char a, unsigned char b, double t) {
    return static_cast<unsigned char>(a + (b - a) * t + 0.5);
}

// The progress of frame i of n.
double progressOf(int i, int frames) {
    return static_cast<double>(i) / (frames - 1);
}

std::string progressText(int frame, int frames) {
    if (frame < 0)
        return "never";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", progressOf(frame, frames));
    return text;
}

const CommandLine<AnalyzeSettings> kAnalyzeCommand = {"analyze", kAnalyzeSummary, defineAnalyze};

} // namespace

void printAnalyzeHelp(std::ostream& out) {
    kAnalyzeCommand.printHelp(out);
}

int runAnalyze(const std::vector<std::string>& args) {
    AnalyzeSettings s;
    if (const int status = kAnalyzeCommand.read(args, s); status != kContinue)
        return status;
    std::string error;
    if (!prepareOutputFile(s.out, error) || (!s.json.empty() && !prepareOutputFile(s.json, error)))
        return badInput(error);
    // Both decks are flat colours at the output's size, blended as drawn.
    Move move = makeMove(s, s.bundle);
    move.decks[0].picture = solidImage(s.width, s.height, kLeft);
    move.decks[1].picture = solidImage(s.width, s.height, kEntered);
    move.blend = false;
    MoveRunner runner;
    if (!runner.open(move, error))
        return badInput(error);
    ColumnShareFrames columns(kEntered, kLeft);
    if (!runner.run({&columns}, error)) {
        std::cerr << "mixhost: " << error << "\n";
        return kExitFailed;
    }

    // Each column's share of deck 2, frame by frame.
    Image map = solidImage(s.width, s.frames, kLeft);
    std::vector<int> finish(static_cast<size_t>(s.width), -1);
    std::vector<int> start(static_cast<size_t>(s.width), -1);
    int firstBoth = -1;
    int lastBoth = -1;
    for (int i = 0; i < s.frames; ++i) {
        const std::vector<double>& shares = columns.shares[static_cast<size_t>(i)];
        double total = 0.0;
        for (int x = 0; x < s.width; ++x) {
            const double share = shares[static_cast<size_t>(x)];
            total += share;
            unsigned char* p = map.pixel(x, i);
            p[0] = mix(kLeft.r, kEntered.r, share);
            p[1] = mix(kLeft.g, kEntered.g, share);
            p[2] = mix(kLeft.b, kEntered.b, share);
            if (share > 0.0 && start[static_cast<size_t>(x)] < 0)
                start[static_cast<size_t>(x)] = i;
            if (share >= 1.0 && finish[static_cast<size_t>(x)] < 0)
                finish[static_cast<size_t>(x)] = i;
        }
        const double whole = total / s.width;
        if (whole > 0.0 && whole < 1.0) {
            if (firstBoth < 0)
                firstBoth = i;
            lastBoth = i;
        }
    }

    // A column that never finishes counts as the slowest of all.
    int fastest = 0;
    int slowest = 0;
    auto later = [](int a, int b) { return (a < 0 ? 1 << 30 : a) > (b < 0 ? 1 << 30 : b); };
    for (int x = 1; x < s.width; ++x) {
        if (later(finish[static_cast<size_t>(fastest)], finish[static_cast<size_t>(x)]))
            fastest = x;
        if (later(finish[static_cast<size_t>(x)], finish[static_cast<size_t>(slowest)]))
            slowest = x;
    }
    // Each column's finishing point, marked in white.
    for (int x = 0; x < s.width; ++x)
        if (finish[static_cast<size_t>(x)] >= 0)
            setPixel(map, x, finish[static_cast<size_t>(x)], {255, 255, 255, 255});
    if (!writeOpaquePng(s.out, map, error))
        return badInput(error);

    const PluginIdentity identity = readIdentity(runner.plugin());
    std::cout << "Analyzed " << identity.title() << ": a move of " << s.frames << " frames at "
              << s.width << "x" << s.height << ", seed " << s.seed << "\n";
    std::cout << "Fastest column: x " << fastest << " finishes at progress "
              << progressText(finish[static_cast<size_t>(fastest)], s.frames) << "\n";
    std::cout << "Slowest column: x " << slowest << " finishes at progress "
              << progressText(finish[static_cast<size_t>(slowest)], s.frames) << "\n";
    if (firstBoth < 0) {
        std::cout << "Both decks are never visible at once: the move cuts\n";
    } else {
        char text[160];
        std::snprintf(text, sizeof text,
                      "Both decks visible from progress %.3f to %.3f (%.0f%% of the move)\n",
                      progressOf(firstBoth, s.frames), progressOf(lastBoth, s.frames),
                      100.0 * (lastBoth - firstBoth + 1) / s.frames);
        std::cout << text;
    }
    std::cout << "Speed map: " << s.out << " (x: the output's x, y: progress 0 at the top to 1 at "
              << "the bottom; orange: deck 1, blue: deck 2, white: where a column finishes)\n";

    if (!s.json.empty()) {
        using json = nlohmann::ordered_json;
        auto progressList = [&](const std::vector<int>& frames) {
            json list = json::array();
            for (int frame : frames)
                list.push_back(frame < 0 ? json(nullptr) : json(progressOf(frame, s.frames)));
            return list;
        };
        json report = {
            {"bundle", s.bundle},
            {"plugin", identity.title()},
            {"width", s.width},
            {"height", s.height},
            {"frames", s.frames},
            {"seed", s.seed},
            {"fastest",
             {{"column", fastest},
              {"progress", progressList({finish[static_cast<size_t>(fastest)]})[0]}}},
            {"slowest",
             {{"column", slowest},
              {"progress", progressList({finish[static_cast<size_t>(slowest)]})[0]}}},
            {"bothVisible", firstBoth < 0 ? json(nullptr)
                                          : json({{"from", progressOf(firstBoth, s.frames)},
                                                  {"to", progressOf(lastBoth, s.frames)}})},
            {"columnStarts", progressList(start)},
            {"columnFinishes", progressList(finish)},
        };
        if (!writeFileAtomically(
                s.json,
                report.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n",
                error))
            return badInput(error);
    }
    return kExitOk;
}

} // namespace mixhost
