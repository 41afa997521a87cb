// noise_figures: judges candidate noise pictures by what the wipe makes of
// them, from frames rendered by the plug-in at 1920x1080 through the host
// core, and draws the candidates side by side on two clips.
//
//   noise_figures BUNDLE WORK CLIP_A CLIP_B SHEET.png NAME=NOISE.png...
//
// Each candidate is copied into a bundle of its own under WORK. Deck 1 and
// deck 2 are ramps told apart by blue, so every column's covered height h(x)
// (rows showing deck 2) can be counted in a frame. Over 12 moves (seeds):
//   tear     at progress 0.6, the mean |h(x+1) - h(x)| in pixels between
//            neighbouring columns, and the 95th percentile of |h(x+16) - h(x)|:
//            how far a 16-pixel-wide icon of the entered picture is sheared;
//   both     crossfader travel over which each deck fills at least 10 % of
//            the frame: how long both are seen;
//   first    the progress at which the first column is covered, lowest and
//            highest over the moves: 0.50 for every move is a fixed notch;
//   alike    mean correlation of two moves' finishing profiles (the progress
//            at which each column is covered): 1 means every move looks the same.
// Prints one markdown row a candidate.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "encode/PictureFiles.h"
#include "picture/Canvas.h"
#include "picture/ContactSheet.h"
#include "decode/DeckSource.h"
#include "core/Session.h"
#include "picture/TestCards.h"
#include "base/Text.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kMoves = 12;

// Rests at 0 so that the plug-in draws a new seed, then draws `progress`.
void startMove(mixhost::Session& session, unsigned seed) {
    std::srand(seed);
    for (int i = 0; i < 3; ++i)
        (void)session.host->drawFrame(session.plugin.get(), 0.0f);
}

std::vector<int> coveredHeights(mixhost::Session& session, float progress) {
    (void)session.host->drawFrame(session.plugin.get(), progress);
    const mixhost::Image frame = session.host->readFrame();
    std::vector<int> heights(kWidth, 0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            heights[static_cast<size_t>(x)] += frame.pixel(x, y)[2] > 127 ? 1 : 0;
    return heights;
}

double correlation(const std::vector<double>& a, const std::vector<double>& b) {
    double ma = 0, mb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ma += a[i] / a.size();
        mb += b[i] / b.size();
    }
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 1.0;
}

bool startSession(mixhost::Session& session, const std::string& bundle) {
    std::string error;
    if (!session.open(bundle, error) || !session.start(kWidth, kHeight, error)) {
        std::fprintf(stderr, "noise_figures: %s\n", error.c_str());
        return false;
    }
    (void)session.plugin->OnDeviceInit();
    return true;
}

bool figures(const std::string& name, const std::string& bundle) {
    mixhost::Session session;
    if (!startSession(session, bundle))
        return false;
    session.host->deck(1).setPicture(mixhost::makeRamp(kWidth, kHeight, 0));
    session.host->deck(2).setPicture(mixhost::makeRamp(kWidth, kHeight, 255));
    std::vector<int> tears;
    std::vector<int> shears;
    std::vector<double> both;
    std::vector<std::vector<double>> profiles;
    double firstLow = 1.0, firstHigh = 0.0;
    for (int move = 0; move < kMoves; ++move) {
        startMove(session, 1000u + static_cast<unsigned>(move));
        // Where no column is covered yet, h = H p (1 + n): a column is
        // covered at progress H p / h.
        const float early = 0.3f;
        std::vector<double> profile;
        for (int h : coveredHeights(session, early))
            profile.push_back(h > 0 ? kHeight * early / h : 1.0);
        const double first = *std::min_element(profile.begin(), profile.end());
        firstLow = std::min(firstLow, first);
        firstHigh = std::max(firstHigh, first);
        profiles.push_back(profile);
        const std::vector<int> at06 = coveredHeights(session, 0.6f);
        for (size_t x = 0; x + 1 < at06.size(); ++x)
            tears.push_back(std::abs(at06[x + 1] - at06[x]));
        for (size_t x = 0; x + 16 < at06.size(); ++x)
            shears.push_back(std::abs(at06[x + 16] - at06[x]));
        // The share of deck 2 over the travel, 0.025 apart.
        double start = -1.0, end = 1.0;
        for (int step = 1; step < 40; ++step) {
            const float p = step / 40.0f;
            const std::vector<int> h = coveredHeights(session, p);
            double share = 0;
            for (int value : h)
                share += static_cast<double>(value) / (static_cast<double>(kWidth) * kHeight);
            if (start < 0 && share >= 0.1)
                start = p;
            if (share <= 0.9)
                end = p;
        }
        both.push_back(std::max(0.0, end - std::max(start, 0.0)));
        startMove(session, 2000u); // back at rest before the next move
    }
    double tear = 0;
    for (int value : tears)
        tear += static_cast<double>(value) / tears.size();
    const size_t at95 = shears.size() * 95 / 100;
    std::nth_element(shears.begin(), shears.begin() + static_cast<long>(at95), shears.end());
    const int shear = shears[at95];
    double meanBoth = 0;
    for (double value : both)
        meanBoth += value / both.size();
    double alike = 0;
    int pairs = 0;
    for (size_t a = 0; a < profiles.size(); ++a)
        for (size_t b = a + 1; b < profiles.size(); ++b, ++pairs)
            alike += correlation(profiles[a], profiles[b]);
    std::printf("| %s | %.2f px · %d px | %.2f | %.2f – %.2f | %.2f |\n", name.c_str(), tear, shear,
                meanBoth, firstLow, firstHigh, alike / pairs);
    std::fflush(stdout);
    return true;
}

