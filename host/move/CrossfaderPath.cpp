/*
 * Turns the text of a path and of an easing into numbers, and those into the list of crossfader
 * positions that a render steps through. parsePath and parseEasing check the ranges; the functions
 * after them rely on those ranges without checking again. pathSchedule, which counts frames, and
 * pathPositionAt, which takes a time, both go through legPosition, so they agree on where the
 * crossfader is along a leg. sheetFrames works on a finished schedule and chooses by the flags
 * that pathSchedule and atSchedule set. Nothing here keeps state between calls.
 */
#include "move/CrossfaderPath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace mixhost {

bool parsePath(const std::string& text, std::vector<float>& positions, std::string& error) {
    // On failure the values read before the bad one stay in here, so callers must go by the result
    // and not by the size.
    positions.clear();
    size_t start = 0;
    // With <= rather than <, a trailing comma gets a round of its own: for "0,1," the start
    // reaches 4, the text's size, and the empty word there is refused. Empty text is refused the
    // same way.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        const std::string word = text.substr(start, comma - start);
        char* end = nullptr;
        const float value = std::strtof(word.c_str(), &end);
        // strtof leaves end at the terminator for an empty word, which would then pass as 0, so
        // that is tested apart. It also reads "nan", which would slip through both range
        // comparisons, hence isfinite.
        if (word.empty() || *end != '\0' || !std::isfinite(value) || value < 0.0f || value > 1.0f) {
            error = "bad position '" + word + "': each position is a number from 0 to 1";
            return false;
        }
        positions.push_back(value);
        start = comma + 1;
    }
    if (positions.size() < 2) {
        error = "a path needs at least two positions, e.g. 0,1";
        return false;
    }
    return true;
}

namespace {

// The point at parameter s of the cubic from 0 through a, b to 1.
double bezier(double a, double b, double s) {
    const double r = 1.0 - s;
    // The term of the start point drops out because that point is 0. With a = 0.42, b = 1 and s =
    // 0.5 this gives 0.1575 + 0.375 + 0.125 = 0.6575.
    return 3.0 * r * r * s * a + 3.0 * r * s * s * b + s * s * s;
}

} // namespace

double Easing::at(double t) const {
    t = std::clamp(t, 0.0, 1.0);
    switch (kind) {
    case Kind::Linear:
        return t;
    case Kind::Smoothstep:
        // The slope is 0 at both ends; t = 0.25 gives 0.0625 * 2.5 = 0.15625.
        return t * t * (3.0 - 2.0 * t);
    case Kind::Bezier:
        break;
    }
    // The curve's x is monotonic in its parameter (x1, x2 within 0 and
    // 1): the parameter whose x is t, by bisection, then its y.
    double low = 0.0, high = 1.0;
    // Sixty halvings narrow the interval to 2^-60, finer than a double resolves near 1, so no
    // tolerance test is needed.
    for (int i = 0; i < 60; ++i) {
        const double mid = 0.5 * (low + high);
        (bezier(x1, x2, mid) < t ? low : high) = mid;
    }
    return bezier(y1, y2, 0.5 * (low + high));
}

