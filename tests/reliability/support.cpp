#include "support.h"

#include <cstdio>
#include <sstream>

namespace reliability {

std::string resourcesOf(const std::string& bundle) {
    return bundle + "/Contents/Resources";
}

std::string makeBundle(const gltest::TempDir& folder, const std::string& name) {
    const std::string bundle = name + ".bundle";
    folder.makeFolder(bundle + "/Contents/Resources");
    return folder.path() + "/" + bundle;
}

bool writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

GlCensus takeCensus(GLuint highest) {
    GlCensus census;
    for (GLuint name = 1; name <= highest; ++name) {
        if (glIsProgram(name))
            census.programs.insert(name);
        if (glIsShader(name))
            census.shaders.insert(name);
        if (glIsTexture(name))
            census.textures.insert(name);
    }
    return census;
}

std::string describe(const std::set<GLuint>& names) {
    std::ostringstream text;
    text << "{";
    for (GLuint name : names)
        text << " " << name;
    text << " }";
    return text.str();
}

} // namespace reliability
