// The wipe as a host sees it: the built module driven by the reference host on
// a headless OpenGL context, with deck pictures and a noise picture of the
// test's own, compared pixel by pixel with a CPU model of the fragment program.
//
// Deck 1 shows a red/green ramp with blue 0 at level 0.4, deck 2 the same
// ramp with blue 255 at level 0.8; their pictures carry alphas of their
// own (50 and 200) that must never reach the output.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "encode/PictureFiles.h"
#include "Allocations.h"
#include "GlRecorder.h"
#include "PluginTest.h"
#include "RandControl.h"
#include "picture/TestCards.h"
#include "WipeModel.h"

namespace {

using gltest::velmoran;

// The size is a power of two, so a row's centre such as 31.5 / 64 has an exact float value, which
// the test of the boundary at exactly 0 needs. It also splits into four bands of 16 columns.
constexpr int kWidth = 64;
constexpr int kHeight = 64;
// In steps of 0 .. 255 per channel. It has to stay below the gap of 4 between deck 2's level (204)
// and its picture's own alpha (200), or a leaked picture alpha would pass.
const float kTolerance = 3.0f;
const unsigned char kAlpha1 = 102; // level 0.4
const unsigned char kAlpha2 = 204; // level 0.8

// Red 0, 255, 128 and 64 in four bands of 16 columns: n = 0, 1, 0.502, 0.251.
const std::vector<unsigned char> kBands = {0, 255, 128, 64};
// Differs from kBands in each of the four bands (0 against 255, 255 against 64 and so on), so any
// column shows which half of a two-row noise was read.
const std::vector<unsigned char> kOtherBands = {255, 64, 0, 128};

// rand() values whose seeds (5 * r * 2^-31) read the low rows (0.25) or the
// high rows (0.75) of a twoRowBands noise.
const int kLowRowsRand = 107374182;
// As a share of 2^31 the two values are 0.05 and 0.15, and times 5 that gives 0.25 and 0.75.
const int kHighRowsRand = 322122547;

// The seed expected for a forced rand() value, from 0 up to 5. Seeds are also compared with
// EXPECT_EQ, so the constant and the order of the float operations matter: another grouping may
// round differently.
float seedOf(int r) {
    return 0.0f + static_cast<float>(r) * 4.656613e-10f * 5.0f;
}

using wipemodel::Frame;
using wipemodel::Noise;
using wipemodel::Rect;

// Fixture with a host whose two decks are told apart by blue and by level. It opens no plug-in
// itself: a test first sets deck rectangles if it needs others, then calls open(), and then
// usually draws a frame at rest to fix the side before it moves.
class WipeTest : public gltest::PluginTest {
protected:
    WipeTest() : PluginTest(kWidth, kHeight) {}

    void SetUp() override {
        // Ahead of the base class, so that no rand() value forced earlier is in force while the
        // host is set up.
        randcontrol::reset();
        PluginTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function. Without this check
        // the lines below would use a host that may not exist.
        if (HasFatalFailure())
            return;
        // The pictures stay in the fixture because the frames given to the model point at them.
        // The last two arguments are the blue and the alpha that the ramp has throughout.
        pictures[1] = mixhost::makeRamp(kWidth, kHeight, 0, 50);
        pictures[2] = mixhost::makeRamp(kWidth, kHeight, 255, 200);
        for (int deck : {1, 2})
            host().deck(deck).setPicture(pictures[deck]);
        // These levels have to agree with kAlpha1 and kAlpha2: 0.4 * 255 = 102 and 0.8 * 255 =
        // 204.
        host().deck(1).setLevel(0.4f);
        host().deck(2).setLevel(0.8f);
    }

    void TearDown() override {
        PluginTest::TearDown();
        // Some tests end with a value still forced on rand(), and this keeps it from reaching the
        // next test. GoogleTest runs TearDown after a failed test as well.
        randcontrol::reset();
    }

    // A bundle whose resources hold `noise` as the noise picture, or no
    // picture at all.
    CFBundleRef bundleWith(const Noise* noise, const std::string& name = "Test.bundle") {
        // Null gives a bundle without the picture, which is how tests make the noise texture fail
        // to load.
        if (noise == nullptr)
            return noiseBundle(nullptr, name);
        // picture() turns the rows into file order, top row first. Handing over the texture rows
        // directly would swap the low and the high rows.
        const mixhost::Image picture = noise->picture();
        return noiseBundle(&picture, name);
    }

    // A new object from the module, started with the host and a bundle
    // holding `noise`.
    IMixPluginVideoTransition8* open(const Noise* noise) {
        // Drops what an earlier object registered. setReverse() counts on exactly one parameter,
        // and an old entry would hold the address of a switch in another object.
        host().parameters.clear();
        mixhost::StartResults results;
        IMixPluginVideoTransition8* plugin = start(host(), bundleWith(noise), &results);
        // These checks do not stop the test, and a null plug-in may still be returned, so callers
        // assert on the pointer before they use it.
        EXPECT_EQ(results.factory, S_OK);
        EXPECT_EQ(results.load, S_OK);
        return plugin;
    }

    // The "Reverse" switch as the host keeps it, through the registered address.
    void setReverse(bool on) {
        // Exactly one registered parameter is required, so the write below goes to the object
        // opened last. A failure here ends only this function, not the calling test.
        ASSERT_EQ(host().parameters.size(), 1u);
        *host().parameters[0].value = on ? 1 : 0;
    }

    // Copies the host's rectangle into the model's own type, field by field. It is read at the
    // time of the call, so a frame built after setRect() sees the new place.
    Rect rectOf(int deck) {
        const mixhost::Rect& r = host().deck(deck).rect();
        return Rect{r.x, r.y, r.width, r.height};
    }

    // A deck's level as the plug-in reads it: its alpha byte over 255.
    static float levelOf(int deck) { return (deck == 1 ? kAlpha1 : kAlpha2) / 255.0f; }

    // What the program should show for a wipe from `fromDeck` at `progress`.
    Frame frame(int fromDeck, float progress, const Noise* noise, float seed) {
        // Swaps the deck numbers: 3 - 1 = 2 and 3 - 2 = 1.
        const int toDeck = 3 - fromDeck;
        const Rect a = rectOf(fromDeck);
        const Rect b = rectOf(toDeck);
        // Progress is not clamped, so positions outside 0 .. 1 carry the quad beyond either
        // rectangle: from x = 0 to x = 20 at 1.2 gives 24.
        const auto mix = [progress](float x, float y) { return x + (y - x) * progress; };
        // The frame keeps pointers to the fixture's pictures and to the caller's noise, so it must
        // not outlive them.
        return Frame{
            Rect{mix(a.x, b.x), mix(a.y, b.y), mix(a.width, b.width), mix(a.height, b.height)},
            &pictures[fromDeck],
            &pictures[toDeck],
            noise,
            seed,
            progress,
            levelOf(fromDeck),
            levelOf(toDeck)};
    }

