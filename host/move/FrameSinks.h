// The sinks a move's frames go to: files (PNG frames and a video), a
// contact sheet, the frames kept in memory, and each column's share of the
// entered deck for the speed map.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "picture/Canvas.h"
#include "picture/ContactSheet.h"
#include "move/Move.h"

namespace mixhost {

class FrameOutput;
class VideoEncoder;

// "frame_0007.png": the file of output frame 7.
std::string frameFileName(int index);
// Whether `name` is a frame file's name: "frame_" digits ".png".
bool isFrameFileName(const std::string& name);

// Removes the frame files (frame_<digits>.png) an earlier render left in
// `folder`, so that they do not mix with this one's; never a file one of
// the move's decks plays.
void removeStaleFrames(const std::string& folder, const Move& move);

// PNG frames into a folder and a video, written on worker threads while the
// next frames draw. An empty folder writes no PNGs; a null video none. Frames
// an earlier render left in the folder are removed before the first frame.
class FrameFiles : public FrameSink {
public:
    FrameFiles(std::string folder, bool alpha, VideoEncoder* video);
    ~FrameFiles() override;

    bool begin(const Move& move, std::string& error) override;
    unsigned char* buffer() override;
    bool frame(const MoveFrame& frame, std::string& error) override;
    // Waits for every frame, then finishes the video.
    bool finish(std::string& error) override;

private:
    std::string folder_;
    bool alpha_;
    VideoEncoder* video_;
    std::unique_ptr<FrameOutput> output_;
    unsigned char* acquired_ = nullptr;
    size_t frameBytes_ = 0;
};

// A contact sheet of the move: every turning point of the path and frames
// spread between them, as thumbnails captioned with the frame's number and
// crossfader position.
class SheetFrames : public FrameSink {
public:
    explicit SheetFrames(int wanted = 8, int thumbWidth = 320)
        : wanted_(wanted), maxThumbWidth_(thumbWidth) {}

    bool begin(const Move& move, std::string& error) override;
    bool frame(const MoveFrame& frame, std::string& error) override;
    Image sheet(const std::string& title) const;

private:
    int wanted_;
    int maxThumbWidth_;
    std::vector<int> picked_;
    int thumbWidth_ = 0;
    int thumbHeight_ = 0;
    std::vector<ContactSheetCell> cells_;
};

// Every frame as an opaque picture, top row first: what the frame's PNG
// file holds.
class FramesInMemory : public FrameSink {
public:
    bool frame(const MoveFrame& frame, std::string& error) override;
    std::vector<Image> frames;
};

// For a move between two flat-colour decks: each frame's share of the
// entered deck, column by column (the rest before the move left out).
class ColumnShareFrames : public FrameSink {
public:
    ColumnShareFrames(Rgba entered, Rgba left) : entered_(entered), left_(left) {}
    bool frame(const MoveFrame& frame, std::string& error) override;
    std::vector<std::vector<double>> shares;

private:
    Rgba entered_;
    Rgba left_;
};

} // namespace mixhost
