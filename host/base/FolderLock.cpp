#include "base/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/ProcessEnd.h"

namespace mixhost {

const char* FolderLock::fileName() {
    return ".mixhost.lock";
}

FolderLock::~FolderLock() {
    if (fd_ < 0)
        return;
    // Removed while still locked, so that no other run locks a file that
    // is about to go.
    (void)unlink(path_.c_str());
    forgetTemporary(path_);
    close(fd_);
}

bool FolderLock::lock(const std::string& folder, std::string& error) {
    const std::string path = folder + "/" + fileName();
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot lock the output folder '" + folder + "': " + std::strerror(errno);
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        char text[32] = {};
        const ssize_t n = pread(fd, text, sizeof text - 1, 0);
        close(fd);
        const long other = n > 0 ? std::atol(text) : 0;
        error = "the output folder '" + folder + "' is in use by another run" +
                (other > 0 ? " (process " + std::to_string(other) + ")" : std::string()) +
                "; wait for it or choose another --out";
        return false;
    }
    const std::string id = std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) != 0 || pwrite(fd, id.data(), id.size(), 0) < 0) {
        // The lock holds without the id; only the message would lack it.
    }
    path_ = path;
    fd_ = fd;
    // Removed on an early end too.
    addTemporary(path_);
    return true;
}

} // namespace mixhost
