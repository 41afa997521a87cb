// What the reliability suites share besides tests/support: plug-in bundles
// made in a temporary folder, and a census of the OpenGL objects alive in the
// current context.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "KEMT_GL.h"
#include "TempDir.h"
#include "Velmoran.h"

namespace reliability {

// Makes <folder>/<name>.bundle with an empty Contents/Resources and returns
// the bundle's path.
std::string makeBundle(const gltest::TempDir& folder, const std::string& name);
std::string resourcesOf(const std::string& bundle);

bool writeFile(const std::string& path, const std::vector<unsigned char>& bytes);

// The plug-in object behind the interface the factory hands out.
inline CVelmoran* asVelmoran(IMixPluginVideoTransition8* plugin) {
    return static_cast<CVelmoran*>(plugin);
}

// The names from 1 to `highest` that OpenGL reports alive, by kind.
struct GlCensus {
    std::set<GLuint> programs;
    std::set<GLuint> shaders;
    std::set<GLuint> textures;
};
GlCensus takeCensus(GLuint highest);

std::string describe(const std::set<GLuint>& names);

} // namespace reliability