bool parseEasing(const std::string& text, Easing& easing, std::string& error) {
    // Filled in apart and stored at the very end, so that a refused text leaves the caller's
    // easing as it was.
    Easing parsed;
    const auto curve = [&parsed](double a, double b, double c, double d) {
        parsed.kind = Easing::Kind::Bezier;
        parsed.x1 = a;
        parsed.y1 = b;
        parsed.x2 = c;
        parsed.y2 = d;
    };
    std::string numbers;
    if (text == "linear") {
    } else if (text == "smoothstep") {
        parsed.kind = Easing::Kind::Smoothstep;
    } else if (text == "in") {
        curve(0.42, 0.0, 1.0, 1.0);
    } else if (text == "out") {
        curve(0.0, 0.0, 0.58, 1.0);
    } else if (text == "in-out") {
        curve(0.42, 0.0, 0.58, 1.0);
    } else {
        numbers = text;
        const std::string head = "cubic-bezier(";
        // The comparison comes first, so back() is not reached on empty text. A match ends in '('
        // and so needs one more character for the ')', which keeps the length below from going
        // under 0.
        if (numbers.compare(0, head.size(), head) == 0 && numbers.back() == ')')
            numbers = numbers.substr(head.size(), numbers.size() - head.size() - 1);
        double values[4] = {};
        int count = 0;
        size_t start = 0;
        bool ok = true;
        while (ok && start <= numbers.size()) {
            size_t comma = numbers.find(',', start);
            if (comma == std::string::npos)
                comma = numbers.size();
            const std::string word = numbers.substr(start, comma - start);
            char* end = nullptr;
            const double value = std::strtod(word.c_str(), &end);
            // The count is tested before the value is stored, so a fifth number fails instead of
            // being written past the array.
            ok = !word.empty() && *end == '\0' && std::isfinite(value) && count < 4;
            if (ok)
                values[count++] = value;
            start = comma + 1;
        }
        if (!ok || count != 4) {
            error = "bad easing '" + text +
                    "': use linear, in, out, in-out, smoothstep or cubic-bezier(x1,y1,x2,y2)";
            return false;
        }
        // Easing::at finds the parameter by bisection, which needs x to rise along the whole
        // curve; x1 and x2 in this range ensure that. y1 and y2 may be any finite number.
        if (values[0] < 0.0 || values[0] > 1.0 || values[2] < 0.0 || values[2] > 1.0) {
            error = "bad easing '" + text + "': x1 and x2 of a cubic-bezier are from 0 to 1";
            return false;
        }
        curve(values[0], values[1], values[2], values[3]);
    }
    easing = parsed;
    return true;
}

float legPosition(const std::vector<float>& path, size_t leg, double along, double length,
                  const Easing& easing) {
    // The end is returned as listed, free of rounding, and a length of 0 gets out here before the
    // divisions below. The caller must see that path[leg + 1] exists.
    if (along >= length)
        return path[leg + 1];
    const double from = path[leg];
    const double to = path[leg + 1];
    if (easing.linear())
        return static_cast<float>(from + (to - from) * along / length);
    // A curve that overshoots still keeps the crossfader within 0 and 1.
    return static_cast<float>(std::clamp(from + (to - from) * easing.at(along / length), 0.0, 1.0));
}

float pathPositionAt(const std::vector<float>& path, double legSeconds, double seconds,
                     const Easing& easing) {
    // An empty path would wrap this around to a huge number, so the caller must rule it out.
    const size_t legs = path.size() - 1;
    // Legs that take no time make the move a jump: the first position up to 0 seconds, the last
    // one after that.
    if (seconds <= 0.0 || legSeconds <= 0.0)
        return seconds > 0.0 ? path.back() : path.front();
    if (seconds >= legSeconds * static_cast<double>(legs))
        return path.back();
    // The division can round up to the number of legs just before the end, hence the limit. On the
    // path 0, 0.6, 0.2 with legs of 2 seconds, 3 seconds is leg 1, 1 second in: 0.4 when linear.
    const size_t leg = std::min(legs - 1, static_cast<size_t>(seconds / legSeconds));
    return legPosition(path, leg, seconds - legSeconds * static_cast<double>(leg), legSeconds,
                       easing);
}

