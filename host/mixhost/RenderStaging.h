// Where a render writes until it is whole: its frames and sheet in a hidden
// folder inside the output folder, its video under a hidden name beside it.
// A finished render is moved into place in one step at the end (by the
// supervisor, once the process running the plug-in has ended as it should);
// a failed one leaves the earlier result as it was, and nothing of its own;
// a stopped one keeps what it drew under names of its own.
#pragma once

#include <string>

#include "move/Move.h"

namespace mixhost {

class RenderStaging {
public:
    RenderStaging() = default;
    RenderStaging(const RenderStaging&) = delete;
    RenderStaging& operator=(const RenderStaging&) = delete;

    // `out` is the output folder (absolute, existing); `video` the video's
    // path or "". False and a message when the folder cannot be made.
    bool open(const std::string& out, const std::string& video, std::string& error);
    // Where this run's frames and sheet go.
    const std::string& folder() const { return folder_; }
    // Where the encoder writes: a hidden name beside the video, or the
    // video itself when it is no regular file (a device, a pipe).
    const std::string& video() const { return stagedVideo_; }

    // `message` with the temporary names replaced by the final ones, so
    // that it names the files the user asked for.
    std::string named(std::string message) const;

    // Everything is written: the video and the frames and sheet go into
    // place, and frames of an earlier render that this one does not
    // replace are removed (never a deck's own file).
    bool commit(const Move& move, std::string& error);
    // The render was stopped: the frames drawn and the video finished with
    // them are kept under names of their own. What was kept, for the
    // message ("" when nothing was).
    std::string keepStopped(bool withFrames);

private:
    std::string out_;
    std::string videoPath_;
    std::string folder_;
    std::string stagedVideo_;
};

} // namespace mixhost
