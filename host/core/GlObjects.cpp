/*
 * Finds the living OpenGL objects by asking the driver about one name after another, and keeps the
 * answers in a set for each kind. The table kKinds ties a kind's label, its set and its test
 * together, and counting, census, comparison and description all loop over it, so a new kind needs
 * a set in GlObjects and a row there. Only liveGlObjects() talks to OpenGL and needs a current
 * context; the rest works on the sets.
 */
#include "core/GlObjects.h"

#include <algorithm>
#include <iterator>

namespace mixhost {

namespace {

struct Kind {
    const char* name;
    // A pointer to a member, so one row serves any GlObjects: `objects.*kind.names` picks that
    // kind's set.
    std::set<GLuint> GlObjects::*names;
    GLboolean (*alive)(GLuint);
};

// These wrappers give all tests one plain signature for the table, however the OpenGL header
// declares the functions.
GLboolean isTexture(GLuint name) {
    return glIsTexture(name);
}
GLboolean isProgram(GLuint name) {
    return glIsProgram(name);
}
GLboolean isShader(GLuint name) {
    return glIsShader(name);
}
GLboolean isBuffer(GLuint name) {
    return glIsBuffer(name);
}
GLboolean isFramebuffer(GLuint name) {
    return glIsFramebuffer(name);
}
GLboolean isRenderbuffer(GLuint name) {
    return glIsRenderbuffer(name);
}

const Kind kKinds[] = {
    {"texture", &GlObjects::textures, isTexture},
    {"program", &GlObjects::programs, isProgram},
    {"shader", &GlObjects::shaders, isShader},
    {"buffer", &GlObjects::buffers, isBuffer},
    {"framebuffer", &GlObjects::framebuffers, isFramebuffer},
    {"renderbuffer", &GlObjects::renderbuffers, isRenderbuffer},
};

} // namespace

size_t GlObjects::count() const {
    size_t total = 0;
    for (const Kind& kind : kKinds)
        total += (this->*kind.names).size();
    return total;
}

// A texture, buffer, framebuffer or renderbuffer name that was generated but never bound is not
// yet an object to OpenGL and is not listed.
GlObjects liveGlObjects(GLuint highest) {
    GlObjects objects;
    for (GLuint name = 1; name <= highest; ++name)
        for (const Kind& kind : kKinds)
            if (kind.alive(name))
                (objects.*kind.names).insert(name);
    return objects;
}

GlObjects addedGlObjects(const GlObjects& before, const GlObjects& after) {
    GlObjects extra;
    for (const Kind& kind : kKinds) {
        const std::set<GLuint>& was = before.*kind.names;
        const std::set<GLuint>& is = after.*kind.names;
        // Objects are compared by name only: {3, 7} before and {3, 7, 9} after gives {9}, while a
        // name deleted and given out again in between does not show. std::set keeps its names
        // sorted, as set_difference() requires.
        std::set_difference(is.begin(), is.end(), was.begin(), was.end(),
                            std::inserter(extra.*kind.names, (extra.*kind.names).end()));
    }
    return extra;
}

std::string describeGlObjects(const GlObjects& objects) {
    std::string text;
    for (const Kind& kind : kKinds) {
        const std::set<GLuint>& names = objects.*kind.names;
        if (names.empty())
            continue;
        if (!text.empty())
            text += ", ";
        text += std::to_string(names.size()) + " " + kind.name + (names.size() > 1 ? "s" : "");
        text += " (";
        size_t shown = 0;
        for (GLuint name : names) {
            // At most six names are written, while the number in front counts them all: textures 1
            // to 8 give "8 textures (1, 2, 3, 4, 5, 6, ...)".
            if (shown == 6) {
                text += ", ...";
                break;
            }
            text += (shown++ > 0 ? ", " : "") + std::to_string(name);
        }
        text += ")";
    }
    return text.empty() ? "nothing" : text;
}

std::string describeNames(const std::set<GLuint>& names) {
    std::string text = "{";
    for (GLuint name : names)
        text += " " + std::to_string(name);
    return text + " }";
}

} // namespace mixhost
