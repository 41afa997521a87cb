// What a deck sounds like: the audio of its clip, decoded with FFmpeg's
// libraries and resampled to stereo float at one rate, read by time and
// looping with the clip's picture.
#pragma once

#include <memory>
#include <string>

namespace mixhost {

class DeckAudio {
public:
    static constexpr int kRate = 48000;
    static constexpr int kChannels = 2;

    DeckAudio();
    ~DeckAudio();
    DeckAudio(const DeckAudio&) = delete;
    DeckAudio& operator=(const DeckAudio&) = delete;

    // Opens the first audio stream of `path`; `loopSeconds` is the clip's
    // length (its picture's), where its sound starts again (0: never). A
    // file without audio opens silent; false and a message only when the
    // audio it has cannot be decoded.
    bool open(const std::string& path, double loopSeconds, std::string& error);
    bool silent() const { return decoder_ == nullptr; }

    // `frames` stereo frames (2 floats each) from `seconds` after the clip's
    // start, looping at its length; silence where the file has no sound.
    // Consecutive reads decode on; a jump seeks.
    void read(double seconds, int frames, float* out);

private:
    struct Decoder;
    std::unique_ptr<Decoder> decoder_;
};

} // namespace mixhost
