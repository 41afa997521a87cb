// The frame checks: what the start and end of a move show, frames at
// hostile positions and under a hostile host, the deck services' arguments
// and the time a frame takes.
#if defined(_WIN32)
#include "base/LeanWindows.h"

#include <psapi.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "picture/DeckShares.h"
#include "picture/ImageMetrics.h"
#include "picture/TestCards.h"
#include "validate/CheckHarness.h"
#include "validate/HostileValues.h"

namespace mixhost {

namespace {

// --- frames ----------------------------------------------------------------

// A colour ramp: red follows x, green follows y, blue is the deck's own.
void checkEndpoints(CheckContext& c) {
    const int size = 64;
    Harness h(c);
    if (!h.open(size, size))
        return;
    Host& host = h.host();
    host.deck(1).setPicture(makeRamp(size, size, 0));
    host.deck(2).setPicture(makeRamp(size, size, 255));
    Image reference[2];
    for (int deck = 1; deck <= 2; ++deck) {
        host.beginFrame();
        host.drawDeck(deck, host.deck(deck).vertices());
        reference[deck - 1] = host.readFrame();
    }
    TransitionPtr plugin = h.start();
    if (plugin == nullptr)
        return;
    (void)h.init(plugin.get());
    struct Step {
        float position;
        int shows; // 1 or 2: the deck the frame must show
        const char* when;
    };
    const Step steps[] = {
        {0.0f, 1, "at rest at 0"},
        {0.0f, 1, "at rest at 0"},
        {1e-5f, 1, "at 0.00001 moving from 0"},
        {0.99999f, 2, "at 0.99999 moving from 0"},
        {1.0f, 2, "at rest at 1"},
        {1.0f, 2, "at rest at 1"},
        {0.99999f, 2, "at 0.99999 moving from 1"},
        {1e-5f, 1, "at 0.00001 moving from 1"},
        {0.0f, 1, "at rest at 0 again"},
    };
    for (const Step& step : steps) {
        (void)h.drawChecked(plugin.get(), step.position);
        const double share = differingShare(host.readFrame(), reference[step.shows - 1], 3);
        if (share > 0.01) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "%s: %.1f%% of the pixels differ from deck %d by more than 3/255",
                          step.when, share * 100.0, step.shows);
            c.fail(text);
        }
    }
    c.summary("with ramp pictures, rest at 0 and 1 and positions 0.00001 and 0.99999 from both "
              "ends show the deck they must (3/255 a channel, 1% of the pixels)");
}

// The frames of the hostile-position run: --frames when given, otherwise
// more the higher the level.
int hostileFrames(const CheckOptions& options) {
    if (options.frames > 0)
        return options.frames;
    return options.level <= 4 ? 500 : options.level <= 7 ? 3000 : 20000;
}

void checkHostilePositions(CheckContext& c) {
    Harness h(c);
    TransitionPtr plugin = h.openStartAndInit(32, 32);
    if (plugin == nullptr)
        return;
    const std::vector<float>& specials = hostileFloats();
    const int frames = hostileFrames(c.options);
    // From level 9 the run is repeated under two more seeds.
    const unsigned seeds = c.options.level >= 9 ? 3u : 1u;
    int drawn = 0;
    int declined = 0;
    for (unsigned run = 0; run < seeds; ++run) {
        const unsigned seed = c.options.seed + run;
        std::srand(seed);
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> spread(-0.5f, 1.5f);
        for (int frame = 0; frame < frames; ++frame) {
            float position = 0.0f;
            if (frame % 9 == 0)
                position = (frame / 9) % 2 == 0 ? 0.0f : 1.0f; // back to rest now and then
            else if (frame % 3 == 0)
                position = spread(random);
            else
                position = specials[static_cast<size_t>(frame) % specials.size()];
            const HRESULT result = h.drawChecked(plugin.get(), position);
            (result == S_OK ? drawn : declined) += 1;
            if (const GLint program = currentProgram(); program != 0)
                c.fail("program " + std::to_string(program) + " left current after OnDraw(" +
                       describe(position) + ") (frame " + std::to_string(frame) + ", seed " +
                       std::to_string(seed) + ")");
        }
    }
    (void)h.close(plugin.get());
    c.details = {{"frames", frames * static_cast<int>(seeds)},
                 {"drawn", drawn},
                 {"declined", declined},
                 {"seeds", seeds}};
    c.summary(std::to_string(frames * static_cast<int>(seeds)) + " frames" +
              (seeds > 1 ? " under " + std::to_string(seeds) + " seeds" : std::string()) +
              " at NaN, +-inf, -0, denormals, just inside and outside 0 and 1, +-FLT_MAX and "
              "random positions: " +
              std::to_string(drawn) + " drawn (returned 0), " + std::to_string(declined) +
              " declined (returned 1)");
}

} // namespace
} // namespace mixhost

