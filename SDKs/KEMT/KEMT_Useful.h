// Scalar helpers of the KEMT toolkit: random numbers, limiting, interpolation
// and rounding. All arithmetic is in the arguments' own precision, evaluated
// in the order written, so results are exact to the last bit.
#pragma once

#include <cstdlib>
#include <ctime>

namespace KEMT {

// rand() yields 0 .. RAND_MAX, which is 2^31 - 1 on macOS and Linux but
// 32767 on Windows. Its values are scaled by 1 / (RAND_MAX + 1), so on every
// platform they cover [0, 1) in the generator's own steps; where RAND_MAX is
// 2^31 - 1 the scale is exactly 2^-31, as it has always been there. (A fixed
// 2^-31 would keep every value of a 15-bit generator below 1.6e-5.)
constexpr float randomScale(long long randMax) {
    return static_cast<float>(1.0 / (static_cast<double>(randMax) + 1.0));
}
constexpr float kRandomScale = randomScale(RAND_MAX);
static_assert(randomScale(2147483647) == 4.656613e-10f, "2^31 - 1 scales by exactly 2^-31");
static_assert(randomScale(32767) == 1.0f / 32768.0f, "32767 scales by exactly 2^-15");

// A value from lo to hi. Where RAND_MAX is 2^31 - 1, the 64 largest outputs
// of rand() round to 2^31 as floats and give hi itself; with RAND_MAX 32767
// the largest gives hi less one step of 1/32768 of the range. Takes one value
// from rand().
inline float randomFloat(float lo, float hi) {
    const float u = static_cast<float>(std::rand()) * kRandomScale;
    const float range = hi - lo;
    const float scaled = u * range;
    return lo + scaled;
}

#if defined(_WIN32)
// The Windows C runtime keeps rand()'s state per thread: a thread that was
// never seeded starts from seed 1, the same sequence in every process.
namespace detail {
// This thread's generator has been seeded by initRandom.
inline thread_local bool randomSeededHere = false;
} // namespace detail
#endif

// Restarts the generator from the clock (seconds), then drops its first
// value. On macOS and Linux that generator is the process's; on Windows it
// is the calling thread's.
inline void initRandom() {
    std::srand(static_cast<unsigned int>(std::time(nullptr)));
    (void)std::rand();
#if defined(_WIN32)
    detail::randomSeededHere = true;
#endif
}

// Makes sure the generator that rand() reads on this thread has been seeded
// from the clock. Where its state is per thread (Windows), a thread that no
// initRandom has run on yet is seeded now, once; a thread that one has run on
// keeps its sequence, with any seed a host has given it since. Where the
// generator is the process's, the tracker's constructor has seeded it and
// nothing happens.
inline void initRandomOnThisThread() {
#if defined(_WIN32)
    if (!detail::randomSeededHere)
        initRandom();
#endif
}

// The value limited to lo .. hi. The lower bound is tested first; a NaN value
// passes through and a NaN bound never applies.
inline float clamp(float lo, float value, float hi) {
    if (value < lo)
        return lo;
    if (hi < value)
        return hi;
    return value;
}

inline double clamp(double lo, double value, double hi) {
    if (value < lo)
        return lo;
    if (hi < value)
        return hi;
    return value;
}

// The point at t between a and b, with t limited to 0 .. 1.
inline float lerp(float a, float t, float b) {
    const float limited = clamp(0.0f, t, 1.0f);
    const float span = b - a;
    const float part = span * limited;
    return a + part;
}

inline double lerp(double a, double t, double b) {
    const double limited = clamp(0.0, t, 1.0);
    const double span = b - a;
    const double part = span * limited;
    return a + part;
}

// The smallest multiple of `multiple` (> 0) that is not below value.
inline int roundUp(int value, int multiple) {
    const int n = value >= 0 ? value + (multiple - 1) : value;
    return n - (n % multiple);
}

} // namespace KEMT
