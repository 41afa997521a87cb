#include "Support.h"

#include "KEMT_Shader.h"
#include "TestCards.h"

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

std::unique_ptr<mixhost::Host> makeHost(int width, int height) {
    auto host = std::make_unique<mixhost::Host>(width, height);
    host->deck(1).setPicture(mixhost::makeRamp(width, height, 0));
    host->deck(2).setPicture(mixhost::makeRamp(width, height, 255));
    return host;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

} // namespace bench
