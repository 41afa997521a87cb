// The decks' sound as a window plays them: the same equal-power crossfade
// as a rendered video's, following the crossfader as it moves, through the
// system's audio. Kept a little ahead of the picture, so that a late frame
// does not leave a gap.
#pragma once

#include <string>
#include <vector>

#include "decode/AudioDevice.h"
#include "decode/DeckAudio.h"
#include "move/Move.h"

namespace mixhost {

class LiveSound {
public:
    // Opens each deck's sound (`clipLengths` as for SoundTrack; `hold`: the
    // sound stops at the clip's end instead of looping) and, when any deck
    // has sound, the system's output. False with a message (one line) when
    // there is sound but no device to play it on; the window plays on
    // silently then.
    bool open(const Move& move, const double clipLengths[2], std::string& message);
    bool playing() const { return device_.isOpen(); }
    // Queues the sound up to `seconds` after the start (plus the lead), the
    // gains gliding from the last call's crossfader and levels to these.
    void update(double seconds, float crossfader, const float levels[2]);

private:
    AudioDevice device_;
    DeckAudio decks_[2];
    double starts_[2] = {0.0, 0.0};
    AudioCurve curve_ = AudioCurve::EqualPower;
    long long queued_ = 0; // frames queued since the start
    bool started_ = false;
    float lastGains_[2] = {0.0f, 0.0f};
    std::vector<float> scratch_[2];
    std::vector<float> mixed_;
};

} // namespace mixhost