    // The output matches the model, over most of its pixels.
    void expectFrame(const Frame& expected, const std::string& what) {
        // Reads whatever the host's output holds now, so this has to follow the draw it checks,
        // with no other frame in between.
        const mixhost::Image output = host().readFrame();
        const wipemodel::Comparison c = wipemodel::compare(expected, output, kTolerance);
        EXPECT_EQ(c.mismatched, 0)
            << what << ": " << c.mismatched << " of " << c.compared << " pixels differ\n"
            << c.report;
        // The model skips pixels it cannot decide. Without a lower bound a frame with all pixels
        // skipped would pass; here more than 2730 of the 4096 must have been compared.
        EXPECT_GT(c.compared, kWidth * kHeight * 2 / 3) << what << ": too few pixels compared";
    }

    // OnDraw on a prepared output; `calls` gets the OpenGL calls it made.
    HRESULT drawRecorded(IMixPluginVideoTransition8* plugin, float position,
                         std::vector<std::string>& calls) {
        // Preparing the output comes before the recorder exists, so the host's own OpenGL calls do
        // not end up in the list.
        host().beginFrame();
        gltest::GlRecording gl;
        const HRESULT result = plugin->OnDraw(position);
        // Ends the recording right after OnDraw, so that later OpenGL calls of the test are not
        // taken for the plug-in's.
        gl.stop();
        calls = gl.strings();
        return result;
    }

    // Relies on beginFrame() leaving zero bytes. Alpha is looked at too, so even a black pixel
    // from the wipe would be noticed, since it carries a level of 102 or 204.
    bool outputIsEmpty() {
        const mixhost::Image output = host().readFrame();
        for (unsigned char byte : output.rgba)
            if (byte != 0)
                return false;
        return true;
    }

    // Asks the program object by name, which works although the plug-in leaves no program current
    // after a frame. For an unknown uniform OpenGL reports an error and leaves the value alone, so
    // the result is -1234, which no test expects.
    float uniform(IMixPluginVideoTransition8* plugin, const char* name) {
        const GLuint program = velmoran(plugin)->shader.program;
        float value = -1234.0f;
        glGetUniformfv(program, glGetUniformLocation(program, name), &value);
        return value;
    }

    // The texture unit that a sampler uniform reads from, or -1 if the query fails, which is not a
    // unit number.
    int sampler(IMixPluginVideoTransition8* plugin, const char* name) {
        const GLuint program = velmoran(plugin)->shader.program;
        int value = -1;
        glGetUniformiv(program, glGetUniformLocation(program, name), &value);
        return value;
    }

