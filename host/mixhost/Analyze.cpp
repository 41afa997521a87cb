// mixhost analyze: how a transition moves. It renders a move between two
// flat-colour decks and writes a speed map, one picture whose x is the
// output's x and whose y is the progress, coloured by which deck shows in
// that column, so that each column's finishing point is seen at a glance.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "base/OutputFile.h"
#include "base/Report.h"
#include "core/PluginStart.h"
#include "encode/PictureFiles.h"
#include "mixhost/Cli.h"
#include "mixhost/Commands.h"
#include "mixhost/MoveOptions.h"
#include "move/FrameSinks.h"
#include "move/Move.h"
#include "picture/Canvas.h"
#include "picture/DeckShares.h"
#include "base/Text.h"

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
    app.add_option("--json", s.json,
                   "also write the figures, column by column, as JSON (- for standard output)")
        ->type_name("FILE")
        ->check(notEmpty("report name"));
}

const Rgba kLeft = {224, 112, 40, 255};    // deck 1, being left
const Rgba kEntered = {40, 150, 210, 255}; // deck 2, being entered

// Blends from a to b for t between 0 and 1. The added 0.5 makes the truncating cast round to the
// nearest value: mix(112, 150, 0.25) is 121.5 + 0.5, so 122.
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
    return formatNumber(progressOf(frame, frames), 3);
}

// Each frame of the move (the rest before it left out): what each column
// shows of each deck, and the share of the pixels that show both at once.
class DeckShareFrames : public FrameSink {
public:
    bool frame(const MoveFrame& frame, std::string&) override {
        if (frame.step->resting)
            return true;
        Image image = imageOf(frame.pixels);
        // Premultiplied pixels are already composited over black.
        if (frame.pixels.premultiplied)
            makeOpaque(image);
        columns.push_back(columnDeckShares(image, kLeft, kEntered));
        size_t mixed = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const DeckShares pixel = pixelShares(image.pixel(x, y), kLeft, kEntered);
                mixed += pixel.first >= DeckShares::kVisible && pixel.second >= DeckShares::kVisible
                             ? 1
                             : 0;
            }
        const size_t pixels = static_cast<size_t>(image.width) * image.height;
        blended.push_back(pixels > 0 ? static_cast<double>(mixed) / pixels : 0.0);
        return true;
    }
    std::vector<std::vector<DeckShares>> columns; // by frame, then column
    std::vector<double> blended;                  // by frame
};

// A column's part of deck 2 at or beyond which it counts as covered.
constexpr double kCovered = 0.98;
// A frame whose pixels mix both decks beyond this share blends them.
constexpr double kBlending = 0.25;

// Makes the paths absolute before the plug-in loads, whatever it does to the
// working folder, and checks that the map and the report can be written.
// kExitOk when they can.
int prepareOutputs(AnalyzeSettings& s) {
    s.out = absolutePath(s.out);
    if (!reportToStandardOutput(s.json))
        s.json = absolutePath(s.json);
    std::string error;
    if (!prepareOutputFile(s.out, error) ||
        (!s.json.empty() && !reportToStandardOutput(s.json) && !prepareOutputFile(s.json, error)))
        return badInput(error);
    return kExitOk;
}

// The move between two flat colours at the output's size, blended as drawn.
Move flatDeckMove(const AnalyzeSettings& s) {
    Move move = makeMove(s, s.bundle);
    move.decks[0].picture = solidImage(s.width, s.height, kLeft);
    move.decks[1].picture = solidImage(s.width, s.height, kEntered);
    // As render and play draw: a transition that leaves the mixing of the
    // decks' levels to the host's blending is seen as it shows.
    move.blend = true;
    return move;
}

// Renders the move into `columns`. kExitOk when it was drawn whole.
int measureMove(const Move& move, MoveRunner& runner, DeckShareFrames& columns) {
    std::string error;
    if (!runner.open(move, error))
        return badInput(error);
    if (!runner.run({&columns}, error)) {
        std::cerr << "mixhost: " << error << "\n";
        return kExitFailed;
    }
    return kExitOk;
}

// When things happen in the move, as frame indices (-1: never).
struct Timeline {
    int measured = 0;        // the frames measured
    std::vector<int> start;  // by column: the first frame showing some of deck 2
    std::vector<int> finish; // by column: the first frame covered by deck 2
    int firstBoth = -1;      // some column shows deck 1 and some deck 2
    int lastBoth = -1;
    int firstNeither = -1; // the output shows neither deck (black)
    int lastNeither = -1;
    int firstBlend = -1; // beyond kBlending of the pixels mix both decks
    int lastBlend = -1;
    int half = -1; // the first frame showing deck 2 more than deck 1
    double mostBlended = 0.0;
    const char* kind = "cut";
    int fastest = 0; // the column that finishes first
    int slowest = 0; // the column that finishes last
};

