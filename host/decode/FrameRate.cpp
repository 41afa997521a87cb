/*
 * Turns typed or measured rates into exact fractions, and fractions back into text. Both readers
 * try a whole number first, then an NTSC rate through ntscRate(), then a plain fraction; text with
 * a slash skips the first two. reduced() brings fractions to lowest terms, and a zero numerator or
 * denominator marks a rate that valid() rejects.
 */
#include "decode/FrameRate.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>

namespace mixhost {

namespace {

FrameRate reduced(long long num, long long den) {
    // gcd(0, 0) is 0 and cannot be divided by, so that case gives the invalid 0/0.
    const long long divisor = std::gcd(num, den);
    return divisor > 0 ? FrameRate(static_cast<int>(num / divisor), static_cast<int>(den / divisor))
                       : FrameRate(0, 0);
}

// The NTSC rate N x 1000/1001 within `slack` of `value`, if any.
bool ntscRate(double value, double slack, FrameRate& rate) {
    // Undoes the 1000/1001 factor to find N: 29.97 gives 29.99997, so N is 30, and 30000/1001 is
    // about 0.00003 away. 12.5 gives N = 13, whose rate of 12.987 is too far off.
    const double n = std::round(value * 1001.0 / 1000.0);
    if (n < 1.0 || std::fabs(n * 1000.0 / 1001.0 - value) > slack)
        return false;
    rate = reduced(static_cast<long long>(n) * 1000, 1001);
    return true;
}

} // namespace

std::string FrameRate::text() const {
    return den == 1 ? std::to_string(num) : std::to_string(num) + "/" + std::to_string(den);
}

std::string FrameRate::decimal() const {
    if (den == 1)
        return std::to_string(num);
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value());
    std::string shown = text;
    // Stops at the point, so zeros of the whole part survive: "29.970" becomes "29.97".
    while (shown.back() == '0')
        shown.pop_back();
    if (shown.back() == '.')
        shown.pop_back();
    return shown;
}

bool parseFrameRate(const std::string& text, double min, double max, FrameRate& rate,
                    std::string& error) {
    char range[64];
    std::snprintf(range, sizeof range, "%g to %g", min, max);
    // Set before the checks, so that each early return carries it; success clears it.
    error = "'" + text + "' is no frame rate: expected frames a second from " + range +
            " (30, 29.97 or 30000/1001)";
    const size_t slash = text.find('/');
    FrameRate parsed(0, 0);
    if (slash != std::string::npos) {
        const std::string top = text.substr(0, slash);
        const std::string bottom = text.substr(slash + 1);
        char* end = nullptr;
        const long long num = std::strtoll(top.c_str(), &end, 10);
        if (top.empty() || *end != '\0')
            return false;
        const long long den = std::strtoll(bottom.c_str(), &end, 10);
        // strtoll gives its largest value on overflow, so the upper limit also turns away numbers
        // too long to read, and what passes fits an int.
        if (bottom.empty() || *end != '\0' || num <= 0 || den <= 0 || num > 1000000000LL ||
            den > 1000000000LL)
            return false;
        parsed = reduced(num, den);
    } else {
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0' || !std::isfinite(value) || value <= 0.0)
            return false;
        // Digits alone are settled before ntscRate(): "5" lies within 0.01 of 5000/1001 (4.995)
        // and would otherwise become that.
        const bool whole = text.find_first_not_of("0123456789") == std::string::npos;
        if (whole && value <= 1e9)
            parsed = FrameRate(static_cast<int>(value), 1);
        else if (!ntscRate(value, 0.01, parsed))
            parsed = reduced(std::llround(value * 1000000.0), 1000000);
    }
    if (!parsed.valid() || parsed.value() < min || parsed.value() > max)
        return false;
    rate = parsed;
    error.clear();
    return true;
}

FrameRate nearestFrameRate(double value) {
    if (!(value > 0.0) || !std::isfinite(value))
        return FrameRate(0, 0);
    const double whole = std::round(value);
    if (whole >= 1.0 && std::fabs(whole - value) <= value * 0.001)
        return FrameRate(static_cast<int>(whole), 1);
    FrameRate rate;
    if (ntscRate(value, value * 0.001, rate))
        return rate;
    // The nearest fraction with a small denominator.
    long long bestNum = std::llround(value), bestDen = 1;
    double bestError = std::fabs(value - static_cast<double>(bestNum));
    for (long long den = 2; den <= 1001; ++den) {
        const long long num = std::llround(value * static_cast<double>(den));
        const double off = std::fabs(value - static_cast<double>(num) / static_cast<double>(den));
        // The margin keeps the smaller denominator on a tie: for 12.5, 25/2 is exact and 50/4 does
        // not replace it.
        if (num > 0 && off < bestError - 1e-12) {
            bestNum = num;
            bestDen = den;
            bestError = off;
        }
    }
    return reduced(bestNum, bestDen);
}

} // namespace mixhost