// Under AddressSanitizer, freed memory waits in a quarantine and the
// resident size grows by it: the heap in use is read from the sanitizer
// instead. Null where the program is built without one (and on Windows,
// which has no weak symbols to find it by).
#if !defined(_WIN32)
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));
#endif

namespace mixhost {
namespace {

#if defined(_WIN32)
size_t (*const sanitizerAllocatedBytes)() = nullptr;
#else
size_t (*const sanitizerAllocatedBytes)() = __sanitizer_get_current_allocated_bytes;
#endif

// Memory of this process in bytes, 0 when unknown: resident memory, or the
// heap in use under a sanitizer.
size_t residentBytes() {
    if (sanitizerAllocatedBytes != nullptr)
        return sanitizerAllocatedBytes();
#if defined(_WIN32)
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)
               ? static_cast<size_t>(counters.WorkingSetSize)
               : 0;
#else
    FILE* file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr)
        return 0;
    unsigned long pages = 0;
    unsigned long resident = 0;
    const bool read = std::fscanf(file, "%lu %lu", &pages, &resident) == 2;
    std::fclose(file);
    return read ? static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE)) : 0;
#endif
}

// The plug-in's memory over the long frame run: measured once it has warmed
// up (a tenth of the run) and at the end; growth beyond a bound that a
// steady plug-in does not reach is a warning with the figures. The run
// stops early once the growth is beyond doubt, so that a fast leak does
// not take the machine's memory.
void checkMemoryGrowth(CheckContext& c) {
    constexpr double kMiB = 1024.0 * 1024.0;
    constexpr size_t kAllowed = 16u << 20; // a steady plug-in and driver stay well below
    constexpr size_t kEnough = 512u << 20; // growth beyond doubt: the run stops
    Harness h(c);
    TransitionPtr plugin = h.openStartAndInit(32, 32);
    if (plugin == nullptr)
        return;
    const int frames = std::max(20, hostileFrames(c.options));
    const int warmUp = std::max(10, frames / 10);
    std::srand(c.options.seed);
    size_t start = 0;
    size_t end = 0;
    int drawn = 0;
    for (int frame = 0; frame < frames; ++frame) {
        // Moves back and forth, with rests at both ends.
        const int step = frame % 40;
        const float position = step < 20 ? step / 19.0f : (39 - step) / 19.0f;
        (void)h.drawChecked(plugin.get(), position);
        // As a host finishes each frame (it reads it back or shows it), so
        // that the driver's queued work is not counted as the plug-in's.
        glFinish();
        ++drawn;
        if (frame + 1 == warmUp)
            start = residentBytes();
        if (frame + 1 > warmUp && (frame % 8 == 0 || frame + 1 == frames)) {
            end = residentBytes();
            if (end > start + kEnough)
                break;
        }
    }
    (void)h.close(plugin.get());
    const int measured = drawn - warmUp;
    const double grown = end > start ? static_cast<double>(end - start) : 0.0;
    const bool sanitized = sanitizerAllocatedBytes != nullptr;
    char text[256];
    std::snprintf(text, sizeof text,
                  "%s %.1f MiB after %d frames, %.1f MiB after %d (%+.1f MiB, %.1f KiB a frame)",
                  sanitized ? "heap in use" : "resident memory", static_cast<double>(start) / kMiB,
                  warmUp, static_cast<double>(end) / kMiB, drawn, grown / kMiB,
                  measured > 0 ? grown / 1024.0 / measured : 0.0);
    c.details = {
        {"frames", drawn},         {"measure", sanitized ? "heap in use (sanitizer)" : "resident"},
        {"warmUpFrames", warmUp},  {"residentStartBytes", start},
        {"residentEndBytes", end}, {"growthBytesPerFrame", measured > 0 ? grown / measured : 0.0}};
    if (start == 0 || end == 0) {
        c.summary("resident memory could not be read; " + std::to_string(drawn) + " frames drawn");
        return;
    }
    if (end > start + kAllowed)
        c.warn("the plug-in's memory grows: " + std::string(text));
    c.summary(text);
}

