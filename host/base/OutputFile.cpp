/*
 * Turns UTF-8 paths into folder checks, folder creation and file writes, with a Windows and a
 * POSIX set of small wrappers that the shared code below them calls alike. A write goes through
 * open, then the stream, then commit; leaving before a successful commit ends in abandon, which
 * discards the temporary file. While that file exists its name is also noted with addTemporary, so
 * that an early end of the process can remove it. Failures travel as errno from the wrappers into
 * the message handed back.
 */
#include "base/OutputFile.h"

#include <sys/stat.h>
#include <unistd.h>
#if defined(_WIN32)
#include "base/LeanWindows.h"

#include <direct.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/ProcessEnd.h"

namespace mixhost {

namespace {

// Windows takes either slash.
#if defined(_WIN32)
const char kSlashes[] = "/\\";
#else
const char kSlashes[] = "/";
#endif

// "out/a.png" gives "out" and a bare "a.png" gives ".". "/a.png" gives "/", since cutting at
// position 0 would leave an empty name.
std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of(kSlashes);
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Reads errno, so it has to follow the failed call before anything else can change it.
std::string reason(const std::string& what, const std::string& path) {
    return "cannot " + what + " '" + path + "': " + std::strerror(errno);
}

bool isAbsolute(const std::string& path) {
#if defined(_WIN32)
    // "C:\...", "C:/...", "\\server\..." and "\..." (the current drive's root).
    if (path.size() >= 2 && path[1] == ':')
        return true;
    return !path.empty() && (path[0] == '/' || path[0] == '\\');
#else
    return !path.empty() && path[0] == '/';
#endif
}

// The file system's calls on a path the host holds as UTF-8: on Windows
// through the calls that take UTF-16, so that a path with any letters works.
#if defined(_WIN32)
using FileStatus = struct _stat64;
int statPath(const std::string& path, FileStatus& info) {
    return _wstat64(widePath(path).c_str(), &info);
}
FILE* openForWriting(const std::string& path) {
    return _wfopen(widePath(path).c_str(), L"wb");
}
int removeFile(const std::string& path) {
    return _wunlink(widePath(path).c_str());
}
bool canWrite(const std::string& path) {
    return _waccess(widePath(path).c_str(), W_OK) == 0;
}
int makeOneFolder(const std::string& path) {
    return _wmkdir(widePath(path).c_str());
}
// Moves the finished file over the final one: one step, whatever was there.
bool replaceFile(const std::string& from, const std::string& to) {
    if (MoveFileExW(widePath(from).c_str(), widePath(to).c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    // MoveFileExW reports through GetLastError and leaves errno alone, while commit builds its
    // message from errno. Each failure here therefore reads as a permission error.
    errno = EACCES;
    return false;
}
#else
using FileStatus = struct stat;
int statPath(const std::string& path, FileStatus& info) {
    return stat(path.c_str(), &info);
}
FILE* openForWriting(const std::string& path) {
    return std::fopen(path.c_str(), "wb");
}
int removeFile(const std::string& path) {
    return unlink(path.c_str());
}
bool canWrite(const std::string& path) {
    return access(path.c_str(), W_OK) == 0;
}
// The process's mask narrows 0777: with a mask of 022 the folder gets 0755.
int makeOneFolder(const std::string& path) {
    return mkdir(path.c_str(), 0777);
}
bool replaceFile(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}
#endif

} // namespace

std::string absolutePath(const std::string& path) {
    if (path.empty() || isAbsolute(path))
        return path;
    // getcwd allocates the buffer itself when given null and 0, hence the free below. If the
    // working folder can't be read, the path comes back still relative.
    char* folder = getcwd(nullptr, 0);
    if (folder == nullptr)
        return path;
    // Only the root has its end at index 1, and it already ends in a slash: "/" and "a" give "/a",
    // "/home" and "a" give "/home/a".
    std::string absolute = std::string(folder) + (folder[1] == '\0' ? "" : "/") + path;
    std::free(folder);
    return absolute;
}

bool writeAll(int fd, const std::string& text) {
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so one is supplied for the caller's message.
            if (n == 0)
                errno = EIO;
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

OutputFile::~OutputFile() {
    abandon();
}

// Can be called repeatedly, and does nothing after a successful commit, which leaves both members
// empty. The stream is closed first because Windows won't delete a file that is still open this
// way. The name is forgotten only after the removal, so that an early end in between still finds
// it.
void OutputFile::abandon() {
    if (file_ != nullptr)
        std::fclose(file_);
    file_ = nullptr;
    if (!temporary_.empty()) {
        (void)removeFile(temporary_);
        forgetTemporary(temporary_);
    }
    temporary_.clear();
}

bool OutputFile::open(const std::string& path, std::string& error) {
    abandon();
    path_ = path;
    FileStatus info{};
    const bool exists = statPath(path, info) == 0;
    // A path that can't be examined counts as new; whatever is wrong with it then shows when the
    // temporary file is opened.
    if (exists && !S_ISREG(info.st_mode)) {
        file_ = openForWriting(path);
    } else {
        // Beside the file, so that the rename stays within one file system.
        temporary_ = path + ".partial-" + std::to_string(getpid());
        // Noted before the file is created, so that a signal between the two steps still finds the
        // name. Process 42 writing a.png uses a.png.partial-42.
        addTemporary(temporary_);
        file_ = openForWriting(temporary_);
        // The mode the user's mask gave at the start, whatever a plug-in's
        // thread set since.
#if !defined(_WIN32)
        if (file_ != nullptr)
            (void)fchmod(fileno(file_), 0666 & ~startUmask());
#endif
        // Nothing was created, so the name is dropped here and abandon has no file to remove.
        // errno must survive this block for the message below.
        if (file_ == nullptr) {
            forgetTemporary(temporary_);
            temporary_.clear();
        }
    }
    if (file_ == nullptr) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

bool OutputFile::commit(std::string& error) {
    if (file_ == nullptr) {
        error = "cannot write '" + path_ + "': not open";
        return false;
    }
    // ferror catches writes that failed earlier, fflush those still in the buffer.
    const bool written = std::ferror(file_) == 0 && std::fflush(file_) == 0;
    // Saved now because fclose may overwrite it. The close runs even after a failed write, to
    // release the stream, and its own errno counts only if the writing went well.
    int reason = errno;
    const bool closed = std::fclose(file_) == 0;
    if (written && !closed)
        reason = errno;
    // fclose ends the stream even when it fails, so abandon must not close it again.
    file_ = nullptr;
    if (!written || !closed) {
        error = "cannot write '" + path_ + "': " + std::strerror(reason != 0 ? reason : EIO);
        abandon();
        return false;
    }
    // An empty name means the target was written directly and needs no rename. If the rename
    // fails, the temporary file goes and the old target stays.
    if (!temporary_.empty() && !replaceFile(temporary_, path_)) {
        error = "cannot write '" + path_ + "': " + std::strerror(errno);
        abandon();
        return false;
    }
    forgetTemporary(temporary_);
    temporary_.clear();
    return true;
}

bool writeFileAtomically(const std::string& path, const std::string& text, std::string& error) {
    OutputFile file;
    if (!file.open(path, error))
        return false;
    // A short write sets the stream's error, which commit reports.
    (void)std::fwrite(text.data(), 1, text.size(), file.stream());
    return file.commit(error);
}

#if !defined(_WIN32)
FILE* temporaryFile() {
    return std::tmpfile();
}
#endif

bool canWriteFile(const std::string& path, std::string& error) {
    FileStatus info{};
    if (statPath(path, info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            error = "'" + path + "' is a folder";
            return false;
        }
        // A regular file's own permission isn't asked, because the rename replaces its folder
        // entry: a read-only a.png in a writable folder passes.
        if (!S_ISREG(info.st_mode) && !canWrite(path)) {
            error = reason("write", path);
            return false;
        }
        if (S_ISREG(info.st_mode) && !canWrite(folderOf(path))) {
            error = reason("write into", folderOf(path));
            return false;
        }
        return true;
    }
    const std::string folder = folderOf(path);
    if (!canWrite(folder)) {
        error = reason("write into", folder);
        return false;
    }
    return true;
}

bool makeFolder(const std::string& path, std::string& error) {
    FileStatus info{};
    if (statPath(path, info) == 0) {
        if (S_ISDIR(info.st_mode))
            return true;
        error = "'" + path + "' exists and is not a folder";
        return false;
    }
    // Parents come first: for "a/b/c" with only "a" present, the calls go down to "a", then "a/b"
    // and "a/b/c" are made on the way back. A slash at position 0 stops this at the root.
    const size_t slash = path.find_last_of(kSlashes);
    if (slash != std::string::npos && slash > 0 && !makeFolder(path.substr(0, slash), error))
        return false;
    // Another process may make the folder after the check above. A trailing slash lands here too:
    // for "a/b/" the inner call has already made "a/b".
    if (makeOneFolder(path) != 0 && errno != EEXIST) {
        error = "cannot make the folder '" + path + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

bool prepareOutputFile(const std::string& path, std::string& error) {
    const size_t slash = path.find_last_of(kSlashes);
    if (slash != std::string::npos && slash > 0 && !makeFolder(path.substr(0, slash), error))
        return false;
    return canWriteFile(path, error);
}

bool prepareOutputFolder(const std::string& folder, std::string& error) {
    if (!makeFolder(folder, error)) {
        error = "output folder: " + error;
        return false;
    }
    if (!canWrite(folder)) {
        error = "cannot write into the output folder '" + folder + "'";
        return false;
    }
    return true;
}

#if defined(_WIN32)
FILE* temporaryFile() {
    wchar_t folder[MAX_PATH + 1];
    wchar_t path[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH, folder);
    // A length above MAX_PATH is the size the buffer would have needed. With 0 as its number,
    // GetTempFileNameW picks an unused name and creates the file, which is then reopened below.
    if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"mix", 0, path) == 0)
        return nullptr;
    // D: deleted when closed.
    return _wfopen(path, L"w+bD");
}

std::string utf8FromWide(const wchar_t* text) {
    // With -1 as length the count includes the ending null: "ab" gives 3, so the string holds 2
    // and the second call's null falls on the string's own terminator. Empty text or a failed
    // conversion gives "".
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size > 1 ? size - 1 : 0), '\0');
    if (size > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, nullptr, nullptr);
    return out;
}

std::wstring widePath(const std::string& path) {
    // The length is passed explicitly, so no ending null is counted and the size is used as it is.
    // An empty path or a failed conversion gives an empty string.
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), &wide[0], size);
    return wide;
}
#endif

} // namespace mixhost
