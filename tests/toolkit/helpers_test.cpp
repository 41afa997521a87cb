// The toolkit's scalar and vertex helpers and the crossfader tracker, compiled
// straight from their headers. rand() and srand() are replaced in this
// executable (RandControl), so the tests can count the generator's values and
// choose them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <vector>

#include "KEMT_CrossFader.h"
#include "KEMT_Useful.h"
#include "KEMT_Vertex.h"
#include "RandControl.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const double kNaND = std::numeric_limits<double>::quiet_NaN();
const int kRandMax = 2147483647;

// Same value, NaN equal to NaN and the sign of a zero included.
template <typename T> bool same(T a, T b) {
    // NaN compares unequal even to itself, so it has to be settled before the ==. Since == also
    // takes 0 and -0 as equal, signbit is what tells those two apart.
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

// The counters and the forced value belong to the process, not to a test. Resetting before a test
// gives it counts from zero; resetting after it keeps a forced value from reaching later tests,
// even when an ASSERT ended this one early.
class GeneratorTest : public ::testing::Test {
protected:
    void SetUp() override { randcontrol::reset(); }
    void TearDown() override { randcontrol::reset(); }
};

// --- clamp, lerp, roundUp -------------------------------------------------

struct ClampCase {
    // Held in double so that one row serves both forms of clamp: the float run narrows the inputs
    // and the expected value alike.
    double lo, value, hi, expected;
};

// The order of the two checks matters only when the bounds are crossed. With lo 5 and hi 1, the
// value 3 is below lo and gives 5 at once, while 7 passes lo and is then cut to 1. A comparison
// with NaN is false, so a NaN bound limits nothing and a NaN value comes through unchanged.
TEST(Clamp, LimitsTheMiddleArgumentLowerBoundFirst) {
    const ClampCase cases[] = {
        {0, 5, 1, 1},
        {0, -2, 1, 0},
        {0, 0.5, 1, 0.5},
        {5, 3, 1, 5},
        {5, 7, 1, 1},
        {0, kNaND, 1, kNaND},
        {kNaND, 5, 1, 1},
        {0, 3, kNaND, 3},
        {kNaND, -3, 1, -3},
        {0, -1, kNaND, 0},
        {0, -0.0, 1, -0.0},
        {1, 1, 0, 0},
        {-1e30, 1e-30, 1e30, 1e-30},
    };
    for (const ClampCase& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "clamp(" << c.lo << ", " << c.value << ", " << c.hi << ")");
        const float got = KEMT::clamp(static_cast<float>(c.lo), static_cast<float>(c.value),
                                      static_cast<float>(c.hi));
        EXPECT_TRUE(same(got, static_cast<float>(c.expected))) << "float gave " << got;
        const double gotD = KEMT::clamp(c.lo, c.value, c.hi);
        EXPECT_TRUE(same(gotD, c.expected)) << "double gave " << gotD;
    }
    // The double form works in double precision.
    EXPECT_EQ(KEMT::clamp(0.0, 0.1, 1.0), 0.1);
}

TEST(Lerp, LimitsTAndEvaluatesDifferenceProductSum) {
    struct Case {
        float a, t, b, expected;
    };
    // t is held to 0 .. 1 first: t = 2 counts as 1 and gives 20, t = -1 counts as 0 and gives 10.
    // A falling range works the same way, 20 + (10 - 20) * 0.25 = 17.5. A NaN t passes the limits
    // and makes the result NaN.
    const Case cases[] = {
        {10, 0.25f, 20, 12.5f},
        {10, 2, 20, 20},
        {10, -1, 20, 10},
        {20, 0.25f, 10, 17.5f},
        {10, kNaN, 20, kNaN},
        {10, 0, 20, 10},
        // a + (b - a) * 1: b - a rounds to -1, so the result is 0, not b.
        {1, 1, 1e-8f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "lerp(" << c.a << ", " << c.t << ", " << c.b << ")");
        EXPECT_TRUE(same(KEMT::lerp(c.a, c.t, c.b), c.expected))
            << "gave " << KEMT::lerp(c.a, c.t, c.b);
    }

    struct CaseD {
        double a, t, b, expected;
    };
    // The last row needs a smaller b than the float table: in double precision 1e-8 - 1 is still
    // distinct from -1, but 1e-17 - 1 rounds to -1 and the sum is 0 again.
    const CaseD casesD[] = {
        {10, 0.25, 20, 12.5},   {10, 2, 20, 20},  {10, -1, 20, 10}, {20, 0.25, 10, 17.5},
        {10, kNaND, 20, kNaND}, {0, 0.1, 1, 0.1}, {1, 1, 1e-17, 0},
    };
    for (const CaseD& c : casesD) {
        SCOPED_TRACE(::testing::Message()
                     << "double lerp(" << c.a << ", " << c.t << ", " << c.b << ")");
        EXPECT_TRUE(same(KEMT::lerp(c.a, c.t, c.b), c.expected))
            << "gave " << KEMT::lerp(c.a, c.t, c.b);
    }
}

