/*
 * Mixes the sound of both decks in step with a live picture and queues it on the system's device.
 * open prepares the decks, the gain curve and the device; each update then queues what lies
 * between the sound already queued and the picture's time plus the lead. queued_ is the sound's
 * clock: both decks' times follow from it, so each block continues where the last one stopped.
 */
#include "move/LiveSound.h"

#include <algorithm>

#include "move/SoundTrack.h"

namespace mixhost {

namespace {

// How far the queued sound runs ahead of the picture, in seconds.
constexpr double kLead = 0.1;

} // namespace

bool LiveSound::open(const Move& move, const double clipLengths[2], std::string& message) {
    bool sound = false;
    curve_ = move.audioCurve;
    for (int i = 0; i < 2; ++i) {
        starts_[i] = move.decks[i].start;
        std::string error;
        if (!move.decks[i].file.empty() &&
            !decks_[i].open(move.decks[i].file, move.hold ? 0.0 : clipLengths[i], error)) {
            // A deck that fails does not end the loop; the other one can still play.
            message = "deck " + std::to_string(i + 1) + ": " + error + "; it plays silent";
            continue;
        }
        sound = sound || !decks_[i].silent();
    }
    // Two silent decks are a success, unless a deck's failure left a message to report.
    if (!sound)
        return message.empty();
    std::string error;
    if (!device_.open(DeckAudio::kRate, error)) {
        message = "no sound device (" + error + "): playing without sound";
        return false;
    }
    return true;
}

void LiveSound::update(double seconds, float crossfader, const float levels[2]) {
    if (!device_.isOpen())
        return;
    float target[2];
    SoundTrack::gains(crossfader, target[0], target[1], curve_);
    for (int i = 0; i < 2; ++i)
        target[i] *= levels[i];
    // The first block starts at its own gains instead of gliding up from 0.
    if (!started_) {
        std::copy(target, target + 2, lastGains_);
        started_ = true;
    }
    const auto wanted = static_cast<long long>((seconds + kLead) * DeckAudio::kRate);
    // At most a second at once, after a long stall.
    const int count = static_cast<int>(std::min<long long>(wanted - queued_, DeckAudio::kRate));
    // Nothing is due while the queue is far enough ahead. lastGains_ stays as it was, so the next
    // block glides from the gains last heard.
    if (count <= 0)
        return;
    const double at = static_cast<double>(queued_) / DeckAudio::kRate;
    const double times[2] = {starts_[0] + at, starts_[1] + at};
    mixed_.resize(static_cast<size_t>(count) * DeckAudio::kChannels);
    mixDecks(decks_, times, lastGains_, target, count, scratch_, mixed_.data());
    device_.queue(mixed_.data(), count);
    queued_ += count;
    std::copy(target, target + 2, lastGains_);
}

} // namespace mixhost