void checkHostileHost(CheckContext& c) {
    Harness h(c);
    TransitionPtr plugin = h.openStartAndInit(48, 32);
    if (plugin == nullptr)
        return;
    Host& host = h.host();
    const float positions[] = {0.0f, 0.25f, 0.5f, 1.0f, 0.75f, 0.0f};
    int frames = 0;
    auto run = [&](const std::string& setting) {
        for (float position : positions) {
            (void)h.drawChecked(plugin.get(), position);
            ++frames;
            if (currentProgram() != 0)
                c.fail("program left current with " + setting);
        }
    };
    // Missing vertices or textures, for one deck or both.
    for (int deck = 1; deck <= 3; ++deck) {
        const bool one = deck == 1 || deck == 3;
        const bool two = deck == 2 || deck == 3;
        host.faults.nullVertices[1] = one;
        host.faults.nullVertices[2] = two;
        run("null vertices for deck " + std::string(deck == 3 ? "1 and 2" : std::to_string(deck)));
        host.faults.nullVertices[1] = host.faults.nullVertices[2] = false;
        host.faults.zeroTexture[1] = one;
        host.faults.zeroTexture[2] = two;
        run("texture 0 for deck " + std::string(deck == 3 ? "1 and 2" : std::to_string(deck)));
        host.faults.zeroTexture[1] = host.faults.zeroTexture[2] = false;
    }
    // Decks of different sizes, and odd rectangles and levels.
    host.deck(1).setPicture(makeTestCard(1, 64, 48));
    host.deck(2).setPicture(makeTestCard(2, 13, 97));
    host.deck(2).setRect({10, 5, 20, 24});
    run("decks of 64x48 and 13x97 pictures and different rectangles");
    host.deck(2).setRect({0, 0, 0, 0});
    run("an empty rectangle for deck 2");
    host.deck(1).setRect({40, 30, -35, -25});
    run("a rectangle of negative size for deck 1");
    host.deck(1).setRect({-1e6f, -1e6f, 2e6f, 2e6f});
    run("a rectangle far beyond the output");
    host.deck(1).setLevel(0.0f);
    host.deck(2).setLevel(0.5f);
    run("levels 0 and 0.5");
    (void)h.close(plugin.get());
    c.summary(std::to_string(frames) +
              " frames with null vertices, texture 0, decks of different sizes, empty, negative "
              "and huge rectangles and levels 0 and 0.5: no error, no program left current");
}

// A service call as the plug-in made it: "GetDeckTexture(0, 3, &texture)".
std::string describeCall(const ServiceCall& call) {
    const std::string deck = std::to_string(call.deck);
    switch (call.kind) {
    case ServiceCall::GetDeckVertices:
        return "GetDeckVertices(" + deck + ")";
    case ServiceCall::RenderDeck:
        return "RenderDeck(" + deck + ", " + (call.vertices == nullptr ? "null" : "vertices") + ")";
    case ServiceCall::GetDeckTexture:
        return "GetDeckTexture(" + std::to_string(call.reserved) + ", " + deck + ", " +
               (call.nullOut ? "null" : "&texture") + ")";
    case ServiceCall::GetOutputSize:
        break;
    }
    return std::string("GetOutputSize(") + (call.nullOut ? "a null pointer" : "&width, &height") +
           ")";
}

