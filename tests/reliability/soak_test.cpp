// Several plug-in objects alive at once, each with its own host, driven for a
// long run of frames whose positions, host faults and device calls are drawn
// at random from a fixed seed. Every frame is checked against what the
// plug-in must do for it; at the end nothing the plug-in made may be left in
// the context, and the process may not have grown.
//
// VELMORAN_SOAK_SECONDS sets the length (60 by default), VELMORAN_SOAK_SEED
// the seed. Run `ctest -L soak -V` to see the figures.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "validate/HostileValues.h"
#include "PluginTest.h"

namespace reliability {
namespace {

// Falls back when the variable is unset, empty, not a number, zero, negative or NaN, since NaN > 0
// is false. Text after the number is ignored, so "90s" gives 90. A seed of 0 can't be chosen this
// way: it yields the default.
double envNumber(const char* name, double fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return fallback;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    return end != text && value > 0 ? value : fallback;
}

// Resident memory of the process, in KiB, once the renderer has finished
// its queued work and the allocator has handed back what it keeps free.
long residentKiB() {
    // The finish has to come before the trim, because memory held for queued drawing can't be
    // handed back until that drawing is done.
    glFinish();
    malloc_trim(0);
    long pages = 0;
    long resident = 0;
    // The first two fields of statm are the total and the resident size, both in pages, hence the
    // scaling below: 1000 pages of 4096 bytes give 4000 KiB. If the file can't be read the result
    // is 0.
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Nine significant digits tell any two different finite floats apart, and the hexadecimal word
// also shows a NaN's payload.
std::string bits(float value) {
    uint32_t word = 0;
    std::memcpy(&word, &value, sizeof word);
    char text[64];
    std::snprintf(text, sizeof text, "%.9g (0x%08x)", static_cast<double>(value), word);
    return text;
}

// Crossfader positions: rest values, ordinary moves and hostile values.
class Positions {
public:
    enum Kind { Rest, Move, Hostile };

    // Of 100 rolls, 25 give a rest value, 40 an ordinary move, 7 a random bit pattern and 28 an
    // entry of the hostile list. `kind` names the branch taken, not the value: a move may come out
    // as exactly 0, so frame() looks at the position itself to decide whether it is at rest.
    float draw(std::mt19937& random, Kind& kind) {
        const unsigned roll = random() % 100;
        if (roll < 25) {
            kind = Rest;
            const float rest[] = {0.0f, -0.0f, 1.0f};
            return rest[random() % 3];
        }
        if (roll < 65) {
            kind = Move;
            return std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
        }
        kind = Hostile;
        if (roll < 72) {
            // Any bit pattern at all: NaNs with payloads, denormals, huge values.
            const uint32_t word = static_cast<uint32_t>(random());
            float value = 0;
            std::memcpy(&value, &word, sizeof value);
            return value;
        }
        return hostile_[random() % hostile_.size()];
    }

private:
    const std::vector<float>& hostile_ = mixhost::hostileFloats();
};

// One plug-in object with its host, and what the plug-in's state must be.
// The fixture owns both.
struct Subject {
    // A Subject is copied into subjects_, so these are plain pointers that must stay good while
    // further hosts are added.
    mixhost::Host* host = nullptr;
    IMixPluginVideoTransition8* plugin = nullptr;
    CFBundleRef bundle = nullptr;
    bool noisePresent = true;
    int* reverse = nullptr; // where the plug-in asked the host to keep "Reverse"
    // Model of the plug-in's state.
    bool initialized = false;
    // Set by an init that finds the noise picture, cleared by deviceClose().
    bool seedEnabled = false;
    // True from creation until the first frame. OnDeviceInit and OnDeviceClose leave it alone.
    bool pendingReset = true;
    // Whether the last sampled position was on the upper half; kept between samples and through a
    // device close.
    bool highSide = false;

    CVelmoran* velmoran() const { return gltest::velmoran(plugin); }
};

// Counts for the closing report. They decide no verdict, but `frames` also paces the clock checks
// and is quoted in failure messages. Each completed frame is counted in exactly one of restFrames,
// drawnFrames and refusedFrames.
struct Figures {
    long frames = 0;
    long restFrames = 0;
    long drawnFrames = 0;
    long refusedFrames = 0;
    long moves = 0;
    long hostile = 0;
    long nonFinite = 0;
    long faultFrames = 0;
    long nullVertexFaults = 0;
    long zeroTextureFaults = 0;
    long inits = 0;
    long failedInits = 0;
    long implicitInits = 0;
    long closes = 0;
    long reverseWrites = 0;
    long deckChanges = 0;
    long replacements = 0;
    long censuses = 0;
};

// Each step method updates the model in Subject, calls the plug-in and compares the two through
// checkState(). A new step must keep the model in line with the plug-in, or the next check of that
// object fails.
class Soak : public gltest::PluginTest {
protected:
    void SetUp() override {
        // A fatal failure in the base set-up only returns from that function, so it has to be
        // asked for before going on.
        PluginTest::SetUp();
        if (HasFatalFailure())
            return;
        emptyBundle_ = bundleRef(makeBundleFolder(newFolder(), "NoNoise.bundle"));
        ASSERT_NE(emptyBundle_, nullptr);
    }

    // Stops the run at the first thing that is wrong, saying where.
    bool check(bool ok, const std::string& what) {
        // Only the first failure is reported; what follows it is likely to be a consequence. The
        // failure is non-fatal, so callers go on until they test the return value or failed().
        // `frames` counts completed frames, so a failure in the very first one reads "frame 0".
        if (!ok && failure_.empty()) {
            failure_ = "frame " + std::to_string(figures_.frames) + ", object " +
                       std::to_string(current_) + ": " + what;
            ADD_FAILURE() << failure_;
        }
        return ok;
    }
    bool failed() const { return !failure_.empty(); }

    bool noGlError(const char* after) {
        // OpenGL keeps an error until it is fetched, so this is asked after each step; otherwise
        // an error would be blamed on a later call.
        const GLenum error = gltest::takeGlError();
        return check(error == GL_NO_ERROR,
                     std::string("OpenGL error 0x") + hex(error) + " after " + after);
    }
    static std::string hex(unsigned value) {
        char text[16];
        std::snprintf(text, sizeof text, "%x", value);
        return text;
    }

    // Keeps the highest program or texture name seen, which sets how far census() searches.
    void note(GLuint name) { highestName_ = std::max(highestName_, name); }

    void createPlugin(Subject& subject) {
        // Cleared first, so that the count of one below covers this object alone and not the one
        // it replaces.
        subject.host->parameters.clear();
        mixhost::StartResults started;
        subject.plugin = start(*subject.host, subject.bundle, &started);
        if (!check(subject.plugin != nullptr, "the factory refused"))
            return;
        check(started.load == S_OK, "OnLoad failed");
        if (!check(subject.host->parameters.size() == 1, "OnLoad declared no parameter"))
            return;
        // The pointer leads into the plug-in object itself, so it dangles once that object is
        // released and must be fetched again for each new one.
        subject.reverse = subject.host->parameters[0].value;
        check(subject.reverse == &subject.velmoran()->reverse,
              "Reverse is not kept in the object's reverse");
        // A new object starts from a clean model; without this, a replacement would be judged by
        // its predecessor's state.
        subject.initialized = false;
        subject.seedEnabled = false;
        subject.pendingReset = true;
        subject.highSide = false;
    }

    void addSubject(int width, int height, bool noisePresent, std::mt19937& random) {
        Subject subject;
        subject.host = &addHost(width, height);
        subject.host->recordServiceCalls = true;
        subject.noisePresent = noisePresent;
        subject.bundle = noisePresent ? module().bundle() : emptyBundle_;
        // Decks are numbered from 1 here, as in the fault arrays. Both get their pictures before
        // the plug-in starts.
        for (int deck = 1; deck <= 2; ++deck)
            newPicture(subject.host->deck(deck), random);
        createPlugin(subject);
        subjects_.push_back(subject);
        noGlError("setting up a host");
    }

    void newPicture(mixhost::Deck& deck, std::mt19937& random) {
        mixhost::Image picture;
        // Sides run from 1 to 9, so single pixels, odd widths and sizes that are no power of two
        // all occur. The largest picture takes 9 * 9 * 4 = 324 bytes.
        picture.width = 1 + static_cast<int>(random() % 9);
        picture.height = 1 + static_cast<int>(random() % 9);
        picture.rgba.resize(static_cast<size_t>(picture.width) * picture.height * 4);
        for (unsigned char& sample : picture.rgba)
            sample = static_cast<unsigned char>(random());
        deck.setPicture(picture);
        // Noted after each upload, in case the deck now has a different texture name.
        note(deck.texture());
    }

    // The state the plug-in's members must show after what the model knows.
    void checkState(Subject& s, float seedBefore, bool sampledWithSeed) {
        const CVelmoran& v = *s.velmoran();
        check(v.shader.initialized == s.initialized, "shader.initialized differs");
        // The program is expected even for an object without a noise picture: its init returns
        // S_FALSE but still counts as initialized.
        check((v.shader.program != 0) == s.initialized, "program held or missing");
        check((v.noiseTexture.textureId != 0) == (s.initialized && s.noisePresent),
              "noise texture held or missing");
        check(v.crossFader.seedEnabled == s.seedEnabled, "seed drawing switched wrongly");
        check(v.crossFader.pendingReset == s.pendingReset, "tracker's first sampling");
        check(v.crossFader.highSide == s.highSide, "tracker's side");
        // Both comparisons are false for NaN, so a NaN seed fails here too.
        check(v.crossFader.seed >= 0.0f && v.crossFader.seed <= 5.0f,
              "seed " + bits(v.crossFader.seed) + " outside 0 .. 5");
        if (!sampledWithSeed)
            check(v.crossFader.seed == seedBefore, "seed changed without sampling");
        // Noting the names on every check keeps the search range of census() ahead of what the
        // plug-in has created.
        note(v.shader.program);
        note(v.noiseTexture.textureId);
    }

    // What the plug-in must ask of the host for this frame, and return.
    static std::vector<mixhost::ServiceCall> expectedCalls(const Subject& s, float position,
                                                           HRESULT& result) {
        using Call = mixhost::ServiceCall;
        // Reads highSide, so frame() must bring the model up to date for this position before
        // calling.
        mixhost::Host& host = *s.host;
        const auto vertices = [&host](int deck) {
            return host.faults.nullVertices[deck] ? nullptr : host.deck(deck).vertices();
        };
        const auto texture = [&host](int deck) {
            return host.faults.zeroTexture[deck] ? 0u : host.deck(deck).texture();
        };
        result = S_OK;
        // Negative zero equals 0.0f and so counts as rest on deck 1. At rest one deck is passed
        // straight through: its vertices go to RenderDeck even when a fault made them null, the
        // texture is not asked for, and the result stays S_OK.
        if (position == 0.0f || position == 1.0f) {
            const int deck = position == 0.0f ? 1 : 2;
            return {{Call::GetDeckVertices, deck, vertices(deck), 0, 0},
                    {Call::RenderDeck, deck, vertices(deck), 0, 0}};
        }
        // The transition runs from the deck it last rested on. With Reverse 0 and a last rest at
        // 1.0, position 0.7 goes from deck 2 to deck 1. Any nonzero Reverse, negative ones
        // included, fixes the direction at 1 to 2.
        int from = 1;
        int to = 2;
        if (*s.reverse == 0 && s.highSide)
            std::swap(from, to);
        // Both decks are asked for vertices even if the first answer is null. A null then ends the
        // frame before any texture is asked for.
        std::vector<Call> calls = {{Call::GetDeckVertices, from, vertices(from), 0, 0},
                                   {Call::GetDeckVertices, to, vertices(to), 0, 0}};
        if (vertices(from) == nullptr || vertices(to) == nullptr) {
            result = S_FALSE;
            return calls;
        }
        // Likewise both textures are asked for, even if the first is 0.
        calls.push_back({Call::GetDeckTexture, from, nullptr, 0, texture(from)});
        calls.push_back({Call::GetDeckTexture, to, nullptr, 0, texture(to)});
        if (texture(from) == 0 || texture(to) == 0)
            result = S_FALSE;
        return calls;
    }

    void deviceInit(Subject& s) {
        ++figures_.inits;
        // Taken before the call, since checkState() demands that an init leaves the seed exactly
        // as it was.
        const float seed = s.velmoran()->crossFader.seed;
        const HRESULT result = s.plugin->OnDeviceInit();
        noGlError("OnDeviceInit");
        check(result == (s.noisePresent ? S_OK : S_FALSE),
              "OnDeviceInit returned " + std::to_string(result));
        figures_.failedInits += result == S_OK ? 0 : 1;
        // This may be a second init without a close between. The model expects the same outcome as
        // for a first one.
        s.initialized = true;
        s.seedEnabled = s.seedEnabled || s.noisePresent;
        checkState(s, seed, false);
        check(glIsProgram(s.velmoran()->shader.program), "the program is not alive");
    }

    void deviceClose(Subject& s) {
        ++figures_.closes;
        const float seed = s.velmoran()->crossFader.seed;
        // The names are read before the close, because afterwards the object must show 0 for both.
        // Closing an object that is already closed must also return S_OK; its names are then 0 and
        // the two liveness checks pass trivially.
        const GLuint program = s.velmoran()->shader.program;
        const GLuint texture = s.velmoran()->noiseTexture.textureId;
        check(s.plugin->OnDeviceClose() == S_OK, "OnDeviceClose failed");
        noGlError("OnDeviceClose");
        s.initialized = false;
        s.seedEnabled = false;
        checkState(s, seed, false);
        check(!(program != 0 && glIsProgram(program)), "OnDeviceClose left the program alive");
        check(!(texture != 0 && glIsTexture(texture)), "OnDeviceClose left the texture alive");
    }

    void frame(Subject& s, float position) {
        // Drawing on a closed object must initialize it on the way. A missing noise picture does
        // not show in OnDraw's result, unlike in OnDeviceInit's.
        if (!s.initialized) {
            ++figures_.implicitInits;
            s.initialized = true;
            s.seedEnabled = s.seedEnabled || s.noisePresent;
        }
        // The side is sampled only at rest or on the first frame of an object. If a new object is
        // first drawn at 0.7, highSide becomes true and stays so for a following 0.3, until a rest
        // at 0 clears it.
        const bool samples = position == 0.0f || position == 1.0f || s.pendingReset;
        if (samples) {
            s.pendingReset = false;
            // Written as a negation so that NaN lands on the high side: NaN < 0.5 is false.
            s.highSide = !(position < 0.5f);
        }
        HRESULT expected = S_OK;
        const std::vector<mixhost::ServiceCall> calls = expectedCalls(s, position, expected);

        const float seed = s.velmoran()->crossFader.seed;
        // The record must hold this frame's calls only, as it is compared whole with the expected
        // list.
        s.host->serviceCalls.clear();
        s.host->beginFrame();
        if (!noGlError("the host's own frame set-up"))
            return;
        const HRESULT result = s.plugin->OnDraw(position);
        if (!noGlError(("OnDraw(" + bits(position) + ")").c_str()))
            return;
        // Starts at -1 so that a query that writes nothing can't pass for "no program".
        GLint program = -1;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        check(program == 0, "a program is left current");
        check(result == expected, "OnDraw(" + bits(position) + ") returned " +
                                      std::to_string(result) + ", expected " +
                                      std::to_string(expected));
        const ::testing::AssertionResult asked =
            gltest::sameServiceCalls(s.host->serviceCalls, calls);
        check(asked, "OnDraw(" + bits(position) + ") with Reverse " + std::to_string(*s.reverse) +
                         " " + asked.message());
        // A sampling frame with seed drawing on may pick any seed, so then only its range is
        // checked; on other frames it must be unchanged to the bit pattern's value.
        checkState(s, seed, samples && s.seedEnabled);
        glFlush();

        ++figures_.frames;
        if (position == 0.0f || position == 1.0f)
            ++figures_.restFrames;
        else if (result == S_OK)
            ++figures_.drawnFrames;
        else
            ++figures_.refusedFrames;
    }

    void drawFaults(Subject& s, std::mt19937& random) {
        // All four faults are drawn afresh, each with a chance of 6 in 100, and then hold for this
        // host until its next draw. About 78 of 100 draws (0.94 to the fourth power) leave the
        // host without a fault.
        mixhost::HostFaults& faults = s.host->faults;
        for (int deck = 1; deck <= 2; ++deck) {
            faults.nullVertices[deck] = random() % 100 < 6;
            faults.zeroTexture[deck] = random() % 100 < 6;
        }
    }

    void changeDeck(Subject& s, std::mt19937& random) {
        ++figures_.deckChanges;
        mixhost::Deck& deck = s.host->deck(1 + static_cast<int>(random() % 2));
        std::uniform_real_distribution<float> place(-48.0f, 96.0f);
        const float hostile[] = {std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::infinity(), -1e30f, 1e30f, 0.0f};
        switch (random() % 4) {
        case 0:
            deck.setRect({place(random), place(random), place(random), place(random)});
            break;
        case 1:
            // Values in braces are evaluated from left to right, so the order of random draws, and
            // with it the run for a given seed, is fixed. As plain function arguments they would
            // have no fixed order.
            deck.setRect(
                {hostile[random() % 5], place(random), hostile[random() % 5], place(random)});
            break;
        case 2: {
            const float levels[] = {0.0f, 1.0f,  0.5f,
                                    2.0f, -0.5f, std::numeric_limits<float>::quiet_NaN()};
            deck.setLevel(random() % 2 == 0
                              ? std::uniform_real_distribution<float>(0.0f, 1.0f)(random)
                              : levels[random() % 6]);
            break;
        }
        default:
            newPicture(deck, random);
        }
        noGlError("the host's deck change");
    }

    void replace(Subject& s) {
        ++figures_.replacements;
        // Read now, because the object can't be asked after Release.
        const GLuint program = s.velmoran()->shader.program;
        const GLuint texture = s.velmoran()->noiseTexture.textureId;
        check(release(s.plugin) == S_OK, "Release failed");
        s.plugin = nullptr;
        noGlError("Release");
        // These checks must precede createPlugin(), as the new object may be given the same names
        // again.
        check(!(program != 0 && glIsProgram(program)), "Release left the program alive");
        check(!(texture != 0 && glIsTexture(texture)), "Release left the texture alive");
        createPlugin(s);
    }

    std::set<GLuint> deckTextures() const {
        std::set<GLuint> names;
        for (const Subject& subject : subjects_)
            for (int deck = 1; deck <= 2; ++deck)
                names.insert(subject.host->deck(deck).texture());
        return names;
    }

    // Exactly what the live objects and the hosts hold is alive: no program,
    // shader or texture more.
    void census() {
        ++figures_.censuses;
        // Comparing whole sets catches both directions: an object left behind, and one deleted
        // that a plug-in or host still holds.
        std::set<GLuint> programs;
        std::set<GLuint> textures = deckTextures();
        for (const Subject& subject : subjects_) {
            if (subject.plugin == nullptr)
                continue;
            if (subject.velmoran()->shader.program != 0)
                programs.insert(subject.velmoran()->shader.program);
            if (subject.velmoran()->noiseTexture.textureId != 0)
                textures.insert(subject.velmoran()->noiseTexture.textureId);
        }
        // The 256 names beyond the highest one noted give room to find objects that no member of
        // the plug-in points to.
        const mixhost::GlObjects alive = mixhost::liveGlObjects(highestName_ + 256);
        check(alive.programs == programs, "programs alive " +
                                              mixhost::describeNames(alive.programs) +
                                              ", expected " + mixhost::describeNames(programs));
        check(alive.shaders.empty(), "shaders alive " + mixhost::describeNames(alive.shaders));
        check(alive.textures == textures, "textures alive " +
                                              mixhost::describeNames(alive.textures) +
                                              ", expected " + mixhost::describeNames(textures));
    }

    CFBundleRef emptyBundle_ = nullptr;
    std::vector<Subject> subjects_;
    Figures figures_;
    size_t current_ = 0;
    GLuint highestName_ = 0;
    std::string failure_;
};

TEST_F(Soak, ManyObjectsUnderAHostileHost) {
    const double seconds = envNumber("VELMORAN_SOAK_SECONDS", 60.0);
    const uint32_t seed = static_cast<uint32_t>(envNumber("VELMORAN_SOAK_SEED", 20261218.0));
    std::printf("soak: seed %u, %.0f s, renderer %s, LP_NUM_THREADS %s\n", seed, seconds,
                context().renderer().c_str(),
                std::getenv("LP_NUM_THREADS") != nullptr ? std::getenv("LP_NUM_THREADS") : "unset");
    std::mt19937 random(seed);

    // Output sizes differ; two objects find no noise picture in their bundle.
    const struct {
        int width;
        int height;
        bool noise;
    } setups[] = {{32, 32, true}, {32, 32, true}, {17, 9, false},
                  {1, 1, true},   {64, 16, true}, {32, 32, false}};
    for (const auto& setup : setups)
        addSubject(setup.width, setup.height, setup.noise, random);
    ASSERT_FALSE(failed());
    census();

    Positions positions;
    using Clock = std::chrono::steady_clock;
    // A steady clock, so setting the system time can't stretch or cut the run. The choices drawn
    // depend on the seed alone; the time only decides how many frames are reached.
    const Clock::time_point start = Clock::now();
    const Clock::time_point end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // The first tenth, 6 s of the default 60, is left for caches and pools to fill before the
    // reference reading of memory.
    const Clock::time_point warm = start + (end - start) / 10;
    Clock::time_point nextCensus = start + std::chrono::seconds(5);
    long warmResident = 0;

    while (!failed()) {
        // Reads the clock on every 64th frame, beginning with frame 0, to keep its cost out of the
        // loop.
        if ((figures_.frames & 63) == 0) {
            const Clock::time_point now = Clock::now();
            if (now >= end)
                break;
            if (warmResident == 0 && now >= warm)
                warmResident = residentKiB();
            if (now >= nextCensus) {
                census();
                nextCensus = now + std::chrono::seconds(5);
            }
        }
        // Set before anything is done to the object, since check() puts this index in its message.
        current_ = random() % subjects_.size();
        Subject& s = subjects_[current_];

        // Out of 1000 passes about 15 init, 15 close, 20 write Reverse, 50 redraw the faults and
        // 20 change a deck. A replacement needs a roll of 120 and a coin toss, so it comes about
        // once in 2000. Whatever happens here, a frame follows.
        const unsigned roll = random() % 1000;
        if (roll < 15) {
            deviceInit(s);
        } else if (roll < 30) {
            deviceClose(s);
        } else if (roll < 50) {
            ++figures_.reverseWrites;
            const int values[] = {0, 1, 0, -1, 2, INT_MIN};
            *s.reverse = values[random() % 6];
        } else if (roll < 100) {
            drawFaults(s, random);
        } else if (roll < 120) {
            changeDeck(s, random);
        } else if (roll == 120 && random() % 2 == 0) {
            replace(s);
        }
        if (failed())
            break;

        Positions::Kind kind = Positions::Move;
        const float position = positions.draw(random, kind);
        figures_.moves += kind == Positions::Move ? 1 : 0;
        figures_.hostile += kind == Positions::Hostile ? 1 : 0;
        figures_.nonFinite += std::isfinite(position) ? 0 : 1;
        const mixhost::HostFaults& faults = s.host->faults;
        // Counts the faults in force, whether or not the frame meets them: at rest on deck 1, a
        // fault on deck 2 is counted but changes nothing.
        const int nulls = faults.nullVertices[1] + faults.nullVertices[2];
        const int zeros = faults.zeroTexture[1] + faults.zeroTexture[2];
        figures_.faultFrames += nulls + zeros > 0 ? 1 : 0;
        figures_.nullVertexFaults += nulls;
        figures_.zeroTextureFaults += zeros;
        frame(s, position);
    }
    ASSERT_FALSE(failed());
    census();
    // Measured while all objects are still alive, as at the warm-up reading, so the two figures
    // compare like with like.
    const long endResident = residentKiB();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

    // Release everything: only the hosts' own textures may stay.
    for (Subject& subject : subjects_) {
        EXPECT_EQ(release(subject.plugin), S_OK);
        subject.plugin = nullptr;
        EXPECT_EQ(gltest::takeGlError(), static_cast<GLenum>(GL_NO_ERROR)) << "after Release";
    }
    const mixhost::GlObjects alive = mixhost::liveGlObjects(highestName_ + 256);
    EXPECT_TRUE(alive.programs.empty())
        << "programs alive after Release " << mixhost::describeNames(alive.programs);
    EXPECT_TRUE(alive.shaders.empty())
        << "shaders alive after Release " << mixhost::describeNames(alive.shaders);
    // Equality also shows that no Release deleted a texture belonging to a host.
    EXPECT_EQ(alive.textures, deckTextures())
        << "textures alive after Release " << mixhost::describeNames(alive.textures);

    const Figures& f = figures_;
    std::printf("soak: %ld frames in %.1f s (%.0f a second) over %zu objects\n", f.frames, elapsed,
                static_cast<double>(f.frames) / elapsed, subjects_.size());
    std::printf("soak: frames at rest %ld, drawn %ld, refused for a host fault %ld\n", f.restFrames,
                f.drawnFrames, f.refusedFrames);
    std::printf("soak: positions: ordinary moves %ld, hostile %ld (%ld not finite)\n", f.moves,
                f.hostile, f.nonFinite);
    std::printf("soak: frames with a host fault %ld (null vertices %ld, zero textures %ld)\n",
                f.faultFrames, f.nullVertexFaults, f.zeroTextureFaults);
    std::printf("soak: OnDeviceInit %ld (%ld S_FALSE without noise), inits by OnDraw %ld, "
                "OnDeviceClose %ld\n",
                f.inits, f.failedInits, f.implicitInits, f.closes);
    std::printf("soak: Reverse writes %ld, deck changes %ld, objects replaced %ld, "
                "censuses %ld up to name %u\n",
                f.reverseWrites, f.deckChanges, f.replacements, f.censuses, highestName_ + 256);
    std::printf("soak: resident memory %ld KiB after warm-up, %ld KiB at the end (%+ld KiB)\n",
                warmResident, endResident, endResident - warmResident);

#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer holds freed memory back in quarantine, so resident
    // memory grows by design; the leak checker at exit covers this build.
    std::printf("soak: resident memory bound not checked under AddressSanitizer\n");
#else
    // The growth allowed since warm-up is 4096 KiB: from 50000, an end figure of 54096 passes and
    // 54097 fails.
    const long kBoundKiB = 4 * 1024;
    EXPECT_LE(endResident - warmResident, kBoundKiB)
        << "resident memory grew by " << endResident - warmResident << " KiB";
#endif
}

} // namespace
} // namespace reliability