// Each column's part of deck 2, frame by frame: a blend's columns are part
// one and part the other, a dip's show neither (black).
Timeline timelineOf(const AnalyzeSettings& s, const DeckShareFrames& columns) {
    Timeline t;
    t.finish.assign(static_cast<size_t>(s.width), -1);
    t.start.assign(static_cast<size_t>(s.width), -1);
    t.measured = std::min<int>(s.frames, static_cast<int>(columns.columns.size()));
    for (int i = 0; i < t.measured; ++i) {
        const std::vector<DeckShares>& shares = columns.columns[static_cast<size_t>(i)];
        DeckShares whole;
        DeckShares most; // the most any column shows of each deck
        for (int x = 0; x < s.width; ++x) {
            const DeckShares& column = shares[static_cast<size_t>(x)];
            whole.first += column.first / s.width;
            whole.second += column.second / s.width;
            most.first = std::max(most.first, column.first);
            most.second = std::max(most.second, column.second);
            const double part = column.secondPart();
            if (part > 1.0 - kCovered && t.start[static_cast<size_t>(x)] < 0)
                t.start[static_cast<size_t>(x)] = i;
            if (part >= kCovered && t.finish[static_cast<size_t>(x)] < 0)
                t.finish[static_cast<size_t>(x)] = i;
        }
        if (most.first >= DeckShares::kVisible && most.second >= DeckShares::kVisible) {
            if (t.firstBoth < 0)
                t.firstBoth = i;
            t.lastBoth = i;
        }
        if (whole.shown() < DeckShares::kVisible) {
            if (t.firstNeither < 0)
                t.firstNeither = i;
            t.lastNeither = i;
        }
        const double blended = columns.blended[static_cast<size_t>(i)];
        t.mostBlended = std::max(t.mostBlended, blended);
        if (blended > kBlending) {
            if (t.firstBlend < 0)
                t.firstBlend = i;
            t.lastBlend = i;
        }
        if (t.half < 0 && whole.second > whole.first)
            t.half = i;
    }
    // What kind of move it is: a dip shows neither deck somewhere, a blend
    // mixes both in the same pixels, a wipe shows both side by side, a cut
    // never both.
    t.kind = t.firstNeither >= 0 ? "dip"
             : t.firstBlend >= 0 ? "blend"
             : t.firstBoth >= 0  ? "wipe"
                                 : "cut";
    // A column that never finishes counts as the slowest of all.
    auto later = [](int a, int b) { return (a < 0 ? 1 << 30 : a) > (b < 0 ? 1 << 30 : b); };
    for (int x = 1; x < s.width; ++x) {
        if (later(t.finish[static_cast<size_t>(t.fastest)], t.finish[static_cast<size_t>(x)]))
            t.fastest = x;
        if (later(t.finish[static_cast<size_t>(x)], t.finish[static_cast<size_t>(t.slowest)]))
            t.slowest = x;
    }
    return t;
}

// The speed map: a row for each frame, each column coloured by its part of
// deck 2 and darkened by how little it shows, its finishing point in white.
Image speedMap(const AnalyzeSettings& s, const DeckShareFrames& columns, const Timeline& t) {
    Image map = solidImage(s.width, s.frames, kLeft);
    for (int i = 0; i < t.measured; ++i) {
        const std::vector<DeckShares>& shares = columns.columns[static_cast<size_t>(i)];
        for (int x = 0; x < s.width; ++x) {
            const DeckShares& column = shares[static_cast<size_t>(x)];
            const double part = column.secondPart();
            unsigned char* p = map.pixel(x, i);
            const double shown = std::min(1.0, column.shown());
            p[0] =
                static_cast<unsigned char>(mix(kLeft.r, kEntered.r, std::max(part, 0.0)) * shown);
            p[1] =
                static_cast<unsigned char>(mix(kLeft.g, kEntered.g, std::max(part, 0.0)) * shown);
            p[2] =
                static_cast<unsigned char>(mix(kLeft.b, kEntered.b, std::max(part, 0.0)) * shown);
        }
    }
    for (int x = 0; x < s.width; ++x)
        if (t.finish[static_cast<size_t>(x)] >= 0)
            setPixel(map, x, t.finish[static_cast<size_t>(x)], {255, 255, 255, 255});
    return map;
}

