/*
 * Replaces a file's contents in one step, and checks beforehand whether that could work. A regular
 * or absent target gets its text through a temporary file in the same folder, which is then
 * renamed over it; anything else is opened and written in place. Both routes share writeAll, and
 * failures travel through errno, which has to survive the clean-up calls before it becomes a
 * message.
 */
#include "AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace mixhost {

namespace {

// "out.txt" gives ".", "/out.txt" gives "/" and "a/b.txt" gives "a".
std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Reads errno, so no call that may change it can come between the failure and this one.
std::string reason(const std::string& what, const std::string& path) {
    return "cannot " + what + " '" + path + "': " + std::strerror(errno);
}

} // namespace

bool writeAll(int fd, const std::string& text) {
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        // A zero return sets no errno, so one is supplied here; looping on instead could spin
        // forever.
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

bool writeFileAtomically(const std::string& path, const std::string& text, std::string& error) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            error = reason("open", path);
            return false;
        }
        const bool written = writeAll(fd, text);
        const int savedErrno = errno;
        const bool closed = close(fd) == 0;
        if (!written || !closed) {
            // The first failure is the one reported: the write's errno if it failed, otherwise the
            // one close has just set.
            errno = written ? errno : savedErrno;
            error = reason("write", path);
            return false;
        }
        return true;
    }
    // The temporary file must share the target's folder, because rename cannot cross file systems.
    std::string name = path + ".XXXXXX";
    std::vector<char> pattern(name.begin(), name.end());
    pattern.push_back('\0');
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        error = reason("make a file in", folderOf(path));
        return false;
    }
    const std::string temporary = pattern.data();
    // mkstemp makes the file for its owner alone; a report is an ordinary file.
    const mode_t mask = umask(0);
    umask(mask);
    (void)fchmod(fd, 0666 & ~mask);
    const bool written = writeAll(fd, text);
    int savedErrno = errno;
    const bool closed = close(fd) == 0;
    if (!closed && written)
        savedErrno = errno;
    if (!written || !closed) {
        std::remove(temporary.c_str());
        errno = savedErrno;
        error = reason("write", path);
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        savedErrno = errno;
        std::remove(temporary.c_str());
        errno = savedErrno;
        error = reason("rename a file onto", path);
        return false;
    }
    return true;
}

bool canWriteFile(const std::string& path, std::string& error) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            error = "'" + path + "' is a folder";
            return false;
        }
        if (!S_ISREG(info.st_mode) && access(path.c_str(), W_OK) != 0) {
            error = reason("write", path);
            return false;
        }
        // Renaming changes the folder's entry rather than the old file, so the folder's permission
        // is what counts, even for a read-only target.
        if (S_ISREG(info.st_mode) && access(folderOf(path).c_str(), W_OK) != 0) {
            error = reason("write into", folderOf(path));
            return false;
        }
        return true;
    }
    const std::string folder = folderOf(path);
    if (access(folder.c_str(), W_OK) != 0) {
        error = reason("write into", folder);
        return false;
    }
    return true;
}

} // namespace mixhost
