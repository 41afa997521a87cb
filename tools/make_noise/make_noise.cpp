// make_noise: writes the noise picture that drives the column wipe.
//
//   make_noise OUTPUT.png [--size N] [--seed S]
//
// The wipe reads one row of the picture and lets the red value at each x set
// the speed of the column at x: a column is covered at progress 1 / (1 + n).
// So a row's profile across x is what the viewer sees, and the difference
// between neighbouring columns is how far the entered picture is torn apart
// (1080 px x progress x the difference in n, at 1080p). We want a few broad,
// smooth waves that keep the entered picture readable, and moves that differ
// from one another. Each pixel is fractal gradient (Perlin) noise: three
// octaves from 2 to 8 lattice cells across, each at half the amplitude of the
// one before, with eight times as many cells down the picture as across, so
// that rows a move apart (a random row each move) are unrelated. Every
// octave's lattice wraps at the picture's edges, so the picture tiles in x
// (the wipe's left and right edges meet) and in y (the seed's fractional part
// wraps the last row onto the first, and linear filtering blends
// neighbouring rows). Each row is shifted so that its lowest value is 0 (its
// slowest column is covered only at progress 1: every move lasts the whole
// travel) and all rows share one scale, set by the row of widest range, which
// reaches 255. So the fastest column of a move is covered anywhere from
// progress 0.5 on, not at exactly 0.5 in every move. Red, green and blue carry
// the same value. The lattice gradients come from a splitmix64 hash of a fixed
// seed, so the output is the same on every run. The options make the other
// shapes that were compared (README, "The wipe").
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kDefaultSize = 512;
constexpr int kMaxSize = 4096;
constexpr std::uint64_t kDefaultSeed = 0x56454C4D4F52414EULL; // "VELMORAN"

// How the fractal field becomes 0..255.
enum class Stretch {
    Row,     // each row over its own range
    Floor,   // each row's lowest value at 0, one scale for the whole picture
    Picture, // the whole picture over its range
};

struct Shape {
    int baseCells = 2; // lattice cells across the picture in the broadest octave
    int rowFactor = 8; // as many times more cells down the picture: rows a move apart differ
    int octaves = 3;   // 2, 4 and 8 cells
    double gain = 0.5; // amplitude of each octave relative to the previous one
    Stretch stretch = Stretch::Floor;
};
constexpr double kTwoPi = 6.283185307179586;

std::uint64_t splitmix64(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

double fade(double t) {
    return t * t * t * (t * (t * 6.0 - 15.0) + 10.0);
}
double mix(double a, double b, double t) {
    return a + (b - a) * t;
}

// One octave of gradient noise over the unit square with `cells` lattice cells
// on each side; lattice indices wrap, so the octave tiles. u and v lie in [0, 1).
double gradientNoise(std::uint64_t key, int cells, int rowCells, double u, double v) {
    const double x = u * cells, y = v * rowCells;
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    auto corner = [&](int dx, int dy) {
        const std::uint64_t ix = static_cast<std::uint64_t>((x0 + dx) % cells);
        const std::uint64_t iy = static_cast<std::uint64_t>((y0 + dy) % rowCells);
        const std::uint64_t h = splitmix64(splitmix64(key + ix) + iy);
        const double angle = static_cast<double>(h >> 11) * 0x1.0p-53 * kTwoPi;
        return std::cos(angle) * (fx - dx) + std::sin(angle) * (fy - dy);
    };
    const double sx = fade(fx);
    return mix(mix(corner(0, 0), corner(1, 0), sx), mix(corner(0, 1), corner(1, 1), sx), fade(fy));
}

std::vector<unsigned char> makeNoise(int size, std::uint64_t seed, const Shape& shape) {
    std::vector<double> field(static_cast<std::size_t>(size) * size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double u = (x + 0.5) / size, v = (y + 0.5) / size;
            double sum = 0.0, amplitude = 1.0;
            for (int octave = 0; octave < shape.octaves; ++octave) {
                const std::uint64_t key = splitmix64(seed + static_cast<std::uint64_t>(octave));
                sum +=
                    amplitude * gradientNoise(key, shape.baseCells << octave,
                                              (shape.baseCells * shape.rowFactor) << octave, u, v);
                amplitude *= shape.gain;
            }
            field[static_cast<std::size_t>(y) * size + x] = sum;
        }
    }
    // The widest span of one row, and the whole picture's range.
    const auto [fieldLo, fieldHi] = std::minmax_element(field.begin(), field.end());
    double widestRow = 0.0;
    for (int y = 0; y < size; ++y) {
        const auto row = field.begin() + static_cast<std::ptrdiff_t>(y) * size;
        const auto [lo, hi] = std::minmax_element(row, row + size);
        widestRow = std::max(widestRow, *hi - *lo);
    }
    std::vector<unsigned char> rgb(field.size() * 3);
    for (int y = 0; y < size; ++y) {
        const auto row = field.begin() + static_cast<std::ptrdiff_t>(y) * size;
        const auto [lo, hi] = std::minmax_element(row, row + size);
        double low = *lo, span = *hi - *lo;
        if (shape.stretch == Stretch::Floor) {
            span = widestRow;
        } else if (shape.stretch == Stretch::Picture) {
            low = *fieldLo;
            span = *fieldHi - *fieldLo;
        }
        if (span <= 0.0)
            span = 1.0;
        for (int x = 0; x < size; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * size + x;
            const auto value =
                static_cast<unsigned char>(std::lround((field[i] - low) / span * 255.0));
            rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = value;
        }
    }
    return rgb;
}

