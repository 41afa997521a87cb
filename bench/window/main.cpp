// The floor of a window frame for scripts/bench-window.sh: a GLFW window of
// the given size, made the way `mixhost play` makes its own (compatibility
// profile, double-buffered, 8 alpha bits, vsync off), that only clears and
// presents. Prints the median time of a frame (clear + swap) over FRAMES
// frames, the first left out.
//
//   bare_window WxH FRAMES
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#define GLFW_INCLUDE_GLEXT
#include <GLFW/glfw3.h>

int main(int argc, char** argv) {
    int width = 0, height = 0, frames = 0;
    if (argc != 3 || std::sscanf(argv[1], "%dx%d", &width, &height) != 2 ||
        std::sscanf(argv[2], "%d", &frames) != 1 || width <= 0 || height <= 0 || frames < 2) {
        std::fprintf(stderr, "usage: bare_window WxH FRAMES\n");
        return 2;
    }
    if (glfwInit() != GLFW_TRUE) {
        std::fprintf(stderr, "bare_window: no display\n");
        return 2;
    }
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_ANY_PROFILE);
    glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_TRUE);
    glfwWindowHint(GLFW_ALPHA_BITS, 8);
    GLFWwindow* window = glfwCreateWindow(width, height, "bare window", nullptr, nullptr);
    if (window == nullptr) {
        std::fprintf(stderr, "bare_window: no OpenGL window\n");
        glfwTerminate();
        return 2;
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(0);
    std::vector<double> samples;
    samples.reserve(static_cast<size_t>(frames));
    for (int frame = 0; frame < frames; ++frame) {
        const auto start = std::chrono::steady_clock::now();
        glfwPollEvents();
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glfwSwapBuffers(window);
        const auto end = std::chrono::steady_clock::now();
        if (frame > 0)
            samples.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(samples.begin(), samples.end());
    const size_t middle = samples.size() / 2;
    const double median =
        samples.size() % 2 == 1 ? samples[middle] : (samples[middle - 1] + samples[middle]) * 0.5;
    std::printf("bare window frame: median %.3f ms (%zu frames at %dx%d, clear and swap)\n", median,
                samples.size(), width, height);
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
