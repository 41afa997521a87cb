// A census of the OpenGL objects alive in the current context, to find what
// a plug-in leaves behind: take one before, one after, and compare.
#pragma once

#include <set>
#include <string>

#include "KEMT_GL.h"

namespace mixhost {

struct GlObjects {
    std::set<GLuint> textures;
    std::set<GLuint> programs;
    std::set<GLuint> shaders;
    std::set<GLuint> buffers;
    std::set<GLuint> framebuffers;
    std::set<GLuint> renderbuffers;

    size_t count() const;
};

// The highest name a census looks at unless told otherwise: well beyond what
// a host and a plug-in make between them in a test.
constexpr GLuint kCensusNames = 4096;

// The objects alive among the names 1 .. highest, by kind.
GlObjects liveGlObjects(GLuint highest = kCensusNames);
// The objects in `after` that are not in `before`.
GlObjects addedGlObjects(const GlObjects& before, const GlObjects& after);
// "1 texture (4), 2 programs (3, 7)", or "nothing".
std::string describeGlObjects(const GlObjects& objects);
// "{ 3 7 }".
std::string describeNames(const std::set<GLuint>& names);

} // namespace mixhost
