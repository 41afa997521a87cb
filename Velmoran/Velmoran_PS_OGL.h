// The column-wipe fragment program. Each column of the picture being left
// slides toward the quad's far edge by its own offset, read from the red
// channel of one noise row (selected by `seed`); the picture being entered
// follows right behind it. GLSL 1.10 for a compatibility context: it relies on
// gl_TexCoord, gl_FragColor and texture2D, and has no vertex shader.
#pragma once

#include <string>

// One statement to a line here, but the text itself is one line: the
// literals join with single spaces and no line break, and there is no version
// directive. Internal linkage: built when the module is loaded and private to
// the plug-in's source file.
// clang-format off
static const std::string psVelmoranOGL =
    "uniform sampler2D textureSample; "
    "uniform sampler2D textureFrom; "
    "uniform sampler2D textureTo; "
    "uniform float crossfader; "
    "uniform float levelFrom; "
    "uniform float levelTo; "
    "uniform float seed; "
    "void main() { "
        "vec2 uv = gl_TexCoord[0].st; "
        "float offset = min(crossfader + crossfader * texture2D(textureSample, vec2(uv.x, seed)).r, 1.0); "
        "uv.y -= offset; "
        "if (uv.y>0.0) { "
            "gl_FragColor = texture2D(textureFrom, uv); "
            "gl_FragColor.a = levelFrom; "
        "} else { "
            "gl_FragColor = texture2D(textureTo, fract(uv)); "
            "gl_FragColor.a = levelTo; "
        "} "
    "}";
// clang-format on