// The candidate's frames on the two clips, at four points of one move.
bool frames(const std::string& name, const std::string& bundle, const std::string& clipA,
            const std::string& clipB, std::vector<mixhost::ContactSheetCell>& cells) {
    mixhost::Session session;
    if (!startSession(session, bundle))
        return false;
    mixhost::DeckSource sources[2];
    std::string error;
    if (!sources[0].open(clipA, kWidth, kHeight, mixhost::Fit::Cover, error) ||
        !sources[1].open(clipB, kWidth, kHeight, mixhost::Fit::Cover, error)) {
        std::fprintf(stderr, "noise_figures: %s\n", error.c_str());
        return false;
    }
    session.host->blend = true;
    startMove(session, 7u);
    const float points[] = {0.25f, 0.45f, 0.65f, 0.85f};
    for (int i = 0; i < 4; ++i) {
        for (int deck = 0; deck < 2; ++deck) {
            (void)sources[deck].seek(1.0 + i * 0.5, error);
            session.host->deck(deck + 1).show(sources[deck].picture(), sources[deck].version());
        }
        (void)session.host->drawFrame(session.plugin.get(), points[i]);
        mixhost::Image frame = session.host->readFrame();
        for (size_t p = 3; p < frame.rgba.size(); p += 4)
            frame.rgba[p] = 255;
        char caption[48];
        std::snprintf(caption, sizeof caption, "%s  %.2f", name.c_str(), points[i]);
        cells.push_back({mixhost::resize(frame, 320, 180), caption});
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr, "usage: noise_figures BUNDLE WORK CLIP_A CLIP_B SHEET.png "
                             "NAME=NOISE.png...\n");
        return 2;
    }
    const std::string bundle = argv[1];
    const std::string work = argv[2];
    std::vector<mixhost::ContactSheetCell> cells;
    std::printf("| Noise | tear at 0.6: neighbours · 16 px apart (95 %%) | both decks seen | "
                "first column covered | alike |\n");
    std::printf("|---|---|---|---|---|\n");
    for (int i = 6; i < argc; ++i) {
        const std::string candidate = argv[i];
        const size_t equals = candidate.find('=');
        if (equals == std::string::npos)
            return 2;
        const std::string name = candidate.substr(0, equals);
        const std::string copy = work + "/" + name + ".bundle";
        const std::string command =
            "rm -rf " + mixhost::shellQuote(copy) + " && cp -r " + mixhost::shellQuote(bundle) +
            " " + mixhost::shellQuote(copy) + " && cp " +
            mixhost::shellQuote(candidate.substr(equals + 1)) + " " +
            mixhost::shellQuote(copy + "/Contents/Resources/" VELMORAN_NOISE_RESOURCE);
        if (std::system(command.c_str()) != 0)
            return 1;
        if (!figures(name, copy) || !frames(name, copy, argv[3], argv[4], cells))
            return 1;
    }
    std::string error;
    if (!mixhost::writeOpaquePng(
            argv[5], mixhost::makeContactSheet(cells, "Noise candidates, seed 7"), error)) {
        std::fprintf(stderr, "noise_figures: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