TEST(RoundUp, SmallestMultipleNotBelowValue) {
    struct Case {
        int value, multiple, expected;
    };
    // Rounding goes towards positive infinity, so negative values move towards zero: -7 with 4
    // gives -4, not -8. The last row is the largest multiple of 4 an int holds; it must come back
    // unchanged, and adding a whole 4 to it on the way would overflow.
    const Case cases[] = {
        {7, 4, 8},     {8, 4, 8},   {1, 4, 4},   {0, 4, 0},
        {-1, 4, 0},    {-7, 4, -4}, {-8, 4, -8}, {13, 5, 15},
        {-13, 5, -10}, {1, 1, 1},   {-5, 1, -5}, {2147483644, 4, 2147483644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "roundUp(" << c.value << ", " << c.multiple << ")");
        EXPECT_EQ(KEMT::roundUp(c.value, c.multiple), c.expected);
    }
}

// --- vertex helpers ---------------------------------------------------------

struct Deck {
    TVertex v[4];
};

// The top bytes 0x12, 0xAB, 0x00 and 0xFF differ, so a write of the alpha byte has to clear old
// bits as well as set new ones. The lower 24 bits differ too, which shows a colour copied from one
// vertex to another.
Deck deckWithColours() {
    Deck deck{};
    const uint32_t colours[4] = {0x12345678u, 0xAB000001u, 0x00FFFFFFu, 0xFFABCDEFu};
    for (int i = 0; i < 4; ++i)
        deck.v[i] = TVertex{1.5f * i, -2.0f * i, 0.25f, colours[i], 0.125f * i, 3.0f};
    return deck;
}

TEST(SetAlpha, WritesTruncatedWrappedByteIntoAllFourVertices) {
    struct Case {
        float alpha;
        uint32_t byte;
    };
    // The byte is alpha * 255 cut towards zero, then its low eight bits. 0.5 gives 127.5 and so
    // 127; 1.5 gives 382, and 382 - 256 = 126; -0.5 gives -127, which wraps to 129. 8421504 * 255
    // is 2^31 - 128, still within int, with low byte 128. NaN and products beyond int's range give
    // 0.
    const Case cases[] = {
        {1.0f, 255}, {0.5f, 127},  {0.2f, 51},        {0.999f, 254},      {1.5f, 126},
        {2.0f, 254}, {-0.5f, 129}, {kNaN, 0},         {1e10f, 0},         {-1e10f, 0},
        {0.0f, 0},   {-0.001f, 0}, {8421504.0f, 128}, {-8421504.0f, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "alpha " << c.alpha);
        const Deck before = deckWithColours();
        Deck deck = before;
        KEMT::setAlpha(deck.v, c.alpha);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(deck.v[i].color >> 24, c.byte) << "vertex " << i;
            EXPECT_EQ(deck.v[i].color & 0x00FFFFFFu, before.v[i].color & 0x00FFFFFFu);
            // With the old colour put back, the whole vertex must match byte for byte. memcmp also
            // notices a changed sign of zero, which == would miss; vertex 0 does hold a -0.0, from
            // -2.0f * 0.
            TVertex other = deck.v[i];
            other.color = before.v[i].color;
            EXPECT_EQ(std::memcmp(&other, &before.v[i], sizeof(TVertex)), 0)
                << "a field other than the alpha byte changed, vertex " << i;
        }
    }
    KEMT::setAlpha(nullptr, 1.0f); // accepted, writes nothing
}

