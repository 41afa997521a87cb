#include "base/OutputFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/ProcessEnd.h"

namespace mixhost {

namespace {

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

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
        if (n <= 0) {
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

void OutputFile::abandon() {
    if (file_ != nullptr)
        std::fclose(file_);
    file_ = nullptr;
    if (!temporary_.empty()) {
        (void)unlink(temporary_.c_str());
        forgetTemporary(temporary_);
    }
    temporary_.clear();
}

bool OutputFile::open(const std::string& path, std::string& error) {
    abandon();
    path_ = path;
    struct stat info {};
    const bool exists = stat(path.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode)) {
        file_ = std::fopen(path.c_str(), "wb");
    } else {
        // Beside the file, so that the rename stays within one file system.
        temporary_ = path + ".partial-" + std::to_string(getpid());
        addTemporary(temporary_);
        file_ = std::fopen(temporary_.c_str(), "wb");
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
    const bool written = std::ferror(file_) == 0 && std::fflush(file_) == 0;
    int reason = errno;
    const bool closed = std::fclose(file_) == 0;
    if (written && !closed)
        reason = errno;
    file_ = nullptr;
    if (!written || !closed) {
        error = "cannot write '" + path_ + "': " + std::strerror(reason != 0 ? reason : EIO);
        abandon();
        return false;
    }
    if (!temporary_.empty() && std::rename(temporary_.c_str(), path_.c_str()) != 0) {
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

bool makeFolder(const std::string& path, std::string& error) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return true;
        error = "'" + path + "' exists and is not a folder";
        return false;
    }
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !makeFolder(path.substr(0, slash), error))
        return false;
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
        error = "cannot make the folder '" + path + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

bool prepareOutputFile(const std::string& path, std::string& error) {
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !makeFolder(path.substr(0, slash), error))
        return false;
    return canWriteFile(path, error);
}

bool prepareOutputFolder(const std::string& folder, std::string& error) {
    if (!makeFolder(folder, error)) {
        error = "output folder: " + error;
        return false;
    }
    if (access(folder.c_str(), W_OK) != 0) {
        error = "cannot write into the output folder '" + folder + "'";
        return false;
    }
    return true;
}

} // namespace mixhost