void checkServiceArguments(CheckContext& c) {
    Harness h(c);
    TransitionPtr plugin = h.openStartAndInit(32, 32);
    if (plugin == nullptr)
        return;
    h.host().recordServiceCalls = true;
    for (float position : {0.0f, 0.2f, 0.8f, 1.0f, 0.6f, 0.0f})
        (void)h.drawChecked(plugin.get(), position);
    h.host().recordServiceCalls = false;
    size_t calls = 0;
    for (const ServiceCall& call : h.host().serviceCalls) {
        calls += call.kind != ServiceCall::GetOutputSize ? 1 : 0;
        if (call.kind != ServiceCall::GetOutputSize && call.deck != 1 && call.deck != 2)
            c.fail(describeCall(call) + " asked for deck " + std::to_string(call.deck) +
                   ", which is neither 1 nor 2");
        if (call.kind == ServiceCall::GetDeckTexture && call.reserved != 0)
            c.fail(describeCall(call) + ": the first argument is " + std::to_string(call.reserved) +
                   ", not 0");
        if (call.nullOut)
            c.fail(describeCall(call) + " passed a null pointer for the answer");
        // The host gave vertices for both decks here: none is a fault.
        if (call.kind == ServiceCall::RenderDeck && call.vertices == nullptr)
            c.fail(describeCall(call) + " passed no vertices");
    }
    if (calls == 0)
        c.fail("six frames made no call of the deck services");
    (void)h.close(plugin.get());
    c.summary(std::to_string(calls) +
              " deck service calls in six frames, all for deck 1 or 2 with pointers to answer "
              "into, GetDeckTexture with 0 first");
}

// The time of a frame (OnDraw and glFinish) at size x size against the
// host's own draw of one deck.
void timeFrames(CheckContext& c, int width, int height) {
    Harness h(c);
    TransitionPtr plugin = h.openStartAndInit(width, height);
    if (plugin == nullptr)
        return;
    (void)h.drawChecked(plugin.get(), 0.0f);
    using Clock = std::chrono::steady_clock;
    // 100 frames, or as many as two seconds allow (three at least): a
    // plug-in a second a frame is told as surely in three.
    const int most = 100;
    const auto enough = std::chrono::seconds(2);
    int frames = 0;
    glFinish();
    Clock::time_point start = Clock::now();
    while (frames < most && (frames < 3 || Clock::now() - start < enough)) {
        (void)h.drawChecked(plugin.get(), 0.01f + 0.98f * frames / most);
        glFinish();
        ++frames;
    }
    const double pluginMs =
        std::chrono::duration<double, std::milli>(Clock::now() - start).count() / frames;
    start = Clock::now();
    for (int i = 0; i < most; ++i) {
        h.host().beginFrame();
        h.host().drawDeck(1, h.host().deck(1).vertices());
        glFinish();
    }
    const double hostMs =
        std::chrono::duration<double, std::milli>(Clock::now() - start).count() / most;
    (void)h.close(plugin.get());
    const char* threads = std::getenv("LP_NUM_THREADS");
    char text[200];
    std::snprintf(text, sizeof text,
                  "%.3f ms a frame at %dx%d (the host's own deck draw: %.3f ms), LP_NUM_THREADS=%s",
                  pluginMs, width, height, hostMs, threads != nullptr ? threads : "unset");
    c.details = {{"frameMs", pluginMs},
                 {"frames", frames},
                 {"hostDeckMs", hostMs},
                 {"width", width},
                 {"height", height}};
    if (pluginMs > 1000.0)
        c.fail(std::string("absurdly slow: ") + text);
    c.summary(text);
}

void checkTiming(CheckContext& c) {
    timeFrames(c, 256, 256);
}

void checkTimingFullSize(CheckContext& c) {
    timeFrames(c, 1920, 1080);
}