TEST(GetAlpha, Vertex0AlphaByteOver255) {
    struct Case {
        uint32_t byte;
        float expected;
    };
    const Case cases[] = {
        {127, 0.49803922f}, {128, 0.50196081f}, {255, 1.0f}, {0, 0.0f}, {51, 0.2f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "byte " << c.byte);
        Deck deck = deckWithColours();
        // The colour bits below the alpha byte are not zero, so a wrong shift or a missing mask
        // would change the result.
        deck.v[0].color = (c.byte << 24) | 0x00ABCDEFu;
        // The other vertices are not read.
        deck.v[1].color = deck.v[2].color = deck.v[3].color = 0x7F000000u;
        EXPECT_EQ(KEMT::getAlpha(deck.v), c.expected);
    }
    EXPECT_EQ(KEMT::getAlpha(nullptr), 0.0f);

    // A round trip loses what the byte can't hold: 0.5 is stored as 127 and read back as 127 /
    // 255, about 0.498. Only values that fall on a whole byte, such as 1, return as they went in.
    Deck deck = deckWithColours();
    KEMT::setAlpha(deck.v, 0.5f);
    EXPECT_EQ(KEMT::getAlpha(deck.v), 0.49803922f);
    KEMT::setAlpha(deck.v, 1.0f);
    EXPECT_EQ(KEMT::getAlpha(deck.v), 1.0f);
}

// Fills just the two opposite corners that the rectangle is worked out from. Everything else but
// the colour is NaN, so using it would carry NaN into the result, and NaN fails every EXPECT_EQ.
Deck deckAt(float x0, float y0, float x2, float y2) {
    Deck deck{};
    const float nan = kNaN; // vertices 1 and 3 are not read
    deck.v[0] = TVertex{x0, y0, nan, 0, nan, nan};
    deck.v[1] = TVertex{nan, nan, nan, 0, nan, nan};
    deck.v[2] = TVertex{x2, y2, nan, 0, nan, nan};
    deck.v[3] = TVertex{nan, nan, nan, 0, nan, nan};
    return deck;
}

