// A frame rate as an exact fraction of whole numbers (30000/1001 for NTSC's
// 29.97), so that frame k's time and a stream's rate are written exactly.
#pragma once

#include <string>

namespace mixhost {

struct FrameRate {
    int num = 30;
    int den = 1;

    FrameRate() = default;
    // Whole frames a second, as most rates are given.
    FrameRate(int framesPerSecond) : num(framesPerSecond), den(1) {}
    FrameRate(int numerator, int denominator) : num(numerator), den(denominator) {}

    bool valid() const { return num > 0 && den > 0; }
    double value() const { return valid() ? static_cast<double>(num) / den : 0.0; }
    // The time of frame `index`, in seconds.
    double seconds(long long index) const {
        return valid() ? static_cast<double>(index) * den / num : 0.0;
    }
    // "30", "30000/1001".
    std::string text() const;
    // "30", "29.97": for people.
    std::string decimal() const;
    bool operator==(const FrameRate& other) const {
        return static_cast<long long>(num) * other.den == static_cast<long long>(other.num) * den;
    }
};

// Reads "30", "30000/1001" or a decimal ("29.97", "23.976", "59.94", "12.5").
// A decimal within 0.01 of an NTSC rate (N x 1000/1001, N whole) is that
// rate exactly, as the rounded forms people write mean; any other is taken
// as written. False and a message when it is no rate from `min` to `max`
// frames a second.
bool parseFrameRate(const std::string& text, double min, double max, FrameRate& rate,
                    std::string& error);

// The rate nearest `value` frames a second as people and streams state
// them: a whole number or an NTSC rate when within 0.1 % of one, else the
// fraction nearest it with a denominator up to 1001.
FrameRate nearestFrameRate(double value);

} // namespace mixhost