    // Indexed by deck number, 1 or 2. Element 0 stays empty.
    mixhost::Image pictures[3];
};

using Call = mixhost::ServiceCall;

// The host faults of a table case: none, or one of each kind for a deck.
mixhost::HostFaults noFaults() {
    return mixhost::HostFaults{};
}
// The fault is set for one deck only, and the array is indexed by deck number, so the other deck
// keeps answering normally.
mixhost::HostFaults nullVerticesFor(int deck) {
    mixhost::HostFaults faults;
    faults.nullVertices[deck] = true;
    return faults;
}
mixhost::HostFaults zeroTextureFor(int deck) {
    mixhost::HostFaults faults;
    faults.zeroTexture[deck] = true;
    return faults;
}

// --- rest frames ----------------------------------------------------------

TEST_F(WipeTest, RestFramesHandTheDeckToTheHostUnchanged) {
    const Noise noise = wipemodel::bands(kWidth, 8, kBands);
    IMixPluginVideoTransition8* plugin = open(&noise);
    ASSERT_NE(plugin, nullptr);
    // Builds the program and the texture ahead of the recorded frames. An object that had not been
    // initialised would build them in its first frame, and the check for no OpenGL calls would
    // fail.
    ASSERT_EQ(plugin->OnDeviceInit(), S_OK);
    host().recordServiceCalls = true;
    // Keeps the host from drawing the deck when RenderDeck is called. Otherwise its pixels and
    // OpenGL calls would be mixed up with the plug-in's.
    host().drawOnRenderDeck = false;

    struct Case {
        float position;
        int deck;
        mixhost::HostFaults faults;
    };
    // Negative zero compares equal to zero and must count as rest on deck 1. Null vertices are
    // still handed on with S_OK at rest, whereas during a move they end the frame with S_FALSE.
    const Case cases[] = {{0.0f, 1, noFaults()},
                          {-0.0f, 1, noFaults()},
                          {1.0f, 2, noFaults()},
                          {0.0f, 1, nullVerticesFor(1)},
                          {1.0f, 2, nullVerticesFor(2)}};
    for (const Case& c : cases) {
        const bool nullVertices = c.faults.nullVertices[c.deck];
        SCOPED_TRACE("position " + std::to_string(c.position) +
                     (std::signbit(c.position) ? " (negative zero)" : "") +
                     (nullVertices ? ", null vertices" : ""));
        host().faults = c.faults;
        TVertex* vertices = host().deck(c.deck).vertices();
        // A copy of the four corners, compared byte for byte after the frame, to show that the
        // plug-in handed the host's vertices on without writing to them.
        TVertex before[4];
        std::memcpy(before, vertices, sizeof(before));
        host().serviceCalls.clear();
        std::vector<std::string> gl;
        EXPECT_EQ(drawRecorded(plugin, c.position, gl), S_OK);
        EXPECT_EQ(gl, std::vector<std::string>{}) << "the plug-in called OpenGL";
        // The very pointer the host gave has to come back in RenderDeck, null included. A copy
        // with equal contents would not pass.
        TVertex* handed = nullVertices ? nullptr : vertices;
        EXPECT_TRUE(gltest::sameServiceCalls(host().serviceCalls,
                                             {Call{Call::GetDeckVertices, c.deck, handed, 0, 0},
                                              Call{Call::RenderDeck, c.deck, handed, 0, 0}}));
        EXPECT_EQ(std::memcmp(before, vertices, sizeof(before)), 0);
        EXPECT_TRUE(outputIsEmpty()) << "the plug-in drew at rest";
    }
}

// --- the wipe against the model --------------------------------------------

struct WipeCase {
    const char* name;
    bool reverse;
    // Position of the frame at rest that is drawn first. It settles which deck the following move
    // leaves.
    float restAt;
    float position;
    int fromDeck;
    // The expected progress, written as the same float expression that the plug-in's result must
    // equal: 1.0f - 0.7f need not be the same float as 0.3f, and the uniform is compared exactly.
    float progress;
};

TEST_F(WipeTest, WipeMatchesTheModel) {
    // All rows of this noise are alike, so the seed has no influence on the picture. That is why
    // the model can be given seed 0 below, whatever the plug-in drew.
    const Noise noise = wipemodel::bands(kWidth, 8, kBands);
    // Covers both sides with the switch off and on, and positions outside 0 .. 1, which must not
    // be clamped. With "Reverse" on, a move from 1 also leaves deck 1, and its progress is the
    // position itself.
    const WipeCase cases[] = {
        {"just left 0", false, 0, 0.0001f, 1, 0.0001f},
        {"0.3 from 0", false, 0, 0.3f, 1, 0.3f},
        {"0.7 from 0", false, 0, 0.7f, 1, 0.7f},
        {"just before 1, from 0", false, 0, 0.9999f, 1, 0.9999f},
        {"1.2 from 0", false, 0, 1.2f, 1, 1.2f},
        {"-0.2 from 0", false, 0, -0.2f, 1, -0.2f},
        {"0.7 from 1", false, 1, 0.7f, 2, 1.0f - 0.7f},
        {"0.3 from 1", false, 1, 0.3f, 2, 1.0f - 0.3f},
        {"just left 1", false, 1, 0.9999f, 2, 1.0f - 0.9999f},
        {"reverse, 0.3 from 0", true, 0, 0.3f, 1, 0.3f},
        {"reverse, 0.7 from 1", true, 1, 0.7f, 1, 0.7f},
        {"reverse, 0.3 from 1", true, 1, 0.3f, 1, 0.3f},
        {"reverse, just left 1", true, 1, 0.9999f, 1, 0.9999f},
    };
    IMixPluginVideoTransition8* plugin = open(&noise);
    ASSERT_NE(plugin, nullptr);
    host().recordServiceCalls = true;
    for (const WipeCase& c : cases) {
        SCOPED_TRACE(c.name);
        setReverse(c.reverse);
        // Without this frame the side of the case before would stay in force, because moves do not
        // choose it again.
        ASSERT_EQ(host().drawFrame(plugin, c.restAt), S_OK);
        // Forgets the calls of the frame at rest, so that the list checked below holds only those
        // of the move.
        host().serviceCalls.clear();
        ASSERT_EQ(host().drawFrame(plugin, c.position), S_OK);
        expectFrame(frame(c.fromDeck, c.progress, &noise, 0.0f), c.name);

        const int toDeck = 3 - c.fromDeck;
        mixhost::Deck& from = host().deck(c.fromDeck);
        mixhost::Deck& to = host().deck(toDeck);
        // The order is part of the check: both decks' vertices first, then both textures, each
        // time the deck left before the one entered.
        EXPECT_TRUE(gltest::sameServiceCalls(
            host().serviceCalls,
            {Call{Call::GetDeckVertices, c.fromDeck, from.vertices(), 0, 0},
             Call{Call::GetDeckVertices, toDeck, to.vertices(), 0, 0},
             Call{Call::GetDeckTexture, c.fromDeck, nullptr, 0, from.texture()},
             Call{Call::GetDeckTexture, toDeck, nullptr, 0, to.texture()}}));
        // Exact comparison is possible because a float uniform is stored and returned without
        // change. For 1.2 and -0.2 it shows that the value was not clamped.
        EXPECT_EQ(uniform(plugin, "crossfader"), c.progress);
        EXPECT_EQ(uniform(plugin, "levelFrom"), levelOf(c.fromDeck));
        EXPECT_EQ(uniform(plugin, "levelTo"), levelOf(toDeck));
        EXPECT_EQ(uniform(plugin, "seed"), velmoran(plugin)->crossFader.seed);
        EXPECT_EQ(sampler(plugin, "textureSample"), 0);
        EXPECT_EQ(sampler(plugin, "textureFrom"), 1);
        EXPECT_EQ(sampler(plugin, "textureTo"), 2);

        // Every pixel drawn takes one deck's level as its alpha.
        const mixhost::Image output = host().readFrame();
        // Goes over the alpha bytes of the whole output. Cleared pixels (0) and the pictures' own
        // alphas (50 and 200) all lie more than 1 away from both 102 and 204, so any of them would
        // fail.
        for (size_t i = 3; i < output.rgba.size(); i += 4) {
            const int a = output.rgba[i];
            ASSERT_TRUE(std::abs(a - kAlpha1) <= 1 || std::abs(a - kAlpha2) <= 1)
                << "alpha " << a << " at pixel " << i / 4;
        }
    }
}

TEST_F(WipeTest, QuadMovesFromTheLeftDecksRectangleToTheEnteredOnes) {
    const Noise noise = wipemodel::bands(kWidth, 8, kBands);
    // Same size but different places, so that an error in moving the quad shows at its edges and
    // is not confused with scaling.
    host().deck(1).setRect({0, 0, 40, 40});
    host().deck(2).setRect({20, 16, 40, 40});
    IMixPluginVideoTransition8* plugin = open(&noise);
    ASSERT_NE(plugin, nullptr);
    // The quad's corner is at (10, 8) for 0.5 and at (24, 19.2) for 1.2. The last two cases share
    // the corner (14, 11.2) with the decks in opposite roles, so mixing up the decks would show.
    const WipeCase cases[] = {
        {"0.5 from 0", false, 0, 0.5f, 1, 0.5f},
        {"1.2 from 0: beyond deck 2", false, 0, 1.2f, 1, 1.2f},
        {"0.7 from 1", false, 1, 0.7f, 2, 1.0f - 0.7f},
        {"reverse, 0.7 from 1", true, 1, 0.7f, 1, 0.7f},
    };
    for (const WipeCase& c : cases) {
        SCOPED_TRACE(c.name);
        setReverse(c.reverse);
        ASSERT_EQ(host().drawFrame(plugin, c.restAt), S_OK);
        ASSERT_EQ(host().drawFrame(plugin, c.position), S_OK);
        expectFrame(frame(c.fromDeck, c.progress, &noise, 0.0f), c.name);
    }
}

// Rows of column x (counted from the quad's top) that show the deck entered,
// told apart by their alpha.
int enteredRows(const mixhost::Image& output, int x) {
    // Runs over the full output height, so it suits only a quad that fills the output. The alpha
    // has to be exactly 204 here, with no tolerance.
    int rows = 0;
    for (int y = 0; y < output.height; ++y)
        rows += output.pixel(x, y)[3] == kAlpha2 ? 1 : 0;
    return rows;
}

TEST_F(WipeTest, EachColumnMovesAtTheSpeedItsNoiseGives) {
    const Noise noise = wipemodel::bands(kWidth, 8, kBands);
    IMixPluginVideoTransition8* plugin = open(&noise);
    ASSERT_NE(plugin, nullptr);
    ASSERT_EQ(host().drawFrame(plugin, 0.0f), S_OK);
    // The steps lie on both sides of 0.5, where the fastest column is done, and close to 1, where
    // the slowest one is not.
    for (const float progress : {0.1f, 0.25f, 0.49f, 0.5f, 0.75f, 0.97f, 0.999f}) {
        SCOPED_TRACE("progress " + std::to_string(progress));
        ASSERT_EQ(host().drawFrame(plugin, progress), S_OK);
        const mixhost::Image output = host().readFrame();
        for (int band = 0; band < 4; ++band) {
            SCOPED_TRACE("red " + std::to_string(kBands[band]));
            const float n = kBands[band] / 255.0f;
            // Red 0 moves at the speed of progress and red 255 at twice that. For red 128 at
            // progress 0.5 the offset is 0.5 + 0.5 * 0.502 = 0.751, so 48 of the 64 rows show deck
            // 2.
            const float offset = std::fmin(progress + progress * n, 1.0f);
            // A row shows deck 2 when its lowered coordinate is 0 or below.
            int fewest = 0;
            // Both counts use a margin of 1e-4. They differ only when a row's centre lies almost
            // on the boundary, where rounding may decide either way; otherwise the column must
            // match one exact number.
            int most = 0;
            for (int y = 0; y < kHeight; ++y) {
                // y + 0.5 is the centre of the pixel row, the place where the texture coordinate
                // is evaluated.
                const float lowered = (y + 0.5f) / kHeight - offset;
                fewest += lowered < -1e-4f ? 1 : 0;
                most += lowered <= 1e-4f ? 1 : 0;
            }
            // Leaves out three columns at either side of the band, so that filtering between
            // neighbouring bands cannot influence the result.
            for (int x = band * 16 + 3; x < band * 16 + 13; ++x) {
                const int rows = enteredRows(output, x);
                EXPECT_GE(rows, fewest) << "column " << x;
                EXPECT_LE(rows, most) << "column " << x;
            }
        }
        const int fastColumn = 16 + 8; // red 255
        const int slowColumn = 8;      // red 0
        // Red 255 gives an offset of 2 * progress, which reaches the limit of 1 at 0.5. Even the
        // last row, at 63.5 / 64, is then below 0.
        if (progress >= 0.5f) {
            EXPECT_EQ(enteredRows(output, fastColumn), kHeight) << "covered from 0.5 on";
        }
        // At 0.97 the offset is 62.08 rows. The centres at 62.5 and 63.5 lie beyond it, which
        // leaves two rows of deck 1.
        if (progress == 0.97f) {
            EXPECT_EQ(enteredRows(output, slowColumn), kHeight - 2) << "a strip is left near 1";
        }
    }
}

TEST_F(WipeTest, BoundaryAtExactlyZeroShowsTheEnteredPictureRowZero) {
    const Noise noise = wipemodel::bands(kWidth, 8, kBands);
    IMixPluginVideoTransition8* plugin = open(&noise);
    ASSERT_NE(plugin, nullptr);
    struct Case {
        float progress; // makes the lowered coordinate of `row` exactly 0
        int x0, x1;     // a band's columns
        int row;
    };
    // Both fractions are exact in binary. For row 31 the coordinate is 31.5 / 64 and so is the
    // offset; for row 63 twice 63.5 / 128 gives 63.5 / 64. The difference is therefore 0 itself
    // and not a value near it.
    const Case cases[] = {
        {31.5f / 64, 3, 13, 31},   // red 0: offset = progress
        {63.5f / 128, 19, 29, 63}, // red 255: offset = 2 * progress
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row) + " at progress " + std::to_string(c.progress));
        ASSERT_EQ(host().drawFrame(plugin, 0.0f), S_OK);
        ASSERT_EQ(host().drawFrame(plugin, c.progress), S_OK);
        const mixhost::Image output = host().readFrame();
        for (int x = c.x0; x < c.x1; ++x) {
            const unsigned char* p = output.pixel(x, c.row);
            // Blue tells the pictures apart: 255 is deck 2. This pins the comparison to "0 or
            // below"; with "below 0" the row would still show deck 1.
            EXPECT_EQ(p[2], 255) << "column " << x << ": deck 2 shows on the boundary";
            EXPECT_EQ(p[3], kAlpha2) << "column " << x;
            EXPECT_LE(p[1], 1) << "column " << x << ": read at its row 0";
            if (c.row > 0) {
                EXPECT_EQ(output.pixel(x, c.row - 1)[3], kAlpha2) << "column " << x;
            }
            // Row 63 is the last one, so only the first case has a row below the boundary to look
            // at. It must still show deck 1.
            if (c.row + 1 < kHeight) {
                EXPECT_EQ(output.pixel(x, c.row + 1)[2], 0) << "column " << x;
                EXPECT_EQ(output.pixel(x, c.row + 1)[3], kAlpha1) << "column " << x;
            }
        }
    }
}