// The first frames of the first move after OnDeviceInit, in this fresh
// process, against a steady frame: a driver that compiles a draw's code
// lazily makes the frames a DJ sees first the slowest.
void checkFirstFrames(CheckContext& c) {
    const int width = 1920;
    const int height = 1080;
    Harness h(c);
    if (!h.open(width, height))
        return;
    TransitionPtr plugin = h.start();
    if (plugin == nullptr)
        return;
    h.host().blend = true;
    using Clock = std::chrono::steady_clock;
    auto timed = [&](auto work) {
        glFinish();
        const Clock::time_point start = Clock::now();
        work();
        glFinish();
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    const double initMs = timed([&] { (void)h.init(plugin.get()); });
    (void)timed([&] { (void)h.drawChecked(plugin.get(), 0.0f); }); // at rest: the host's own draw
    std::vector<double> move;
    const int frames = 48;
    for (int i = 1; i <= frames; ++i)
        move.push_back(timed(
            [&] { (void)h.drawChecked(plugin.get(), static_cast<float>(i) / (frames + 1)); }));
    (void)h.close(plugin.get());
    const double first = move[0];
    const double nextWorst = *std::max_element(move.begin() + 1, move.begin() + 8);
    // The steady frame: the median of the move's last 24 frames.
    std::vector<double> tail(move.end() - 24, move.end());
    std::nth_element(tail.begin(), tail.begin() + 12, tail.end());
    const double steady = tail[12];
    const double worst = std::max(first, nextWorst);
    char text[240];
    std::snprintf(text, sizeof text,
                  "at %dx%d the first frame of the move took %.1f ms and the worst of the next "
                  "seven %.1f ms, against %.1f ms for a steady frame (%.1fx); OnDeviceInit %.1f ms",
                  width, height, first, nextWorst, steady, steady > 0 ? worst / steady : 0.0,
                  initMs);
    c.details = {{"firstMs", first},
                 {"worstOfNextSevenMs", nextWorst},
                 {"steadyMs", steady},
                 {"onDeviceInitMs", initMs},
                 {"frameMs", move}};
    if (worst > 3.0 * steady)
        c.warn(std::string("slow start of a move: ") + text);
    c.summary(text);
}

// With two flat-colour decks, what each frame of a move out and back shows
// of each deck (a pixel half way between the colours is half of each): the
// entered deck's part starts at 0, ends at 1 and never falls back by more
// than a small tolerance, and the frames across the whole move show a deck
// at all. A dip to black over the middle shows neither for a few frames; a
// plug-in that shows neither over most of the move fails.
void checkCoverage(CheckContext& c) {
    const int width = 64;
    const int height = 32;
    const double tolerance = 0.02;
    const int steps = 41;
    const double failShare = 0.5; // of the move's frames showing neither deck
    const double warnShare = 0.2;
    Harness h(c);
    if (!h.open(width, height))
        return;
    const Rgba colours[2] = {{230, 30, 30, 255}, {30, 30, 230, 255}};
    for (int deck = 1; deck <= 2; ++deck)
        h.host().deck(deck).setPicture(solidImage(width, height, colours[deck - 1]));
    TransitionPtr plugin = h.start();
    if (plugin == nullptr)
        return;
    std::srand(c.options.seed);
    (void)h.init(plugin.get());
    nlohmann::ordered_json curves = nlohmann::ordered_json::object();
    int blankFrames = 0;
    auto percent = [](double share) { return formatNumber(share * 100.0, 1) + "%"; };
    for (int leg = 0; leg < 2; ++leg) {
        // Out from 0 to 1 enters deck 2; back from 1 to 0 enters deck 1.
        const Rgba entered = colours[leg == 0 ? 1 : 0];
        const Rgba left = colours[leg == 0 ? 0 : 1];
        const std::string name = leg == 0 ? "0 to 1" : "1 to 0";
        const float rest = leg == 0 ? 0.0f : 1.0f;
        for (int i = 0; i < 2; ++i)
            (void)h.drawChecked(plugin.get(), rest);
        nlohmann::ordered_json curve = nlohmann::ordered_json::array();
        double highest = 0.0;
        bool flickered = false;
        int blank = 0;
        float firstBlank = 0.0f;
        float lastBlank = 0.0f;
        for (int i = 0; i < steps; ++i) {
            const float progress = static_cast<float>(i) / (steps - 1);
            const float position = leg == 0 ? progress : 1.0f - progress;
            (void)h.drawChecked(plugin.get(), position);
            // first: the deck left, second: the deck entered.
            Image frame = h.host().readFrame();
            // A blending host's pixels are already composited over black.
            if (h.host().blend)
                makeOpaque(frame);
            const DeckShares shares = frameDeckShares(frame, left, entered);
            const double part = shares.secondPart();
            curve.push_back({{"position", position},
                             {"left", shares.first},
                             {"entered", shares.second},
                             {"enteredPart", part < 0 ? nlohmann::ordered_json(nullptr)
                                                      : nlohmann::ordered_json(part)}});
            const std::string at = "moving " + name + ", OnDraw(" + describe(position) + ")";
            if (part < 0) {
                if (blank++ == 0)
                    firstBlank = position;
                lastBlank = position;
            }
            if (i == 0 && part > tolerance)
                c.fail(at + " already shows " + percent(part) +
                       " of the deck being entered where 0 was expected");
            if (i == steps - 1 && part < 1.0 - tolerance)
                c.fail(at + " shows " +
                       (part < 0 ? std::string("neither deck")
                                 : percent(part) + " of the deck being entered") +
                       " where all of it was expected");
            if (part < 0)
                continue;
            if (!flickered && part < highest - tolerance) {
                flickered = true;
                c.fail("moving " + name + ", the deck being entered fell back from " +
                       percent(highest) + " to " + percent(part) + " of what shows at OnDraw(" +
                       describe(position) + ")");
            }
            highest = std::max(highest, part);
        }
        blankFrames += blank;
        if (blank > 0) {
            const std::string text = "moving " + name + ", " + std::to_string(blank) + " of " +
                                     std::to_string(steps) + " frames (from " +
                                     describe(firstBlank) + " to " + describe(lastBlank) +
                                     ") show neither deck";
            if (blank > failShare * steps)
                c.fail(text + ": the move shows nothing over most of its length");
            else if (blank > warnShare * steps)
                c.warn(text + ": a long stretch of black");
        }
        curves[name] = curve;
    }
    (void)h.close(plugin.get());
    c.details = {{"coverage", curves}};
    c.summary("with two flat-colour decks, the " + std::to_string(2 * steps) +
              " frames across the move out and back show a deck" +
              (blankFrames > 0 ? " (but " + std::to_string(blankFrames) + ", a dip to black)"
                               : std::string()) +
              ", the entered deck's part going from 0 to 1 and never falling by more than " +
              formatNumber(tolerance * 100.0, 0) + "%");
}

} // namespace

const std::vector<Check>& frameChecks() {
    static const std::vector<Check> checks = {
        {"frames.endpoints", "the start and end of a move show the right deck", 1, checkEndpoints},
        {"frames.hostile-positions", "thousands of frames at hostile positions", 2,
         checkHostilePositions},
        {"frames.hostile-host", "missing vertices and textures, odd decks", 2, checkHostileHost},
        {"frames.memory-growth", "the plug-in's memory over the long frame run", 2,
         checkMemoryGrowth},
        {"services.arguments", "the deck services are called with valid arguments", 2,
         checkServiceArguments},
        {"frames.coverage", "what each frame across a move shows of each deck", 2, checkCoverage},
        {"timing", "time a frame takes", 3, checkTiming},
        {"timing.first-frames", "the first frames of a move against a steady frame", 7,
         checkFirstFrames},
        {"timing.full-size", "time a frame takes at 1920x1080", 8, checkTimingFullSize},
    };
    return checks;
}

} // namespace mixhost
