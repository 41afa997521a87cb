/*
 * Takes the frames of a move one at a time and turns them into PNG files and a video, a contact
 * sheet, pictures in memory or shares per column. FrameFiles and SheetFrames set themselves up in
 * begin, so it must come before their first frame. FrameFiles also lends out its output's memory
 * through buffer, so that pixels can be read straight into it, and needs finish to complete its
 * work. The other sinks take what they need from the frame's pixels during the call.
 */
#include "move/FrameSinks.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "encode/FrameOutput.h"
#include "picture/ImageMetrics.h"
#include "encode/VideoEncoder.h"

namespace mixhost {

std::string frameFileName(int index) {
    char name[32];
    // Four digits are a minimum: index 12345 becomes frame_12345.png, which isFrameFileName
    // accepts too.
    std::snprintf(name, sizeof name, "frame_%04d.png", index);
    return name;
}

bool isFrameFileName(const std::string& name) {
    // 11 is "frame_", one digit and ".png". Testing it first keeps size() - 4 in range and rules
    // out a name without digits.
    if (name.size() < 11 || name.compare(0, 6, "frame_") != 0 ||
        name.compare(name.size() - 4, 4, ".png") != 0)
        return false;
    for (size_t i = 6; i + 4 < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9')
            return false;
    return true;
}

namespace {

bool sameFile(const struct stat& a, const struct stat& b) {
    // Device and inode together identify a file, so a deck's clip is recognised under another path
    // or through a link as well.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

void removeStaleFrames(const std::string& folder, const Move& move) {
    // The decks' files are never removed, wherever they are.
    std::vector<struct stat> inputs;
    for (const MoveDeck& deck : move.decks) {
        struct stat info {};
        if (!deck.file.empty() && stat(deck.file.c_str(), &info) == 0)
            inputs.push_back(info);
    }
    if (DIR* dir = opendir(folder.c_str())) {
        // The names are gathered first and removed after the folder is closed, so that it does not
        // change while it is being read.
        std::vector<std::string> old;
        while (const dirent* entry = readdir(dir))
            if (isFrameFileName(entry->d_name))
                old.push_back(folder + "/" + entry->d_name);
        closedir(dir);
        for (const std::string& file : old) {
            struct stat info {};
            bool input = false;
            if (stat(file.c_str(), &info) == 0)
                for (const struct stat& deck : inputs)
                    input = input || sameFile(info, deck);
            if (!input)
                std::remove(file.c_str());
        }
    }
}

FrameFiles::FrameFiles(std::string folder, bool alpha, VideoEncoder* video)
    : folder_(std::move(folder)), alpha_(alpha), video_(video) {}

FrameFiles::~FrameFiles() = default;

bool FrameFiles::begin(const Move& move, std::string&) {
    if (!folder_.empty())
        removeStaleFrames(folder_, move);
    // The cast comes first so that the product is worked out in size_t and not in int.
    frameBytes_ = static_cast<size_t>(move.width) * move.height * 4;
    output_ = std::make_unique<FrameOutput>(move.width, move.height, alpha_, video_);
    return true;
}

unsigned char* FrameFiles::buffer() {
    // Repeated calls hand out the same memory until frame() submits it.
    if (acquired_ == nullptr)
        acquired_ = output_->acquire();
    return acquired_;
}

bool FrameFiles::frame(const MoveFrame& frame, std::string& error) {
    unsigned char* pixels = buffer();
    // Read into another sink's memory: copied into one of ours.
    if (frame.pixels.rgba != pixels)
        std::memcpy(pixels, frame.pixels.rgba, frameBytes_);
    // Once submitted, the memory belongs to the output again; clearing the pointer makes the next
    // buffer() acquire anew.
    acquired_ = nullptr;
    output_->submit(pixels, folder_.empty() ? std::string()
                                            : folder_ + "/" + frameFileName(frame.outputIndex));
    return output_->ok(error);
}

bool FrameFiles::finish(std::string& error) {
    // output_ is null when begin was not reached, for instance after another sink failed first.
    // The video is finished even if the output failed, and the first error is the one reported.
    bool ok = output_ == nullptr || output_->finish(error);
    if (video_ != nullptr) {
        std::string videoError;
        if (!video_->finish(videoError) && ok) {
            error = videoError;
            ok = false;
        }
    }
    return ok;
}

bool SheetFrames::begin(const Move& move, std::string&) {
    // Chosen once from the whole schedule, before drawing starts; clearing the cells below lets
    // the same sink serve another run.
    picked_ = sheetFrames(move.frames, wanted_);
    thumbnailSize(move.width, move.height, maxThumbWidth_, thumbWidth_, thumbHeight_);
    cells_.clear();
    return true;
}

bool SheetFrames::frame(const MoveFrame& frame, std::string&) {
    for (int picked : picked_) {
        // Picks are places in the schedule, rest frames included, while the caption shows the
        // number among written frames. After 3 unwritten rest frames, index 3 is captioned #0.
        if (picked != static_cast<int>(frame.index))
            continue;
        char caption[48];
        std::snprintf(caption, sizeof caption, "#%d  crossfader %.3f", frame.outputIndex,
                      frame.step->position);
        // The output was cleared to black and drawn with blending, so the
        // colour is already the picture composited over black.
        Image picture = imageOf(frame.pixels);
        makeOpaque(picture);
        cells_.push_back({resize(picture, thumbWidth_, thumbHeight_), caption});
    }
    return true;
}

Image SheetFrames::sheet(const std::string& title) const {
    return makeContactSheet(cells_, title);
}

bool FramesInMemory::frame(const MoveFrame& frame, std::string&) {
    Image picture = imageOf(frame.pixels);
    makeOpaque(picture);
    frames.push_back(std::move(picture));
    return true;
}

bool ColumnShareFrames::frame(const MoveFrame& frame, std::string&) {
    // Rest frames are skipped, so shares[0] belongs to the first frame of the move itself.
    if (!frame.step->resting)
        shares.push_back(columnShares(imageOf(frame.pixels), entered_, left_));
    return true;
}

} // namespace mixhost
