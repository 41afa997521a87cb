// The render benchmark's reference: the same frames as `mixhost render
// --path 0,1 --rest 0`, written the way render wrote them before it kept
// up with 1080p: each frame read back into two fresh buffers with the rows
// flipped, made opaque, then written by stb's PNG writer on the drawing
// thread. It also times the PNG writers on one frame, for the choice of
// writer.
//
//   render_reference frames BUNDLE A B OUT FRAMES WxH SEED
//   render_reference writers FRAME.png REPEATS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <stb/stb_image_write.h>

#include "encode/PictureFiles.h"
#include "decode/DeckSource.h"
#include "core/Image.h"
#include "encode/PngWriter.h"
#include "core/Session.h"

namespace {

using Clock = std::chrono::steady_clock;

// Seconds as a double on the steady clock, so a change of the system time during a run cannot
// distort a figure.
double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Gives -1 when stat fails, so a missing file shows up as -1 in the table instead of ending the
// run.
long fileSize(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

// Returns 2 for bad arguments or a failed set-up and 1 when a frame cannot be decoded or written.
// Messages go to standard error, which leaves standard output to the elapsed seconds.
int frames(int argc, char** argv) {
    // Nine counts the program name and the mode word as well as the seven arguments, since main
    // passes argv on whole.
    if (argc != 9) {
        std::fprintf(stderr, "usage: render_reference frames BUNDLE A B OUT FRAMES WxH SEED\n");
        return 2;
    }
    const std::string out = argv[5];
    const int count = std::atoi(argv[6]);
    int width = 0;
    int height = 0;
    // Two frames are the minimum because the crossfader position divides by count - 1: five frames
    // give 0, 0.25, 0.5, 0.75 and 1, while one would give 0/0.
    if (std::sscanf(argv[7], "%dx%d", &width, &height) != 2 || count < 2)
        return 2;
    mixhost::Session session;
    std::string error;
    mixhost::DeckSource sources[2];
    // The chain stops at the first step that fails, so error holds that step's reason.
    if (!session.open(argv[2], error) ||
        !sources[0].open(argv[3], width, height, mixhost::Fit::Cover, error) ||
        !sources[1].open(argv[4], width, height, mixhost::Fit::Cover, error) ||
        !session.start(width, height, error)) {
        std::fprintf(stderr, "render_reference: %s\n", error.c_str());
        return 2;
    }
    mixhost::Host& host = *session.host;
    // Seeded before the device start and the first draw, so that values taken from rand() repeat
    // for the same SEED.
    std::srand(static_cast<unsigned>(std::atoi(argv[8])));
    host.blend = true;
    (void)session.plugin->OnDeviceInit();
    // Opening and device start stay outside the time; decoding, drawing, reading back, PNG writing
    // and OnDeviceClose are inside it.
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i) {
        for (int deck = 0; deck < 2; ++deck) {
            // Both decks advance at 30 frames a second: frame 45 shows the picture at 1.5 s.
            if (!sources[deck].seek(i / 30.0, error)) {
                std::fprintf(stderr, "render_reference: %s\n", error.c_str());
                return 1;
            }
            host.deck(deck + 1).show(sources[deck].picture(), sources[deck].version());
        }
        (void)host.drawFrame(session.plugin.get(), static_cast<float>(i) / (count - 1));
        mixhost::Image frame = host.readFrame();
        // Alpha is the fourth byte of each pixel. The RGB copy below drops it, so this pass adds
        // to the time but not to the file.
        for (size_t p = 3; p < frame.rgba.size(); p += 4)
            frame.rgba[p] = 255;
        std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
        // p steps over four bytes and q over three: pixel 2 is read from bytes 8 to 10 and written
        // to 6 to 8.
        for (size_t p = 0, q = 0; q < rgb.size(); p += 4, q += 3)
            for (int c = 0; c < 3; ++c)
                rgb[q + c] = frame.rgba[p + c];
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%04d.png", i);
        if (stbi_write_png((out + name).c_str(), width, height, 3, rgb.data(), width * 3) == 0) {
            std::fprintf(stderr, "render_reference: cannot write %s\n", name);
            return 1;
        }
    }
    (void)session.plugin->OnDeviceClose();
    std::printf("%.3f\n", since(start));
    return 0;
}

// Milliseconds a frame and bytes for each writer on one frame.
int writers(int argc, char** argv) {
    if (argc != 4)
        return 2;
    mixhost::Image frame;
    std::string error;
    if (!mixhost::loadImage(argv[2], frame, error)) {
        std::fprintf(stderr, "render_reference: %s\n", error.c_str());
        return 2;
    }
    // atoi gives 0 for text that is no number; at least one repeat keeps the divisions below
    // valid.
    const int repeats = std::max(1, std::atoi(argv[3]));
    // Every writer overwrites this one file, so its size must be read before the next writer
    // starts.
    const std::string target = std::string(argv[2]) + ".writer.png";
    std::printf("writer|ms a frame|bytes\n");
    {
        std::vector<unsigned char> rgb(static_cast<size_t>(frame.width) * frame.height * 3);
        for (size_t p = 0, q = 0; q < rgb.size(); p += 4, q += 3)
            for (int c = 0; c < 3; ++c)
                rgb[q + c] = frame.rgba[p + c];
        // The RGB copy is already made, so stb's figure covers only encoding and writing.
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < repeats; ++i)
            (void)stbi_write_png(target.c_str(), frame.width, frame.height, 3, rgb.data(),
                                 frame.width * 3);
        std::printf("stb_image_write (level 8, filter chosen per row)|%.1f|%ld\n",
                    since(start) * 1000.0 / repeats, fileSize(target));
    }
    for (int level : {1, 3, 6}) {
        // One encoder serves all repeats of a level, and its construction is not timed.
        mixhost::PngEncoder encoder(level);
        const mixhost::PixelRows rows{frame.rgba.data(), frame.width, frame.height, true};
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < repeats; ++i)
            if (!encoder.write(target, rows, false, error)) {
                std::fprintf(stderr, "render_reference: %s\n", error.c_str());
                return 1;
            }
        std::printf("libspng level %d, up filter, flip and RGB in the row loop|%.1f|%ld\n", level,
                    since(start) * 1000.0 / repeats, fileSize(target));
    }
    std::remove(target.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "frames")
        return frames(argc, argv);
    if (mode == "writers")
        return writers(argc, argv);
    std::fprintf(stderr, "usage: render_reference frames|writers ...\n");
    return 2;
}
