#include "mixhost/RenderStaging.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/ProcessEnd.h"
#include "mixhost/Supervisor.h"

namespace mixhost {

namespace {

// `from` renamed to `to` only when nothing is there yet.
bool renameNew(const std::string& from, const std::string& to) {
    return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

// The first of `path`, `path-2`, ... (tag before the extension for a file)
// that `from` can be renamed to without replacing anything.
std::string keepAs(const std::string& from, const std::string& path, bool file) {
    for (int n = 1; n < 100; ++n) {
        const std::string tag = n == 1 ? std::string() : "-" + std::to_string(n);
        const std::string target = file ? taggedName(path, "stopped" + tag) : path + tag;
        if (renameNew(from, target))
            return target;
        if (errno != EEXIST)
            break;
    }
    return std::string();
}

} // namespace

bool RenderStaging::open(const std::string& out, const std::string& video, std::string& error) {
    out_ = out;
    videoPath_ = video;
    // A folder of this name may be left by a killed run whose process id
    // this one got again: it is not ours to remove, so another name is taken.
    std::string tag;
    for (int n = 1;; ++n) {
        tag = ".partial-" + std::to_string(getpid()) + (n == 1 ? "" : "-" + std::to_string(n));
        folder_ = out + "/" + tag;
        if (mkdir(folder_.c_str(), 0700) == 0)
            break;
        if (errno != EEXIST || n == 100) {
            error = "cannot make a folder in '" + out + "': " + std::strerror(errno);
            folder_.clear();
            return false;
        }
    }
    addTemporaryFolder(folder_);
    stagedVideo_.clear();
    if (!video.empty()) {
        struct stat info {};
        if (stat(video.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
            stagedVideo_ = video;
        } else {
            // Beside the video, so that the move stays within one file
            // system; the extension kept, as the encoder goes by it.
            const size_t slash = video.find_last_of('/');
            const std::string folder = slash == std::string::npos ? "." : video.substr(0, slash);
            const std::string name = slash == std::string::npos ? video : video.substr(slash + 1);
            stagedVideo_ = folder + "/" + tag + "-" + name;
            addTemporary(stagedVideo_);
        }
    }
    return true;
}

std::string RenderStaging::named(std::string message) const {
    const auto replace = [&message](const std::string& from, const std::string& to) {
        if (from.empty() || from == to)
            return;
        for (size_t at = message.find(from); at != std::string::npos;
             at = message.find(from, at + to.size()))
            message.replace(at, from.size(), to);
    };
    replace(stagedVideo_, videoPath_);
    replace(folder_, out_);
    return message;
}

bool RenderStaging::commit(const Move& move, std::string& error) {
    if (!stagedVideo_.empty() && stagedVideo_ != videoPath_) {
        // The mode the user's mask gave at the start, whatever was set since.
        (void)chmod(stagedVideo_.c_str(), 0666 & ~startUmask());
        planMove(stagedVideo_, videoPath_);
    }
    const std::string kept[2] = {move.decks[0].file, move.decks[1].file};
    planMergeFrames(folder_, out_, kept);
    return commitPlan(error);
}

std::string RenderStaging::keepStopped(bool withFrames) {
    std::string kept;
    const mode_t mode = 0777 & ~startUmask();
    if (withFrames) {
        const std::string folder = keepAs(folder_, out_ + "/stopped", false);
        if (!folder.empty()) {
            (void)chmod(folder.c_str(), mode);
            forgetTemporary(folder_);
            kept = "the frames drawn are kept in " + folder;
        }
    }
    if (!stagedVideo_.empty() && stagedVideo_ != videoPath_) {
        (void)chmod(stagedVideo_.c_str(), 0666 & ~startUmask());
        const std::string video = keepAs(stagedVideo_, videoPath_, true);
        if (!video.empty()) {
            forgetTemporary(stagedVideo_);
            kept += (kept.empty() ? "the video of the frames drawn is kept as "
                                  : "; the video of them as ") +
                    video;
        }
    }
    return kept;
}

} // namespace mixhost
