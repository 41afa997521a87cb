// Scalar helpers of the KEMT toolkit: random numbers, limiting, interpolation
// and rounding. All arithmetic is in the arguments' own precision, evaluated
// in the order written, so results are exact to the last bit.
#pragma once

#include <cstdlib>
#include <ctime>

namespace KEMT {

// rand() yields 0 .. 2^31 - 1; scaling by exactly 2^-31 (not 1 / RAND_MAX)
// keeps the mapping the same on every platform.
constexpr float kRandomScale = 4.656613e-10f;
static_assert(kRandomScale == 1.0f / 2147483648.0f, "the random scale is exactly 2^-31");

// A value from lo to hi, both included: the 64 largest outputs of rand()
// round to 2^31 as floats and give hi itself. Takes one value from rand().
inline float randomFloat(float lo, float hi) {
    const float u = static_cast<float>(std::rand()) * kRandomScale;
    const float range = hi - lo;
    const float scaled = u * range;
    return lo + scaled;
}

// Restarts the process-wide generator from the clock (seconds), then drops
// its first value.
inline void initRandom() {
    std::srand(static_cast<unsigned int>(std::time(nullptr)));
    (void)std::rand();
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