TEST(GetInterpolatedPosition, InterpolatesPositionAndSizeWithoutLimitingT) {
    Deck a = deckAt(0, 0, 100, 50);
    Deck b = deckAt(10, 20, 60, 70);
    struct Case {
        float t;
        KEMT::QuadRect expected;
    };
    // The corner and the size are interpolated separately. Deck a is 100 wide and b is 50, so t =
    // 2 gives 100 + (50 - 100) * 2 = 0 and t = -1 gives 150; the height is 50 in both and never
    // changes.
    const Case cases[] = {
        {0.5f, {5, 10, 75, 50}},  {2.0f, {20, 40, 0, 50}},      {0.0f, {0, 0, 100, 50}},
        {1.0f, {10, 20, 50, 50}}, {-1.0f, {-10, -20, 150, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "t " << c.t);
        const KEMT::QuadRect q = KEMT::getInterpolatedPosition(a.v, b.v, c.t);
        EXPECT_EQ(q.x, c.expected.x);
        EXPECT_EQ(q.y, c.expected.y);
        EXPECT_EQ(q.width, c.expected.width);
        EXPECT_EQ(q.height, c.expected.height);
    }
    // Difference, product, sum: 1 + (1e-8 - 1) * 1 is 0, not 1e-8.
    Deck c = deckAt(1, 0, 2, 1);
    Deck d = deckAt(1e-8f, 0, 1e-8f + 1, 1);
    EXPECT_EQ(KEMT::getInterpolatedPosition(c.v, d.v, 1.0f).x, 0.0f);

    // One missing deck is enough for an all-zero rectangle; the position of the other one is not
    // used instead.
    for (const KEMT::QuadRect& q : {KEMT::getInterpolatedPosition(a.v, nullptr, 0.5f),
                                    KEMT::getInterpolatedPosition(nullptr, b.v, 0.5f),
                                    KEMT::getInterpolatedPosition(nullptr, nullptr, 0.5f)}) {
        EXPECT_TRUE(q.x == 0 && q.y == 0 && q.width == 0 && q.height == 0);
    }
}

// --- the generator ----------------------------------------------------------

TEST_F(GeneratorTest, RandomFloatMapsOneRandValueWithTheFixedScale) {
    struct Case {
        int r;
        float lo, hi, expected;
    };
    // Floats just below 2^31 lie 128 apart. 2^31 - 64 is halfway and rounds up to 2^31, so it
    // still gives the upper end; one less rounds down to 2^31 - 128, and the product becomes the
    // float just under 5. The upper end is therefore a possible result, not an excluded one.
    const Case cases[] = {
        {0, 0, 5, 0},
        {kRandMax, 0, 5, 5},      // rounds to 2^31: the upper end itself
        {kRandMax - 63, 0, 5, 5}, // the 64th largest value still gives 5
        {kRandMax - 64, 0, 5, 4.9999995f},
        {1 << 30, 0, 5, 2.5f},
        {1 << 24, 0, 5, 0.0390625f}, // 2^24 * 2^-31 = 2^-7 exactly
        {1 << 30, 5, 0, 2.5f},       // lo above hi is allowed
        {0, 5, 0, 5},
        {kRandMax, 5, 0, 0},
        {kRandMax, 1, 1e-8f, 0}, // lo + u * (hi - lo): (1e-8 - 1) rounds to -1
        {1 << 30, -2, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "r " << c.r << " in " << c.lo << " .. " << c.hi);
        randcontrol::force(c.r);
        const long before = randcontrol::calls();
        const float got = KEMT::randomFloat(c.lo, c.hi);
        EXPECT_EQ(randcontrol::calls() - before, 1) << "one rand() per draw";
        EXPECT_EQ(got, c.expected);
    }
}

// Here RAND_MAX is 2^31 - 1, and the scale 1 / (RAND_MAX + 1) must give
// every figure that the literal 2^-31 scale gave before, bit for bit, so that
// each move's seed and every frame stay as they were: the 8192 values at both
// ends of the range and a spread across it, over the seed's range and others.
TEST_F(GeneratorTest, RandMaxScaleKeepsEveryFigureOfTheFixedScale) {
    static_assert(RAND_MAX == 2147483647, "the figures pinned here are a 31-bit generator's");
    // The float nearest to this literal is exactly 2^-31, the same as 1 / (RAND_MAX + 1) for a
    // 31-bit generator. That is why equality to the last bit can be asked for.
    constexpr float kFormerScale = 4.656613e-10f;
    std::vector<int> values;
    for (int r = 0; r < 4096; ++r) {
        values.push_back(r);
        values.push_back(kRandMax - r);
    }
    // The bound leaves room for one more step, so r += 65521 can't overflow int and the loop stays
    // below the top stretch added above. The step is odd, which varies the low bits too.
    for (int r = 4096; r < kRandMax - 4096 - 65521; r += 65521)
        values.push_back(r);
    const float ranges[][2] = {{0, 5}, {0, 1}, {5, 0}, {-2, 2}, {1, 1e-8f}};
    for (const auto& range : ranges) {
        long differing = 0;
        for (const int r : values) {
            randcontrol::force(r);
            const float got = KEMT::randomFloat(range[0], range[1]);
            // Grouped as value times scale first, then times the width of the range. Float
            // products round at each step, so another grouping could differ in the last bit and
            // fail the comparison below.
            const float former =
                range[0] + static_cast<float>(r) * kFormerScale * (range[1] - range[0]);
            if (std::memcmp(&got, &former, sizeof got) != 0)
                ++differing;
        }
        EXPECT_EQ(differing, 0) << "of " << values.size() << " values in " << range[0] << " .. "
                                << range[1];
    }
}

// A generator of 15 bits, as Windows' is, spreads its values over the whole
// range with the RAND_MAX scale; the fixed 2^-31 kept them all near lo.
TEST(RandomScaleTest, FifteenBitGeneratorSpansTheRange) {
    // The constexpr also requires that the scale can be worked out at compile time. For 32767 it
    // is 1 / 32768: the middle value 16384 lands on 2.5 and the largest one 5 / 32768 short of 5.
    // With 2^-31 the largest would reach only about 0.000076.
    constexpr float scale = KEMT::randomScale(32767);
    EXPECT_EQ(scale, 1.0f / 32768.0f);
    EXPECT_EQ(16384.0f * scale * 5.0f, 2.5f);
    EXPECT_EQ(32767.0f * scale * 5.0f, 5.0f - 5.0f / 32768.0f);
    EXPECT_LT(32767.0f * 4.656613e-10f * 5.0f, 7.7e-5f);
}

// Nothing is forced after the set-up's reset, so the C library's generator answers. Seeding it
// twice alike replays its sequence, and each draw must use the next value in order, skipping none.
TEST_F(GeneratorTest, RandomFloatFollowsTheGeneratorsSequence) {
    std::srand(1234u);
    int values[8];
    for (int& v : values)
        v = std::rand();
    std::srand(1234u);
    for (int v : values)
        EXPECT_EQ(KEMT::randomFloat(0, 5), 0.0f + static_cast<float>(v) * 4.656613e-10f * 5.0f);
}

TEST_F(GeneratorTest, InitRandomSeedsFromTheClockAndDropsOneValue) {
    // The clock counts whole seconds, and the two initRandom() calls produce equal sequences only
    // within the same second. A round that crosses a boundary proves nothing and is repeated, at
    // most three times.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::time_t start = std::time(nullptr);
        // Inside the loop, so that a repeated round again expects exactly one seeding and one
        // value.
        randcontrol::reset();
        KEMT::initRandom();
        EXPECT_EQ(randcontrol::seedings(), 1);
        EXPECT_EQ(randcontrol::calls(), 1);
        // Read here because the second initRandom() below overwrites it.
        const unsigned int seed = randcontrol::lastSeed();
        const float first = KEMT::randomFloat(0, 1);
        const float second = KEMT::randomFloat(0, 1);
        KEMT::initRandom();
        const float firstAgain = KEMT::randomFloat(0, 1);
        const float secondAgain = KEMT::randomFloat(0, 1);
        const std::time_t end = std::time(nullptr);
        if (start != end)
            continue; // a second boundary fell in between: try again
        EXPECT_EQ(seed, static_cast<unsigned int>(start));
        EXPECT_EQ(first, firstAgain);
        EXPECT_EQ(second, secondAgain);
        // The value after the dropped one is the sequence's second.
        std::srand(seed);
        (void)std::rand();
        EXPECT_EQ(first, static_cast<float>(std::rand()) * 4.656613e-10f);
        return;
    }
    FAIL() << "the clock kept changing second";
}

