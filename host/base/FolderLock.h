// A lock on an output folder, so that two runs never write their frames
// into one folder at once: a file in the folder holding the run's process
// id, locked with flock for as long as the run lasts. The kernel drops the
// lock when the process ends, however it ends, so a file left by a killed
// run locks nothing.
#pragma once

#include <string>

namespace mixhost {

class FolderLock {
public:
    FolderLock() = default;
    ~FolderLock(); // unlocked, and the file removed
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Locks `folder` (which must exist) for this process. False and a
    // message naming the other run's process id when another run holds it.
    bool lock(const std::string& folder, std::string& error);

    // ".mixhost.lock".
    static const char* fileName();

private:
    std::string path_;
    int fd_ = -1;
};

} // namespace mixhost