// The figures on standard output.
void printAnalysis(const AnalyzeSettings& s, const PluginIdentity& identity, const Timeline& t) {
    std::cout << "Analyzed " << shownText(identity.title(), kShownNameLength) << ": a move of "
              << s.frames << " frames at " << s.width << "x" << s.height << ", seed " << s.seed
              << "\n";
    std::cout << "Fastest column: x " << t.fastest << " finishes at progress "
              << progressText(t.finish[static_cast<size_t>(t.fastest)], s.frames) << "\n";
    std::cout << "Slowest column: x " << t.slowest << " finishes at progress "
              << progressText(t.finish[static_cast<size_t>(t.slowest)], s.frames) << "\n";
    auto progress = [&](int frame) { return formatNumber(progressOf(frame, s.frames), 3); };
    auto ofMove = [&](int from, int to) {
        return formatNumber(100.0 * (to - from + 1) / s.frames, 0) + "% of the move";
    };
    const std::string kind = t.kind;
    if (t.firstBoth < 0)
        std::cout << "Both decks are never visible at once"
                  << (kind == "cut" && t.half >= 0
                          ? ": the move cuts at progress " + progress(t.half)
                          : std::string())
                  << "\n";
    else
        std::cout << "Both decks visible from progress " << progress(t.firstBoth) << " to "
                  << progress(t.lastBoth) << " (" << ofMove(t.firstBoth, t.lastBoth) << ")\n";
    if (t.firstNeither >= 0)
        std::cout << "Neither deck visible from progress " << progress(t.firstNeither) << " to "
                  << progress(t.lastNeither) << " (" << ofMove(t.firstNeither, t.lastNeither)
                  << ")\n";
    if (kind == "dip")
        std::cout << "The move is a dip: deck 1 goes, nothing shows, then deck 2 comes\n";
    else if (kind == "blend")
        std::cout << "The move is a blend: both decks show in the same pixels from progress "
                  << progress(t.firstBlend) << " to " << progress(t.lastBlend) << " (at most "
                  << formatNumber(t.mostBlended * 100.0, 0) << "% of the pixels)\n";
    else if (kind == "wipe")
        std::cout << "The move is a wipe: both decks show side by side, each pixel one or the "
                     "other\n";
    else
        std::cout << "The move is a cut\n";
    std::cout << "Speed map: " << s.out << " (x: the output's x, y: progress 0 at the top to 1 at "
              << "the bottom; orange: deck 1, blue: deck 2, mixed where both show, dark where "
              << "neither does, white: where a column finishes)\n";
}

// The figures, column by column and frame by frame, as JSON. kExitOk when
// it was written.
int writeJsonReport(const AnalyzeSettings& s, const PluginIdentity& identity,
                    const DeckShareFrames& columns, const Timeline& t) {
    using json = nlohmann::ordered_json;
    auto progressList = [&](const std::vector<int>& frames) {
        json list = json::array();
        for (int frame : frames)
            list.push_back(frame < 0 ? json(nullptr) : json(progressOf(frame, s.frames)));
        return list;
    };
    // Each frame's share of each deck over the output, and of the pixels
    // that show both.
    json frameShares = json::array();
    for (int i = 0; i < t.measured; ++i) {
        DeckShares whole;
        for (const DeckShares& column : columns.columns[static_cast<size_t>(i)]) {
            whole.first += column.first / s.width;
            whole.second += column.second / s.width;
        }
        frameShares.push_back({{"progress", progressOf(i, s.frames)},
                               {"deck1", whole.first},
                               {"deck2", whole.second},
                               {"blendedPixels", columns.blended[static_cast<size_t>(i)]}});
    }
    json report = {
        {"bundle", s.bundle},
        {"plugin", identity.title()},
        {"width", s.width},
        {"height", s.height},
        {"frames", s.frames},
        {"seed", s.seed},
        {"fastest",
         {{"column", t.fastest},
          {"progress", progressList({t.finish[static_cast<size_t>(t.fastest)]})[0]}}},
        {"slowest",
         {{"column", t.slowest},
          {"progress", progressList({t.finish[static_cast<size_t>(t.slowest)]})[0]}}},
        {"kind", t.kind},
        {"bothVisible", t.firstBoth < 0 ? json(nullptr)
                                        : json({{"from", progressOf(t.firstBoth, s.frames)},
                                                {"to", progressOf(t.lastBoth, s.frames)}})},
        {"neitherVisible", t.firstNeither < 0
                               ? json(nullptr)
                               : json({{"from", progressOf(t.firstNeither, s.frames)},
                                       {"to", progressOf(t.lastNeither, s.frames)}})},
        {"mostBlendedPixels", t.mostBlended},
        {"frameShares", frameShares},
        {"columnStarts", progressList(t.start)},
        {"columnFinishes", progressList(t.finish)},
    };
    std::string error;
    if (!writeReport(s.json, jsonText(report, 2) + "\n", error))
        return badInput(error);
    return kExitOk;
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
    if (const int status = prepareOutputs(s); status != kExitOk)
        return status;
    const ReportsOnStandardOutput alone({s.json});
    const Move move = flatDeckMove(s);
    MoveRunner runner;
    DeckShareFrames columns;
    if (const int status = measureMove(move, runner, columns); status != kExitOk)
        return status;

    const Timeline timeline = timelineOf(s, columns);
    std::string error;
    if (!writeOpaquePng(s.out, speedMap(s, columns, timeline), error))
        return badInput(error);
    const PluginIdentity identity = readIdentity(runner.plugin());
    printAnalysis(s, identity, timeline);
    if (!s.json.empty())
        return writeJsonReport(s, identity, columns, timeline);
    return kExitOk;
}

} // namespace mixhost