// --- side, seed and the first frame ----------------------------------------

TEST_F(WipeTest, SideAndSeedFrozenDuringAMoveAndDrawnAgainAtRest) {
    // Rows 0 to 3 hold one set of bands and rows 4 to 7 the other. Seed 0.25 samples midway
    // between rows 1 and 2, and 0.75 between rows 5 and 6, so bilinear filtering never mixes the
    // two halves.
    const Noise noise = wipemodel::twoRowBands(kWidth, 8, kBands, kOtherBands);
    IMixPluginVideoTransition8* plugin = open(&noise);
    ASSERT_NE(plugin, nullptr);
    ASSERT_EQ(plugin->OnDeviceInit(), S_OK);

    // Every frame at rest draws a seed; the last one counts.
    randcontrol::force(kHighRowsRand);
    // A first seed that the next frame at rest has to replace. If it were kept, the wipe below
    // would show the high rows.
    ASSERT_EQ(host().drawFrame(plugin, 0.0f), S_OK);
    randcontrol::force(kLowRowsRand);
    long calls = randcontrol::calls();
    ASSERT_EQ(host().drawFrame(plugin, 0.0f), S_OK);
    EXPECT_EQ(randcontrol::calls(), calls + 1) << "one seed per frame at rest";

    // During the move nothing is drawn, whatever rand() would give.
    randcontrol::force(kHighRowsRand);
    // The count is taken again with the other value forced, so a seed drawn during the move would
    // show both in the count and in the picture.
    calls = randcontrol::calls();
    ASSERT_EQ(host().drawFrame(plugin, 0.3f), S_OK);
    expectFrame(frame(1, 0.3f, &noise, seedOf(kLowRowsRand)), "0.3 from 0");
    // Crosses the middle on purpose. A side chosen anew at 0.7 would be deck 2, as it is for the
    // first frame of a fresh object.
    ASSERT_EQ(host().drawFrame(plugin, 0.7f), S_OK);
    expectFrame(frame(1, 0.7f, &noise, seedOf(kLowRowsRand)), "0.7 from 0, side kept");
    ASSERT_EQ(host().drawFrame(plugin, 0.2f), S_OK);
    expectFrame(frame(1, 0.2f, &noise, seedOf(kLowRowsRand)), "turned back to 0.2");
    EXPECT_EQ(randcontrol::calls(), calls) << "no value taken during the move";

    // At 1 the side and the seed are sampled again.
    ASSERT_EQ(host().drawFrame(plugin, 1.0f), S_OK);
    EXPECT_EQ(randcontrol::calls(), calls + 1);
    // Changes the forced value after the frame at rest, so the move below can match the model only
    // with the seed taken at 1.
    randcontrol::force(kLowRowsRand);
    ASSERT_EQ(host().drawFrame(plugin, 0.7f), S_OK);
    expectFrame(frame(2, 1.0f - 0.7f, &noise, seedOf(kHighRowsRand)), "0.7 from 1");
    EXPECT_EQ(velmoran(plugin)->crossFader.seed, seedOf(kHighRowsRand));
}