// Parses a plain decimal number from `min` to `max`; no sign, no trailing text.
bool parseNumber(const char* text, std::uint64_t min, std::uint64_t max, std::uint64_t& out) {
    if (text == nullptr || *text < '0' || *text > '9') {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < min || value > max) {
        return false;
    }
    out = value;
    return true;
}

int usage(const char* problem) {
    std::fprintf(stderr,
                 "make_noise: %s\nusage: make_noise OUTPUT.png [--size N] [--seed S] [--cells C] "
                 "[--rows R] [--octaves N] [--gain G] [--stretch M]\n",
                 problem);
    std::fprintf(stderr, "  --size N  picture width and height, 2 to %d (default %d)\n", kMaxSize,
                 kDefaultSize);
    std::fprintf(stderr, "  --seed S  unsigned 64-bit seed (default fixed)\n");
    std::fprintf(stderr,
                 "  --cells C     lattice cells across in the broadest octave (default 2)\n");
    std::fprintf(stderr, "  --rows R      R times as many cells down as across (default 8)\n");
    std::fprintf(stderr, "  --octaves N   octaves, each with twice the cells (default 3)\n");
    std::fprintf(stderr, "  --gain G      amplitude of an octave against the one before (0.5)\n");
    std::fprintf(stderr,
                 "  --stretch M   row, floor or picture: see the top of the source (floor)\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const char* output = nullptr;
    std::uint64_t size = kDefaultSize, seed = kDefaultSeed;
    Shape shape;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (std::strcmp(arg, "--size") == 0) {
            if (!parseNumber(value, 2, kMaxSize, size)) {
                return usage("--size needs a whole number from 2 to 4096");
            }
            ++i;
        } else if (std::strcmp(arg, "--seed") == 0) {
            if (!parseNumber(value, 0, UINT64_MAX, seed)) {
                return usage("--seed needs an unsigned 64-bit whole number");
            }
            ++i;
        } else if (std::strcmp(arg, "--cells") == 0 || std::strcmp(arg, "--octaves") == 0 ||
                   std::strcmp(arg, "--rows") == 0) {
            std::uint64_t number = 0;
            if (!parseNumber(value, 1, 64, number)) {
                return usage("--cells, --rows and --octaves need a whole number from 1 to 64");
            }
            (arg[2] == 'c'   ? shape.baseCells
             : arg[2] == 'r' ? shape.rowFactor
                             : shape.octaves) = static_cast<int>(number);
            ++i;
        } else if (std::strcmp(arg, "--gain") == 0) {
            char* end = nullptr;
            shape.gain = value != nullptr ? std::strtod(value, &end) : -1.0;
            if (value == nullptr || *end != '\0' || !(shape.gain > 0.0 && shape.gain <= 1.0)) {
                return usage("--gain needs a number above 0, at most 1");
            }
            ++i;
        } else if (std::strcmp(arg, "--stretch") == 0) {
            const std::string mode = value != nullptr ? value : "";
            if (mode == "row") {
                shape.stretch = Stretch::Row;
            } else if (mode == "floor") {
                shape.stretch = Stretch::Floor;
            } else if (mode == "picture") {
                shape.stretch = Stretch::Picture;
            } else {
                return usage("--stretch needs row, floor or picture");
            }
            ++i;
        } else if (arg[0] == '-') {
            return usage("unknown option");
        } else if (output != nullptr) {
            return usage("more than one output file given");
        } else {
            output = arg;
        }
    }
    if (output == nullptr) {
        return usage("no output file given");
    }
    // The finest octave's lattice must stay a sensible size.
    if (shape.octaves > 12 || (static_cast<std::uint64_t>(shape.baseCells) * shape.rowFactor
                               << (shape.octaves - 1)) > 65536) {
        return usage("too many lattice cells: fewer --octaves, --cells or --rows");
    }
    const int n = static_cast<int>(size);
    const std::vector<unsigned char> rgb = makeNoise(n, seed, shape);
    // Every row filtered "up": the plug-in decodes this picture whenever its
    // device starts, and undoing "up" is about twice as fast as the encoder's
    // usual per-row choice (mostly Paeth). The pixels are the same.
    stbi_write_force_png_filter = 2;
    if (stbi_write_png(output, n, n, 3, rgb.data(), n * 3) == 0) {
        std::fprintf(stderr, "make_noise: cannot write %s\n", output);
        return 1;
    }
    return 0;
}
