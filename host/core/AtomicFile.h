// Writing a file so that readers see either the old one or the whole new
// one: the text goes to a temporary file beside the target, which is renamed
// into place only once it was written and closed without error.
#pragma once

#include <string>

namespace mixhost {

// Writes `text` to `path`. A target that exists and is not a regular file
// (a device such as /dev/stdout, a pipe) is written directly, never renamed
// over. False and the system's reason in `error` when any step fails; no
// partial file is left behind then.
bool writeFileAtomically(const std::string& path, const std::string& text, std::string& error);

// Whether a file could be made at `path`: its folder exists and is writable,
// or the path names something that exists and can be written.
bool canWriteFile(const std::string& path, std::string& error);

// Writes all of `text` to the open descriptor `fd`, going on after short
// writes and interrupted calls. False with errno set when a write fails
// (EIO when the descriptor takes nothing).
bool writeAll(int fd, const std::string& text);

} // namespace mixhost
