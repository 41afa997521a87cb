// What a deck plays: a video clip or a still picture, decoded with FFmpeg's
// libraries and shown as a player shows it (turned by its display matrix or
// EXIF orientation, its pixels at their aspect, its colours read with their
// tags, transparency flattened onto black), fitted to the deck's size. A
// clip is looked up by time and loops at its end; a picture shows itself at
// any time.
#pragma once

#include <memory>
#include <string>

#include "core/Image.h"
#include "decode/FrameRate.h"

namespace mixhost {

// How a source of another aspect ratio fills the deck.
enum class Fit {
    Cover,   // fills the deck, keeps the aspect ratio, crops what overflows
    Contain, // shows all of it, keeps the aspect ratio, black bars around
    Stretch, // fills the deck exactly, aspect ratio lost
};
bool parseFit(const std::string& text, Fit& fit);
const char* fitName(Fit fit);

class DeckSource {
public:
    DeckSource();
    ~DeckSource();
    DeckSource(const DeckSource&) = delete;
    DeckSource& operator=(const DeckSource&) = delete;

    // Opens a clip (MP4, MKV, WebM, MOV, GIF, ...) or a picture (PNG, JPEG,
    // WebP, TIFF, BMP, ...) and shows its first frame. `width` x `height` is
    // the deck's size; 0 x 0 keeps the source's own shown shape. A FIFO,
    // socket or device is refused, since reading it could block for ever. False and a
    // message naming the file when it cannot be opened or decoded.
    bool open(const std::string& path, int width, int height, Fit fit, std::string& error);
    // Whether transparency is flattened onto black (default), as a deck
    // shows it; off for a picture loaded as it is stored. Set before open().
    void setOpaque(bool opaque) { opaque_ = opaque; }
    // A picture already in memory, fitted the same way.
    void setPicture(const Image& picture, int width, int height, Fit fit);

    bool isClip() const;
    // The clip's length in seconds; 0 for a picture.
    double duration() const;
    // The clip's frame rate as its stream states it (the mean for a clip
    // of variable rate), the nearest whole or NTSC rate when within 0.1 %;
    // invalid (0/0) for a picture.
    FrameRate frameRate() const;
    // Moves to `seconds` after the clip's start, looping at its end: the
    // frame shown is the last one that starts at or before that time. A
    // picture does not move. A damaged frame is skipped (the frame before
    // it stays). False and a message when the file cannot be read again.
    bool seek(double seconds, std::string& error);

    // Frames of the clip that could not be decoded and were skipped so far
    // (the deck held the frame before each), counted each time one is met.
    int damagedFrames() const;

    // The frame shown, fitted, RGBA, top row first.
    const Image& picture() const { return picture_; }
    // Grows by one whenever picture() changes, so a deck uploads a frame
    // only when the source moved on to a new one.
    unsigned long version() const { return version_; }
    // The start time of the frame shown, in seconds from the clip's start.
    double frameTime() const { return frameTime_; }

private:
    struct Decoder;
    struct Animation;
    bool openAnimation(const std::string& path, int width, int height, Fit fit, std::string& error);
    std::unique_ptr<Decoder> decoder_;
    std::unique_ptr<Animation> animation_;
    Image picture_;
    unsigned long version_ = 0;
    double frameTime_ = 0.0;
    bool opaque_ = true;
};

// Opens deck `deck`'s source at width x height: the clip or picture at
// `path`, or the deck's built-in test card when `path` is empty. The error
// names the deck ("deck 2: ...").
bool openDeckSource(DeckSource& source, const std::string& path, int deck, int width, int height,
                    Fit fit, std::string& error);

} // namespace mixhost
