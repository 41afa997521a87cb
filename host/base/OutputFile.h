// Files the host writes: folders made as needed, and each file written so
// that readers see either the old one or the whole new one: the text goes to
// a temporary file beside the target, which is renamed into place only once
// it was written and closed without error.
#pragma once

#include <cstdio>
#include <string>

namespace mixhost {

// A file written under its name only once it is complete. A regular file
// (or a new name) is written to a temporary file beside it and renamed over
// it at commit; anything else that already exists under the name (a device
// such as /dev/null, a pipe) is written directly and never replaced.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile(); // an uncommitted temporary file is removed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool open(const std::string& path, std::string& error);
    FILE* stream() const { return file_; }
    // Checks that every byte reached the file (write, flush and close
    // results), then renames the temporary file. False and a message
    // naming the file otherwise.
    bool commit(std::string& error);

private:
    void abandon();
    std::string path_;
    std::string temporary_; // empty when written directly
    FILE* file_ = nullptr;
};

// Writes `text` to `path` through an OutputFile. False and the system's
// reason in `error` when any step fails; no partial file is left behind then.
bool writeFileAtomically(const std::string& path, const std::string& text, std::string& error);

// Whether a file could be made at `path`: its folder exists and is writable,
// or the path names something that exists and can be written.
bool canWriteFile(const std::string& path, std::string& error);

// Whether `path` names a folder, creating it (and its parents) if missing.
bool makeFolder(const std::string& path, std::string& error);
// Makes the folder a file is to be written into, if missing, and checks
// that the file can be written there; checked before any work is done, so
// that a run fails at once instead of at its end.
bool prepareOutputFile(const std::string& path, std::string& error);
// Makes the folder, if missing, and checks that files can be made in it.
bool prepareOutputFolder(const std::string& folder, std::string& error);

// `path` made absolute against the working folder ("" stays "").
std::string absolutePath(const std::string& path);

// Writes all of `text` to the open descriptor `fd`, going on after short
// writes and interrupted calls. False with errno set when a write fails
// (EIO when the descriptor takes nothing).
bool writeAll(int fd, const std::string& text);

// A file for the process's own use, read and written, removed when closed:
// std::tmpfile, which on Windows makes its files in the root of the drive,
// where a user may not write; there it is in the user's temporary folder.
FILE* temporaryFile();

#if defined(_WIN32)
// A path as the host holds it (UTF-8) in Windows' own form (UTF-16), for the
// functions that take one.
std::wstring widePath(const std::string& path);
// And back: Windows' UTF-16 as UTF-8.
std::string utf8FromWide(const wchar_t* text);
#endif

} // namespace mixhost
