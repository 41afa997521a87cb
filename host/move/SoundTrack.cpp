/*
 * Mixes the two decks' sound for each written frame and passes it to the video encoder. open()
 * must come first, since it copies the move's rate, curve, starts and levels that frame() uses
 * later. frame() then works out how many samples the frame needs, the gains at its crossfader
 * position and the decks' clip times, and has mixDecks() glide from the previous frame's gains to
 * the new ones.
 */
#include "move/SoundTrack.h"

#include <algorithm>
#include <cmath>

#include "encode/VideoEncoder.h"

namespace mixhost {

void mixDecks(DeckAudio decks[2], const double seconds[2], const float from[2], const float to[2],
              int count, std::vector<float> scratch[2], float* out) {
    for (int i = 0; i < 2; ++i) {
        scratch[i].resize(static_cast<size_t>(count) * DeckAudio::kChannels);
        decks[i].read(seconds[i], count, scratch[i].data());
    }
    for (int n = 0; n < count; ++n) {
        // Counting from n + 1 makes the last sample land on `to`, where the next call starts: a
        // count of 4 gives t = 0.25, 0.5, 0.75, 1.
        const float t = static_cast<float>(n + 1) / static_cast<float>(count);
        const float g1 = from[0] + (to[0] - from[0]) * t;
        const float g2 = from[1] + (to[1] - from[1]) * t;
        for (int c = 0; c < DeckAudio::kChannels; ++c) {
            const size_t at = static_cast<size_t>(n) * DeckAudio::kChannels + c;
            // Two loud decks can add up past full scale; at the middle of an equal-power move the
            // gains alone sum to about 1.41.
            out[at] = std::clamp(g1 * scratch[0][at] + g2 * scratch[1][at], -1.0f, 1.0f);
        }
    }
}

bool SoundTrack::open(const Move& move, const double clipLengths[2], std::string& error) {
    fps_ = move.fps;
    curve_ = move.audioCurve;
    for (int i = 0; i < 2; ++i) {
        const MoveDeck& deck = move.decks[i];
        starts_[i] = deck.start;
        levels_[i] = deck.level;
        // A held clip is opened with length 0, as a picture has, in place of its loop length.
        if (!deck.file.empty() &&
            !decks_[i].open(deck.file, move.hold ? 0.0 : clipLengths[i], error)) {
            error = "deck " + std::to_string(i + 1) + ": " + error;
            return false;
        }
    }
    return true;
}

bool SoundTrack::hasSound() const {
    return !decks_[0].silent() || !decks_[1].silent();
}

void SoundTrack::gains(float position, float& deck1, float& deck2, AudioCurve curve) {
    const double p = std::clamp(static_cast<double>(position), 0.0, 1.0);
    if (curve == AudioCurve::EqualPower) {
        const double angle = p * M_PI / 2.0;
        deck1 = static_cast<float>(std::cos(angle));
        deck2 = static_cast<float>(std::sin(angle));
        return;
    }
    // Both decks use the same curve from opposite ends: Square at p = 0.25 gives 0.5625 and
    // 0.0625.
    deck1 = static_cast<float>(audioCurveGain(curve, 1.0 - p));
    deck2 = static_cast<float>(audioCurveGain(curve, p));
}

int SoundTrack::framesFor(int index, FrameRate fps) {
    // Differences of rounded-down running totals do not drift. At a rate of 48000 and 30000/1001
    // fps, the first five frames get 1601, 1602, 1601, 1602 and 1602, together exactly 8008.
    const long long perFrame = static_cast<long long>(DeckAudio::kRate) * fps.den;
    const auto start = static_cast<long long>(index) * perFrame / fps.num;
    const auto end = static_cast<long long>(index + 1) * perFrame / fps.num;
    return static_cast<int>(end - start);
}

bool SoundTrack::frame(const MoveFrame& frame, std::string& error) {
    if (video_ == nullptr || !video_->hasAudio())
        return true;
    // The sample count follows the frames written, but the clip time below follows the schedule,
    // which may have begun earlier.
    const int count = framesFor(frame.outputIndex, fps_);
    float target[2];
    gains(frame.step->position, target[0], target[1], curve_);
    for (int i = 0; i < 2; ++i)
        target[i] *= levels_[i];
    // The first frame has no previous gains, so it starts at its own target rather than fading in
    // from zero.
    if (!started_) {
        std::copy(target, target + 2, lastGains_);
        started_ = true;
    }
    // The deck's time of the frame, as the runner shows its picture.
    const double frameTime = fps_.seconds(static_cast<long long>(frame.index));
    const double seconds[2] = {starts_[0] + frameTime, starts_[1] + frameTime};
    mixed_.resize(static_cast<size_t>(count) * DeckAudio::kChannels);
    mixDecks(decks_, seconds, lastGains_, target, count, deckSamples_, mixed_.data());
    std::copy(target, target + 2, lastGains_);
    return video_->writeAudio(mixed_.data(), count, error);
}

} // namespace mixhost
