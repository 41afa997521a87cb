/*
 * Gives every caller the same fixed list of awkward floats, with ordinary ones such as 0.5 and 1
 * among them.
 */
#include "validate/HostileValues.h"

#include <cmath>
#include <limits>

namespace mixhost {

const std::vector<float>& hostileFloats() {
    using limits = std::numeric_limits<float>;
    // Built once, on the first call, and shared by reference afterwards. nextafter steps to the
    // neighbouring float, so 1 is tested together with the values directly below and above it.
    static const std::vector<float> values = {
        limits::quiet_NaN(),
        -limits::quiet_NaN(),
        limits::signaling_NaN(),
        limits::infinity(),
        -limits::infinity(),
        -0.0f,
        0.0f,
        1.0f,
        limits::denorm_min(),
        -limits::denorm_min(),
        limits::min(),
        limits::min() / 2,
        1e-30f,
        1e-7f,
        -1e-7f,
        1e-5f,
        0.99999f,
        std::nextafter(1.0f, 0.0f),
        std::nextafter(1.0f, 2.0f),
        std::nextafter(0.5f, 0.0f),
        0.5f,
        -1.0f,
        2.0f,
        65536.0f,
        1e30f,
        -1e30f,
        limits::max(),
        -limits::max(),
    };
    return values;
}

} // namespace mixhost