TEST_F(WipeTest, SeedsDifferingByAWholeNumberDrawTheSameWipe) {
    const Noise noise = wipemodel::twoRowBands(kWidth, 8, kBands, kOtherBands);
    IMixPluginVideoTransition8* plugin = open(&noise);
    ASSERT_NE(plugin, nullptr);
    ASSERT_EQ(host().drawFrame(plugin, 0.0f), S_OK);
    // Writes the seed straight into the object and then draws a move. A frame at rest in between
    // would overwrite it, so none may be added here.
    const auto drawWithSeed = [&](float seed) {
        velmoran(plugin)->crossFader.seed = seed;
        EXPECT_EQ(host().drawFrame(plugin, 0.3f), S_OK);
        return host().readFrame().rgba;
    };
    // Seeds such as 0.25, 1.25 and 4.25 are exact floats, and repeat wrapping drops the whole
    // part. The frames can therefore be compared byte for byte, without a tolerance.
    const std::vector<unsigned char> quarter = drawWithSeed(0.25f);
    expectFrame(frame(1, 0.3f, &noise, 0.25f), "seed 0.25");
    EXPECT_EQ(drawWithSeed(1.25f), quarter);
    EXPECT_EQ(drawWithSeed(4.25f), quarter);
    EXPECT_NE(drawWithSeed(0.75f), quarter) << "the seed selects the row";
    // Checks the frame drawn by the call just above, so the two lines have to stay together.
    expectFrame(frame(1, 0.3f, &noise, 0.75f), "seed 0.75");
    // Seed 5 is the upper end of the range. Seed 0 samples on the wrap between the last row and
    // the first, so this pair also covers mixing across that edge.
    EXPECT_EQ(drawWithSeed(5.0f), drawWithSeed(0.0f));
}

TEST_F(WipeTest, FirstFrameOfAFreshObjectBuildsAndSamples) {
    const Noise noise = wipemodel::twoRowBands(kWidth, 8, kBands, kOtherBands);
    struct Case {
        float position;
        int fromDeck;
        float progress;
    };
    // With no frame at rest before, the first position chooses the side itself: 0.3 takes deck 1,
    // while 0.5 already belongs to the side of deck 2.
    const Case cases[] = {{0.3f, 1, 0.3f}, {0.5f, 2, 1.0f - 0.5f}, {0.7f, 2, 1.0f - 0.7f}};
    for (const Case& c : cases) {
        SCOPED_TRACE("first frame at " + std::to_string(c.position));
        IMixPluginVideoTransition8* plugin = open(&noise);
        ASSERT_NE(plugin, nullptr);
        // Creating, connecting and loading the object must not build anything. Otherwise this
        // would not test a build within the first frame.
        ASSERT_FALSE(velmoran(plugin)->shader.initialized);
        randcontrol::force(kHighRowsRand);
        const long calls = randcontrol::calls();
        ASSERT_EQ(host().drawFrame(plugin, c.position), S_OK);
        // The build has to come before the sampling, because a successful build is what turns seed
        // drawing on. In the opposite order the count would stay the same and the seed would be
        // missing.
        EXPECT_EQ(randcontrol::calls(), calls + 1)
            << "seed drawing is on when the first frame samples";
        EXPECT_NE(velmoran(plugin)->shader.program, 0u);
        EXPECT_NE(velmoran(plugin)->noiseTexture.textureId, 0u);
        expectFrame(frame(c.fromDeck, c.progress, &noise, seedOf(kHighRowsRand)),
                    "first frame at " + std::to_string(c.position));
        randcontrol::passThrough();
    }
}

TEST_F(WipeTest, NaNPositionTakesTheWipePath) {
    const Noise noise = wipemodel::bands(kWidth, 8, kBands);
    IMixPluginVideoTransition8* plugin = open(&noise);
    ASSERT_NE(plugin, nullptr);
    ASSERT_EQ(host().drawFrame(plugin, 0.0f), S_OK);
    host().recordServiceCalls = true;
    // NaN is equal to neither 0 nor 1, so it does not count as rest. The side is still deck 1 from
    // the frame before.
    ASSERT_EQ(host().drawFrame(plugin, std::numeric_limits<float>::quiet_NaN()), S_OK);
    // Four requests mean the wipe; a frame at rest makes two, GetDeckVertices and RenderDeck.
    ASSERT_EQ(host().serviceCalls.size(), 4u);
    EXPECT_EQ(host().serviceCalls[0].kind, Call::GetDeckVertices);
    EXPECT_EQ(host().serviceCalls[0].deck, 1);
    EXPECT_EQ(host().serviceCalls[2].kind, Call::GetDeckTexture);
    // NaN is unequal even to itself, so EXPECT_EQ could not be used. The value reaches the program
    // as it is.
    EXPECT_TRUE(std::isnan(uniform(plugin, "crossfader")));
    GLint program = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(program, 0);
}

// --- what the host fails to give ------------------------------------------

