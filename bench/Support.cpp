#include "Support.h"

#include "KEMT_Shader.h"

namespace bench {

GLuint buildProgram(const char* source) {
    // The toolkit's own build, which prints the driver's log on failure; the
    // caller takes the program over, so the wrapper lets go of it.
    KEMT::Shader shader;
    shader.init();
    if (!shader.create(source))
        return 0;
    const GLuint program = shader.program;
    shader.program = 0;
    return program;
}

mixhost::Image rampPicture(int width, int height, unsigned char blue) {
    mixhost::Image picture;
    picture.width = width;
    picture.height = height;
    picture.rgba.resize(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        const auto v = static_cast<unsigned char>(y * 255 / (height > 1 ? height - 1 : 1));
        for (int x = 0; x < width; ++x) {
            unsigned char* p = picture.pixel(x, y);
            p[0] = static_cast<unsigned char>(x * 255 / (width > 1 ? width - 1 : 1));
            p[1] = v;
            p[2] = blue;
            p[3] = 255;
        }
    }
    return picture;
}

std::unique_ptr<mixhost::Host> makeHost(int width, int height) {
    auto host = std::make_unique<mixhost::Host>(width, height);
    host->deck(1).setPicture(rampPicture(width, height, 0));
    host->deck(2).setPicture(rampPicture(width, height, 255));
    return host;
}

PluginPtr makePlugin(const mixhost::PluginModule& module, mixhost::Host& host) {
    PluginPtr plugin(module.createTransition());
    if (plugin == nullptr)
        return plugin;
    host.connect(plugin.get(), module.bundle());
    (void)plugin->OnLoad();
    return plugin;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

} // namespace bench