// --- the crossfader tracker -------------------------------------------------

TEST_F(GeneratorTest, NewTrackerStartsFreshAndRestartsTheGenerator) {
    // The constructor seeds from the clock, so the seed must lie between the times taken before
    // and after it. Unlike the test above, this needs no retry when the second changes in between.
    const std::time_t start = std::time(nullptr);
    KEMT::CrossFader tracker;
    const std::time_t end = std::time(nullptr);
    EXPECT_FALSE(tracker.highSide);
    EXPECT_TRUE(tracker.pendingReset);
    EXPECT_EQ(tracker.seed, 0.0f);
    EXPECT_FALSE(tracker.seedEnabled);
    EXPECT_EQ(randcontrol::seedings(), 1);
    EXPECT_EQ(randcontrol::calls(), 1);
    EXPECT_GE(randcontrol::lastSeed(), static_cast<unsigned int>(start));
    EXPECT_LE(randcontrol::lastSeed(), static_cast<unsigned int>(end));
}

TEST_F(GeneratorTest, FirstSetSamplesWhateverThePosition) {
    struct Case {
        float position;
        bool highSide;
    };
    // The high side is whatever is not below 0.5, which puts NaN there too. 0.49999997f is the
    // nearest float under the middle and still counts as low.
    const Case cases[] = {{0.3f, false},  {0.5f, true},   {kNaN, true},         {0.0f, false},
                          {1.0f, true},   {-0.0f, false}, {0.49999997f, false}, {1.0000001f, true},
                          {-5.0f, false}, {7.0f, true}};
    for (const Case& c : cases) {
        for (const bool seeding : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "first set(" << c.position << ")"
                                              << (seeding ? " with seed drawing" : ""));
            // A new tracker for each round, since only its first set() samples the side away from
            // the ends. The constructor takes a rand() value of its own, so the count starts after
            // it.
            KEMT::CrossFader tracker;
            tracker.seedEnabled = seeding;
            randcontrol::force(1 << 30);
            const long before = randcontrol::calls();
            tracker.set(c.position);
            EXPECT_EQ(tracker.highSide, c.highSide);
            EXPECT_FALSE(tracker.pendingReset);
            EXPECT_EQ(randcontrol::calls() - before, seeding ? 1 : 0);
            EXPECT_EQ(tracker.seed, seeding ? 2.5f : 0.0f);
            randcontrol::passThrough();
        }
    }
}