TEST_F(WipeTest, MissingVerticesOrTexturesGiveOneAfterBothRequests) {
    const Noise noise = wipemodel::bands(kWidth, 8, kBands);
    IMixPluginVideoTransition8* plugin = open(&noise);
    ASSERT_NE(plugin, nullptr);
    // Drawn while the host still has no faults, so that the resources exist and the side is deck 1
    // before the failures begin.
    ASSERT_EQ(host().drawFrame(plugin, 0.0f), S_OK);
    host().recordServiceCalls = true;
    TVertex* v1 = host().deck(1).vertices();
    TVertex* v2 = host().deck(2).vertices();
    const unsigned int t1 = host().deck(1).texture();
    const unsigned int t2 = host().deck(2).texture();

    struct Case {
        const char* name;
        mixhost::HostFaults faults;
        std::vector<Call> calls;
    };
    // A missing vertex pointer does not stop the request for the other deck's, but no texture is
    // asked for after it. A missing texture likewise shows only after both textures have been
    // requested.
    const Case cases[] = {
        {"no vertices for the deck entered",
         nullVerticesFor(2),
         {{Call::GetDeckVertices, 1, v1, 0, 0}, {Call::GetDeckVertices, 2, nullptr, 0, 0}}},
        {"no vertices for the deck left",
         nullVerticesFor(1),
         {{Call::GetDeckVertices, 1, nullptr, 0, 0}, {Call::GetDeckVertices, 2, v2, 0, 0}}},
        {"no texture for the deck left",
         zeroTextureFor(1),
         {{Call::GetDeckVertices, 1, v1, 0, 0},
          {Call::GetDeckVertices, 2, v2, 0, 0},
          {Call::GetDeckTexture, 1, nullptr, 0, 0},
          {Call::GetDeckTexture, 2, nullptr, 0, t2}}},
        {"no texture for the deck entered",
         zeroTextureFor(2),
         {{Call::GetDeckVertices, 1, v1, 0, 0},
          {Call::GetDeckVertices, 2, v2, 0, 0},
          {Call::GetDeckTexture, 1, nullptr, 0, t1},
          {Call::GetDeckTexture, 2, nullptr, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the whole record, so the fault of the case before does not carry over.
        host().faults = c.faults;
        host().serviceCalls.clear();
        std::vector<std::string> gl;
        // S_FALSE is 1: a success code that tells the host nothing was drawn.
        EXPECT_EQ(drawRecorded(plugin, 0.3f, gl), S_FALSE);
        EXPECT_EQ(gl, std::vector<std::string>{}) << "the plug-in called OpenGL";
        EXPECT_TRUE(gltest::sameServiceCalls(host().serviceCalls, c.calls));
        EXPECT_TRUE(outputIsEmpty()) << "something was drawn";
    }
}

// --- failed and rebuilt render resources -----------------------------------

TEST_F(WipeTest, MissingNoisePictureSlidesThePictureAsOnePiece) {
    IMixPluginVideoTransition8* plugin = open(nullptr);
    ASSERT_NE(plugin, nullptr);
    const long calls = randcontrol::calls();
    // The first frame builds the resources itself; the texture fails.
    ASSERT_EQ(host().drawFrame(plugin, 0.0f), S_OK);
    CVelmoran* object = velmoran(plugin);
    EXPECT_TRUE(object->shader.initialized);
    EXPECT_NE(object->shader.program, 0u);
    // Seven is also the number of uniforms that a drawn frame sets: four floats and three
    // samplers. The program is complete although the texture failed.
    EXPECT_EQ(object->shader.constants.size(), 7u);
    EXPECT_EQ(object->noiseTexture.textureId, 0u);
    // Seed drawing needs both the program and the texture, so it stays off here and frames at rest
    // take no value from rand().
    EXPECT_FALSE(object->crossFader.seedEnabled);
    EXPECT_EQ(randcontrol::calls(), calls) << "no seed without seed drawing";

    for (const float progress : {0.3f, 0.6f}) {
        SCOPED_TRACE("progress " + std::to_string(progress));
        ASSERT_EQ(host().drawFrame(plugin, progress), S_OK);
        // Noise that reads black makes n = 0 in all columns, so the offset is the progress alone.
        // At 0.3 it is 19.2 rows, and 19 rows show deck 2 across the full width.
        expectFrame(frame(1, progress, nullptr, 0.0f), "no noise, " + std::to_string(progress));
    }
    // The result is S_FALSE again, but the program is still usable: the frame that follows must
    // look the same as before.
    EXPECT_EQ(plugin->OnDeviceInit(), S_FALSE);
    ASSERT_EQ(host().drawFrame(plugin, 0.3f), S_OK);
    expectFrame(frame(1, 0.3f, nullptr, 0.0f), "no noise, after a second init");
}

TEST_F(WipeTest, ProgramThatDoesNotBuildLeavesFramesThatDrawNothing) {
    // The driver is made to report the failure; the rest is the real build.
    struct Case {
        const char* query;
        GLenum status;
        const char* message;
    };
    const Case cases[] = {{"glGetShaderiv", GL_COMPILE_STATUS, "Shader compile failure:\n"},
                          {"glGetProgramiv", GL_LINK_STATUS, "Shader link failure:\n"}};
    const Noise noise = wipemodel::bands(kWidth, 8, kBands);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        IMixPluginVideoTransition8* plugin = open(&noise);
        ASSERT_NE(plugin, nullptr);
        CVelmoran* object = velmoran(plugin);
        testing::internal::CaptureStderr();
        std::vector<std::string> built;
        HRESULT result = S_OK;
        {
            // The faked status ends with this block, so the checks and frames after it work with
            // the driver's real answers.
            gltest::GlRecording gl;
            gl.fakeParameter(c.query, c.status, GL_FALSE);
            result = plugin->OnDeviceInit();
            built = gl.names();
        }
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, S_FALSE);
        // rfind with position 0 finds the text only at the very start, so this means that the
        // printed output begins with the message. The driver's log may follow it.
        EXPECT_EQ(printed.rfind(c.message, 0), 0u) << printed;
        EXPECT_TRUE(object->shader.initialized);
        EXPECT_EQ(object->shader.program, 0u);
        EXPECT_TRUE(object->shader.constants.empty());
        // The texture counts as initialised though it has no name. Together with the flag on the
        // shader this keeps the following frames from trying the build again.
        EXPECT_TRUE(object->noiseTexture.initialized);
        EXPECT_EQ(object->noiseTexture.textureId, 0u);
        EXPECT_FALSE(object->crossFader.seedEnabled);
        EXPECT_EQ(std::count(built.begin(), built.end(), "glTexImage2D"), 0)
            << "the texture is not loaded after a failed build";
        const mixhost::GlObjects live = liveObjects();
        // The failed build has to delete both the program and the shader object. The list comes
        // from OpenGL itself, so a name that was merely forgotten by the plug-in would show up.
        EXPECT_TRUE(live.programs.empty()) << mixhost::describeNames(live.programs);
        EXPECT_TRUE(live.shaders.empty()) << mixhost::describeNames(live.shaders);

        // Frames go on: both decks are asked for, nothing is drawn, result 0,
        // and the failed state is not rebuilt.
        const long draws = randcontrol::calls();
        // At rest the failed build makes no difference to the result. This frame also puts the
        // side on deck 1.
        ASSERT_EQ(host().drawFrame(plugin, 0.0f), S_OK);
        EXPECT_EQ(randcontrol::calls(), draws) << "seed drawing stayed off";
        host().recordServiceCalls = true;
        host().serviceCalls.clear();
        std::vector<std::string> gl;
        // S_OK and not S_FALSE, because the host supplied all that was asked for. The frame runs
        // its course, with the shader operations doing nothing.
        EXPECT_EQ(drawRecorded(plugin, 0.3f, gl), S_OK);
        EXPECT_EQ(gl, std::vector<std::string>{}) << "no shader operation may act";
        EXPECT_EQ(host().serviceCalls.size(), 4u) << "both decks' vertices and textures";
        EXPECT_TRUE(outputIsEmpty());
        EXPECT_EQ(object->shader.program, 0u);
        host().recordServiceCalls = false;
    }
}

TEST_F(WipeTest, DeviceInitAndCloseKeepAtMostOneProgramAndTexture) {
    const Noise noise = wipemodel::bands(kWidth, 8, kBands);
    IMixPluginVideoTransition8* plugin = open(&noise);
    ASSERT_NE(plugin, nullptr);
    CVelmoran* object = velmoran(plugin);
    // The host's own textures are there before; the plug-in's come on top.
    const mixhost::GlObjects before = liveObjects();
    ASSERT_TRUE(before.programs.empty()) << mixhost::describeNames(before.programs);

    ASSERT_EQ(plugin->OnDeviceInit(), S_OK);
    const GLuint firstProgram = object->shader.program;
    const GLuint firstTexture = object->noiseTexture.textureId;
    // A second init with no close in between, so the first program and texture have to be released
    // by init itself.
    ASSERT_EQ(plugin->OnDeviceInit(), S_OK);
    mixhost::GlObjects live = liveObjects();
    EXPECT_EQ(live.programs.size(), 1u) << mixhost::describeNames(live.programs);
    EXPECT_TRUE(live.shaders.empty()) << "the shader object lives only during the build";
    EXPECT_EQ(live.textures.size(), before.textures.size() + 1)
        << "added: " << mixhost::describeGlObjects(mixhost::addedGlObjects(before, live));
    EXPECT_EQ(glIsProgram(object->shader.program), GL_TRUE);
    EXPECT_EQ(glIsTexture(object->noiseTexture.textureId), GL_TRUE);
    // OpenGL may hand out a deleted name again. Only when the names differ can the old one be
    // asked for; when they are equal, the counts above show that nothing was left over.
    if (firstProgram != object->shader.program) {
        EXPECT_EQ(glIsProgram(firstProgram), GL_FALSE);
    }
    if (firstTexture != object->noiseTexture.textureId) {
        EXPECT_EQ(glIsTexture(firstTexture), GL_FALSE);
    }
    EXPECT_EQ(object->shader.constants.size(), 7u);
    EXPECT_TRUE(object->crossFader.seedEnabled);

    // A failing init (no picture in this bundle) releases the texture first
    // and leaves seed drawing as it was.
    host().connect(plugin, bundleWith(nullptr, "Empty.bundle"));
    EXPECT_EQ(plugin->OnDeviceInit(), S_FALSE);
    live = liveObjects();
    // The program is built before the picture is looked for, so it survives the failed load and
    // only the texture is gone.
    EXPECT_EQ(live.programs.size(), 1u) << mixhost::describeNames(live.programs);
    EXPECT_EQ(live.textures, before.textures) << mixhost::describeNames(live.textures);
    EXPECT_TRUE(object->crossFader.seedEnabled);

    // The second round closes an object that holds nothing any more. It must give the same result
    // and leave the same state.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("OnDeviceClose " + std::to_string(i + 1));
        EXPECT_EQ(plugin->OnDeviceClose(), S_OK);
        live = liveObjects();
        EXPECT_TRUE(live.programs.empty()) << mixhost::describeNames(live.programs);
        EXPECT_EQ(live.textures, before.textures) << mixhost::describeNames(live.textures);
        EXPECT_EQ(object->shader.program, 0u);
        EXPECT_EQ(object->noiseTexture.textureId, 0u);
        // With this flag cleared the next frame builds the resources again, unlike after a failed
        // build, where the flag stays set.
        EXPECT_FALSE(object->shader.initialized);
        EXPECT_FALSE(object->crossFader.seedEnabled);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(WipeTest, WithoutABundleTheNoiseIsOpenedInTheWorkingFolder) {
    const Noise noise = wipemodel::bands(kWidth, 8, kBands);
    IMixPluginVideoTransition8* plugin = open(&noise);
    ASSERT_NE(plugin, nullptr);
    // Connects the object again without a bundle. The one given to open() would have supplied the
    // picture from its resources.
    host().connect(plugin, nullptr);
    const gltest::TempDir& folder = newFolder();
    const std::string withPicture = folder.makeFolder("cwd-with");
    const std::string without = folder.makeFolder("cwd-without");
    std::string error;
    ASSERT_TRUE(
        mixhost::writePng(withPicture + "/" + gltest::kNoisePicture, noise.picture(), error))
        << error;
    // The working folder belongs to the whole process, so it is saved here and restored before the
    // results are checked.
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    ASSERT_EQ(chdir(without.c_str()), 0);
    // The result is only kept for now. An assertion on it at this point could end the test inside
    // the temporary folder and upset the tests that follow.
    const HRESULT missing = plugin->OnDeviceInit();
    ASSERT_EQ(chdir(withPicture.c_str()), 0);
    const HRESULT found = plugin->OnDeviceInit();
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(missing, S_FALSE);
    EXPECT_EQ(found, S_OK);
    EXPECT_NE(velmoran(plugin)->noiseTexture.textureId, 0u);
}

TEST_F(WipeTest, FrameAfterDeviceCloseRebuildsFirst) {
    const Noise noise = wipemodel::bands(kWidth, 8, kBands);
    IMixPluginVideoTransition8* plugin = open(&noise);
    ASSERT_NE(plugin, nullptr);
    ASSERT_EQ(host().drawFrame(plugin, 0.0f), S_OK);
    ASSERT_EQ(plugin->OnDeviceClose(), S_OK);
    // The first frame after the close is a move, with neither an init nor a frame at rest before
    // it, so OnDraw itself must bring the resources back.
    ASSERT_EQ(host().drawFrame(plugin, 0.4f), S_OK);
    EXPECT_NE(velmoran(plugin)->shader.program, 0u);
    EXPECT_TRUE(velmoran(plugin)->crossFader.seedEnabled);
    expectFrame(frame(1, 0.4f, &noise, 0.0f), "0.4 after a close");
}

TEST_F(WipeTest, SideAndSeedSurviveACloseAndANewInit) {
    // Rows that differ, so a seed reset by the device calls would show.
    const Noise noise = wipemodel::twoRowBands(kWidth, 8, kBands, kOtherBands);
    IMixPluginVideoTransition8* plugin = open(&noise);
    ASSERT_NE(plugin, nullptr);
    ASSERT_EQ(plugin->OnDeviceInit(), S_OK);
    randcontrol::force(kHighRowsRand);
    ASSERT_EQ(host().drawFrame(plugin, 1.0f), S_OK); // at rest at 1: the high side and a seed
    randcontrol::passThrough();
    ASSERT_EQ(plugin->OnDeviceClose(), S_OK);
    ASSERT_EQ(plugin->OnDeviceInit(), S_OK);
    ASSERT_EQ(host().drawFrame(plugin, 0.4f), S_OK);
    // Position 0.4 tells a kept side from a new one: chosen anew it would be deck 1, so leaving
    // deck 2 shows that the side survived.
    expectFrame(frame(2, 1.0f - 0.4f, &noise, seedOf(kHighRowsRand)),
                "0.4 after resting at 1, a close and a new init");
}

TEST_F(WipeTest, GlStateAfterADrawnFrame) {
    const Noise noise = wipemodel::bands(kWidth, 8, kBands);
    IMixPluginVideoTransition8* plugin = open(&noise);
    ASSERT_NE(plugin, nullptr);
    ASSERT_EQ(host().drawFrame(plugin, 1.0f), S_OK);
    host().beginFrame();
    // A unit that the wipe does not use and a colour other than white, so that the values read
    // afterwards can only have been set by the frame.
    glActiveTexture(GL_TEXTURE5);
    glColor4f(0.2f, 0.3f, 0.4f, 0.5f);
    ASSERT_EQ(plugin->OnDraw(0.7f), S_OK); // from deck 2 to deck 1

    GLint value = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &value);
    EXPECT_EQ(value, 0) << "no program current";
    glGetIntegerv(GL_ACTIVE_TEXTURE, &value);
    // Unit 2 is the last one the wipe binds a texture to, and it stays active. It has to be read
    // before the loop below, which changes the active unit.
    EXPECT_EQ(value, GL_TEXTURE2);
    float colour[4] = {0, 0, 0, 0};
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_EQ(colour[0], 1.0f);
    EXPECT_EQ(colour[3], 1.0f);
    // By unit: the noise, the deck being left and the deck being entered. The move starts at 1, so
    // deck 2 comes first. The textures stay bound after the frame.
    const GLuint bound[3] = {velmoran(plugin)->noiseTexture.textureId, host().deck(2).texture(),
                             host().deck(1).texture()};
    for (int unit = 0; unit < 3; ++unit) {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
        EXPECT_EQ(static_cast<GLuint>(value), bound[unit]) << "unit " << unit;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(WipeTest, DrawnFrameMakesExactlyTheWipesCalls) {
    const Noise noise = wipemodel::bands(kWidth, 8, kBands);
    // Different rectangles give the quad corners of its own: at progress 0.3 from deck 2 it starts
    // at (14, 11.2), which matches neither deck.
    host().deck(1).setRect({0, 0, 40, 40});
    host().deck(2).setRect({20, 16, 40, 40});
    IMixPluginVideoTransition8* plugin = open(&noise);
    ASSERT_NE(plugin, nullptr);
    ASSERT_EQ(host().drawFrame(plugin, 1.0f), S_OK);
    const CVelmoran* object = velmoran(plugin);
    const GLuint program = object->shader.program;
    // Looks the locations up outside the recording, so these queries are not among the calls
    // compared. The numbers are the driver's choice and cannot be written down here.
    const auto location = [program](const char* name) {
        return static_cast<double>(glGetUniformLocation(program, name));
    };

    // From deck 2 to deck 1: progress 1 - 0.7.
    const float progress = 1.0f - 0.7f;
    host().beginFrame();
    gltest::GlRecording gl;
    ASSERT_EQ(plugin->OnDraw(0.7f), S_OK);
    gl.stop();

    const Rect quad = frame(2, progress, &noise, 0.0f).quad;
    using Args = std::vector<double>;
    // The order matters as well as the values: the program has to be current before its uniforms
    // are set, a unit has to be active before its texture is bound, and the program is released
    // last, after glEnd.
    const std::vector<std::pair<std::string, Args>> expected = {
        {"glUseProgram", {double(program)}},
        {"glUniform1f", {location("crossfader"), progress}},
        {"glUniform1f", {location("levelFrom"), levelOf(2)}},
        {"glUniform1f", {location("levelTo"), levelOf(1)}},
        {"glUniform1f", {location("seed"), object->crossFader.seed}},
        {"glUniform1i", {location("textureSample"), 0}},
        {"glActiveTexture", {GL_TEXTURE0}},
        {"glBindTexture", {GL_TEXTURE_2D, double(object->noiseTexture.textureId)}},
        {"glUniform1i", {location("textureFrom"), 1}},
        {"glActiveTexture", {GL_TEXTURE1}},
        {"glBindTexture", {GL_TEXTURE_2D, double(host().deck(2).texture())}},
        {"glUniform1i", {location("textureTo"), 2}},
        {"glActiveTexture", {GL_TEXTURE2}},
        {"glBindTexture", {GL_TEXTURE_2D, double(host().deck(1).texture())}},
        {"glColor4f", {1, 1, 1, 1}},
        {"glBegin", {GL_QUADS}},
        {"glTexCoord2f", {0, 0}},
        {"glVertex2f", {quad.x, quad.y}},
        {"glTexCoord2f", {1, 0}},
        {"glVertex2f", {quad.x + quad.width, quad.y}},
        {"glTexCoord2f", {1, 1}},
        {"glVertex2f", {quad.x + quad.width, quad.y + quad.height}},
        {"glTexCoord2f", {0, 1}},
        {"glVertex2f", {quad.x, quad.y + quad.height}},
        {"glEnd", {}},
        {"glUseProgram", {0}},
    };
    const std::vector<gltest::GlCall>& calls = gl.calls();
    std::string listing;
    for (const std::string& call : gl.strings())
        listing += "\n  " + call;
    // Has to stop the test, since the loop below uses one index for both lists.
    ASSERT_EQ(calls.size(), expected.size()) << listing;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(calls[i].name, expected[i].first) << "call " << i << listing;
        ASSERT_EQ(calls[i].args.size(), expected[i].second.size()) << "call " << i << listing;
        // The small tolerance is for float values such as the quad's corners. Names, units and
        // constants are whole numbers, so for them it amounts to equality.
        for (size_t a = 0; a < expected[i].second.size(); ++a)
            EXPECT_NEAR(calls[i].args[a], expected[i].second[a], 1e-4)
                << "call " << i << " argument " << a << listing;
    }
}

TEST_F(WipeTest, FramesAllocateNothing) {
    const Noise noise = wipemodel::bands(kWidth, 8, kBands);
    IMixPluginVideoTransition8* plugin = open(&noise);
    ASSERT_NE(plugin, nullptr);
    // The driver compiles what it draws on first use; that is not measured.
    ASSERT_EQ(host().drawFrame(plugin, 0.0f), S_OK);
    ASSERT_EQ(host().drawFrame(plugin, 0.2f), S_OK);
    {
        allocations::ModuleAllocations own(module().modulePath());
        // If the module were not recognised, the count would stay 0 and the test would pass
        // without measuring anything.
        ASSERT_TRUE(own.found());
        // Passes through rest at both ends and through moves that leave either deck: 0.2 and 0.5
        // leave deck 1, 0.6 and 0.1 leave deck 2.
        for (const float position : {0.0f, 0.2f, 0.5f, 1.0f, 0.6f, 0.1f, 0.0f})
            ASSERT_EQ(host().drawFrame(plugin, position), S_OK);
        EXPECT_EQ(own.count(), 0) << "the plug-in allocated in its frames";
    }
    // The count does see the module's own allocations: the factory's object.
    allocations::ModuleAllocations own(module().modulePath());
    // The counter is a new one, as the first ended with its block. Exactly one allocation is
    // expected, which proves that the 0 above was a real measurement.
    ASSERT_NE(keep(module().createTransition()), nullptr);
    EXPECT_EQ(own.count(), 1);
}

} // namespace
