// The decks' sound along a move, written into the video beside its frames:
// each deck's clip sound from the deck's own start, looping with its clip,
// the two crossfaded by the crossfader with an equal-power curve (a deck at
// rest on its own side at full level, the other silent) and each by its
// level. A deck without sound (a picture, a test card, a silent clip) adds
// silence.
#pragma once

#include <string>
#include <vector>

#include "decode/DeckAudio.h"
#include "move/Move.h"

namespace mixhost {

class VideoEncoder;

// `count` stereo frames of the two decks' sound into `out`, deck i's from its
// clip time seconds[i], each deck's gain gliding from from[i] to to[i] over
// the frames (no click where the crossfader jumps). `scratch` holds each
// deck's own samples.
void mixDecks(DeckAudio decks[2], const double seconds[2], const float from[2], const float to[2],
              int count, std::vector<float> scratch[2], float* out);

class SoundTrack : public FrameSink {
public:
    // Opens each deck's sound; `clipLengths` are the decks' clip lengths in
    // seconds, where their sound loops (0 for a picture). False and a
    // message naming the deck when a clip's sound cannot be decoded.
    bool open(const Move& move, const double clipLengths[2], std::string& error);
    // Whether any deck has sound; with none, the video gets no sound track.
    bool hasSound() const;
    // The video the sound goes into (null: none); set before the run.
    void attach(VideoEncoder* video) { video_ = video; }

    // The sound of each written frame: 1 / fps seconds of it.
    bool frame(const MoveFrame& frame, std::string& error) override;

    // The decks' gains at crossfader `position` (0: deck 1, 1: deck 2) by
    // `curve`; equal power (the default) gives cos and sin of position x
    // pi/2, so that the power stays the same.
    static void gains(float position, float& deck1, float& deck2,
                      AudioCurve curve = AudioCurve::EqualPower);
    // Stereo frames of sound for output frame `index` at `fps`: the frames
    // add up to exactly DeckAudio::kRate x the video's length.
    static int framesFor(int index, FrameRate fps);

private:
    VideoEncoder* video_ = nullptr;
    DeckAudio decks_[2];
    double starts_[2] = {0.0, 0.0};
    float levels_[2] = {1.0f, 1.0f};
    FrameRate fps_;
    AudioCurve curve_ = AudioCurve::EqualPower;
    bool started_ = false;
    float lastGains_[2] = {0.0f, 0.0f};
    std::vector<float> deckSamples_[2];
    std::vector<float> mixed_;
};

} // namespace mixhost