TEST_F(GeneratorTest, SideAndSeedFrozenAwayFromTheEnds) {
    KEMT::CrossFader tracker;
    tracker.seedEnabled = true;
    randcontrol::force(1 << 28); // seed 0.625
    tracker.set(0.0f);
    ASSERT_FALSE(tracker.highSide);
    ASSERT_EQ(tracker.seed, 0.625f);

    // A value other than the one behind the current seed: had any of the moves below drawn again,
    // the seed would turn from 0.625 to 2.5.
    randcontrol::force(1 << 30);
    const long before = randcontrol::calls();
    // Only exactly 0 and exactly 1 are ends. The list holds both float neighbours of 1, points
    // beyond either end and NaN, and it crosses the middle in both directions without changing the
    // side.
    for (float position : {0.3f, 0.7f, 0.99f, 1.0000001f, kNaN, -0.1f, 0.5f, 0.99999994f}) {
        SCOPED_TRACE(::testing::Message() << "set(" << position << ")");
        tracker.set(position);
        EXPECT_FALSE(tracker.highSide);
        EXPECT_EQ(tracker.seed, 0.625f);
        EXPECT_FALSE(tracker.pendingReset);
    }
    EXPECT_EQ(randcontrol::calls(), before) << "no value taken away from the ends";

    tracker.set(1.0f);
    EXPECT_TRUE(tracker.highSide);
    EXPECT_EQ(tracker.seed, 2.5f);
    EXPECT_EQ(randcontrol::calls(), before + 1);
    tracker.set(0.3f); // a move from the high end stays high
    EXPECT_TRUE(tracker.highSide);

    randcontrol::force(0);
    tracker.set(-0.0f); // negative zero is the low end
    EXPECT_FALSE(tracker.highSide);
    EXPECT_EQ(tracker.seed, 0.0f);
    EXPECT_EQ(randcontrol::calls(), before + 2);
}

TEST_F(GeneratorTest, SeedsDrawnOnlyAtRestAndOnlyWhenEnabled) {
    KEMT::CrossFader tracker;
    tracker.seedEnabled = true;
    randcontrol::force(1 << 29);
    // Taken after the constructor, whose dropped value would otherwise be counted.
    const long start = randcontrol::calls();
    tracker.set(1.0f);
    randcontrol::force(1 << 28);
    tracker.set(1.0f);
    EXPECT_EQ(randcontrol::calls() - start, 2) << "two frames at rest, two seeds";
    EXPECT_EQ(tracker.seed, 0.625f) << "the second rest frame's seed";

    tracker.seedEnabled = false;
    // This value would make the seed 5, so the 0.625 checked below can only be the seed kept from
    // before drawing was turned off.
    randcontrol::force(kRandMax);
    tracker.set(0.0f);
    tracker.set(1.0f);
    EXPECT_EQ(randcontrol::calls() - start, 2) << "seed drawing off takes no value";
    EXPECT_EQ(tracker.seed, 0.625f);
    EXPECT_TRUE(tracker.highSide) << "the side is still sampled";

    tracker.seedEnabled = true;
    tracker.set(1.0f);
    EXPECT_EQ(tracker.seed, 5.0f) << "the largest value reaches 5";
    randcontrol::force(0);
    tracker.set(0.0f);
    EXPECT_EQ(tracker.seed, 0.0f);

    randcontrol::passThrough();
    // Each step is at an end and draws a new seed from the real generator. Both limits are
    // inclusive because the largest values round up to 5 itself.
    for (int i = 0; i < 2000; ++i) {
        tracker.set(i % 2 == 0 ? 0.0f : 1.0f);
        ASSERT_GE(tracker.seed, 0.0f);
        ASSERT_LE(tracker.seed, 5.0f);
    }
}

} // namespace
