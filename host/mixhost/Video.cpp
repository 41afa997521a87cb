/*
 * Builds a shell command for ffmpeg, starts it with popen and streams raw RGBA frames into its
 * standard input. The order is open, then write for each frame, then finish, where the encoder's
 * exit status becomes known. A non-null pipe marks a run in progress; a short write sets a flag
 * that blocks later writes and makes finish report failure.
 */
#include "Video.h"

#include <sys/wait.h>

#include <csignal>

namespace mixhost {

namespace {

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// One shell word in single quotes.
std::string quoted(const std::string& text) {
    std::string out = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the word, adds an escaped
    // quote and opens it again.
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

} // namespace

VideoWriter::~VideoWriter() {
    if (pipe_ != nullptr)
        pclose(pipe_);
}

bool VideoWriter::supported(const std::string& path) {
    return endsWith(path, ".mp4") || endsWith(path, ".gif");
}

bool VideoWriter::open(const std::string& ffmpeg, const std::string& path, int width, int height,
                       int fps, std::string& error) {
    // A failing ffmpeg must give a write error here, not end the host.
    std::signal(SIGPIPE, SIG_IGN);
    std::string command = quoted(ffmpeg) +
                          " -hide_banner -loglevel error -y -f rawvideo -pix_fmt rgba -s " +
                          std::to_string(width) + "x" + std::to_string(height) + " -framerate " +
                          std::to_string(fps) + " -i -";
    // A GIF palette has at most 256 colours, so one copy of the stream builds the palette and the
    // other is drawn with it.
    if (endsWith(path, ".gif"))
        command += " -vf " + quoted("split[a][b];[a]palettegen[p];[b][p]paletteuse");
    else // H.264 in 4:2:0 needs even sides.
        command += " -vf " + quoted("pad=ceil(iw/2)*2:ceil(ih/2)*2") + " -pix_fmt yuv420p";
    command += " " + quoted(path);
    pipe_ = popen(command.c_str(), "w");
    if (pipe_ == nullptr) {
        error = "cannot start ffmpeg (" + ffmpeg + ")";
        return false;
    }
    return true;
}

bool VideoWriter::write(const Image& frame) {
    if (pipe_ == nullptr || failed_)
        return false;
    // The stream is buffered, so an ffmpeg that has died may show up only some frames later, or at
    // pclose.
    if (std::fwrite(frame.rgba.data(), 1, frame.rgba.size(), pipe_) != frame.rgba.size())
        failed_ = true;
    return !failed_;
}

bool VideoWriter::finish(std::string& error) {
    if (pipe_ == nullptr)
        return true;
    const int status = pclose(pipe_);
    // Cleared so that the destructor does not close the stream a second time.
    pipe_ = nullptr;
    if (failed_ || status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "ffmpeg did not finish the video (exit status " +
                std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
        return false;
    }
    return true;
}

} // namespace mixhost