std::vector<PathFrame> pathSchedule(const std::vector<float>& positions, int framesPerLeg, int rest,
                                    const Easing& easing) {
    std::vector<PathFrame> frames;
    if (positions.empty() || framesPerLeg < 2)
        return frames;
    // These frames are written, unlike the rest in atSchedule. A rest of 0 or less adds none.
    for (int i = 0; i < rest; ++i)
        frames.push_back({positions[0], true, true, false});
    for (size_t leg = 0; leg + 1 < positions.size(); ++leg) {
        // Later legs skip i = 0, which the leg before has already drawn as its end. Positions 0,
        // 1, 0.5 at 3 frames a leg give 0, 0.5, 1, 0.75, 0.5: five frames, with the turning flag
        // on the first, third and fifth.
        for (int i = leg == 0 ? 0 : 1; i < framesPerLeg; ++i) {
            const bool last = i == framesPerLeg - 1;
            frames.push_back({legPosition(positions, leg, i, framesPerLeg - 1, easing), false, true,
                              i == 0 || last});
        }
    }
    return frames;
}

std::vector<PathFrame> atSchedule(float position, int rest) {
    const float end = position > 0.5f ? 1.0f : 0.0f;
    // At least one rest frame comes before the jump: atSchedule(0.7, 0) is one unwritten frame at
    // 1, then the frame at 0.7.
    std::vector<PathFrame> frames(static_cast<size_t>(std::max(rest, 1)),
                                  PathFrame{end, true, false, false});
    frames.push_back({position, false, true, true});
    return frames;
}

// The result holds indices into `frames`. `turning` holds places within `shown` instead, so that
// distances between turning points count just the frames that can be picked.
std::vector<int> sheetFrames(const std::vector<PathFrame>& frames, int wanted) {
    std::vector<int> shown;
    std::vector<int> turning;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].resting || !frames[i].written)
            continue;
        if (frames[i].turning)
            turning.push_back(static_cast<int>(shown.size()));
        shown.push_back(static_cast<int>(i));
    }
    if (static_cast<int>(shown.size()) <= wanted || turning.empty())
        return shown;
    // The frames between turning points get the remaining places in
    // proportion to their number.
    const int between = static_cast<int>(shown.size()) - static_cast<int>(turning.size());
    // Nine frames with turning points at 0, 4 and 8 and 5 wanted leave 2 places for the 6 frames
    // between. Each gap of 3 gets one, and the result is 0, 2, 4, 6, 8. When the turning points
    // alone exceed `wanted`, this is 0 and they are all still picked.
    const int places = std::max(0, wanted - static_cast<int>(turning.size()));
    std::vector<int> picked;
    int given = 0;
    int gapsSoFar = 0;
    for (size_t t = 0; t < turning.size(); ++t) {
        picked.push_back(shown[static_cast<size_t>(turning[t])]);
        if (t + 1 == turning.size())
            break;
        const int a = turning[t];
        const int b = turning[t + 1];
        // The running total is rounded rather than each gap's own share, so rounding errors do not
        // add up over many gaps.
        gapsSoFar += b - a - 1;
        const int upTo =
            between > 0
                ? static_cast<int>(std::lround(static_cast<double>(places) * gapsSoFar / between))
                : 0;
        const int k = std::min(upTo - given, b - a - 1);
        // k is at most the number of frames in the gap, so the step is at least 1 and the picks
        // stay apart from each other and from both ends.
        for (int j = 1; j <= k; ++j)
            picked.push_back(shown[static_cast<size_t>(
                a + std::lround(static_cast<double>(j) * (b - a) / (k + 1)))]);
        given += k;
    }
    std::sort(picked.begin(), picked.end());
    picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
    return picked;
}

int legFrames(double seconds, FrameRate fps) {
    const double frames = std::round(seconds * fps.value());
    // The limits are applied while the value is still a double, because converting one too large
    // for an int is undefined.
    return frames < 2.0 ? 2 : frames > 1e7 ? 10000000 : static_cast<int>(frames);
}

double beatSeconds(double bpm, double beats) {
    // 16 beats at 128 a minute are 7.5 seconds. Without a tempo the length is 0, which
    // pathPositionAt takes as a jump.
    return bpm > 0.0 ? beats * 60.0 / bpm : 0.0;
}

} // namespace mixhost
