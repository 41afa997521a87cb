/* Stand-in SDK: the part of macOS's legacy OpenGL 2.1 header that this
 * project's code calls: declarations only, the values OpenGL defines. Like
 * the framework's, every function is marked deprecated unless
 * GL_SILENCE_DEPRECATION is defined. */
#ifndef STANDIN_GL_H
#define STANDIN_GL_H

#include <OpenGL/gltypes.h>

#ifdef GL_SILENCE_DEPRECATION
/* The choice is made once per translation unit, because the include guard skips later inclusions.
   GL_SILENCE_DEPRECATION must therefore be defined before the first OpenGL header. */
#define STANDIN_GL_API extern
#else
#define STANDIN_GL_API extern __attribute__((__deprecated__("OpenGL API deprecated")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* These only tell the preprocessor which interface is declared. What the driver supports has to be
   asked at run time with glGetString(GL_VERSION). */
#define GL_VERSION_1_1 1
#define GL_VERSION_1_2 1
#define GL_VERSION_1_3 1
#define GL_VERSION_1_4 1
#define GL_VERSION_1_5 1
#define GL_VERSION_2_0 1
#define GL_VERSION_2_1 1

#define GL_FALSE 0
#define GL_TRUE 1
#define GL_NO_ERROR 0
#define GL_POINTS 0x0000
#define GL_LINES 0x0001
#define GL_TRIANGLES 0x0004
#define GL_TRIANGLE_STRIP 0x0005
#define GL_QUADS 0x0007
/* The _BIT values are single bits to be joined with |. Colour, depth and stencil together give
   0x4000 | 0x100 | 0x400 = 0x4500 for glClear, while glPushAttrib uses the same bits to pick state
   groups. */
#define GL_CURRENT_BIT 0x00000001
#define GL_DEPTH_BUFFER_BIT 0x00000100
#define GL_STENCIL_BUFFER_BIT 0x00000400
#define GL_ENABLE_BIT 0x00002000
#define GL_COLOR_BUFFER_BIT 0x00004000
#define GL_TEXTURE_BIT 0x00040000
#define GL_ALL_ATTRIB_BITS 0x000fffff
#define GL_SRC_ALPHA 0x0302
#define GL_ONE_MINUS_SRC_ALPHA 0x0303
#define GL_ZERO 0
#define GL_ONE 1
#define GL_FRONT 0x0404
#define GL_BACK 0x0405
#define GL_CULL_FACE 0x0B44
#define GL_DEPTH_TEST 0x0B71
#define GL_STENCIL_TEST 0x0B90
#define GL_MATRIX_MODE 0x0BA0
#define GL_VIEWPORT 0x0BA2
#define GL_ATTRIB_STACK_DEPTH 0x0BB0
#define GL_BLEND 0x0BE2
#define GL_SCISSOR_TEST 0x0C11
/* Unpack settings are context state that affects later uploads too, so code sharing a context
   should restore them. A row length of 0 means that rows are as long as the image is wide. */
#define GL_UNPACK_ROW_LENGTH 0x0CF2
#define GL_UNPACK_SKIP_ROWS 0x0CF3
#define GL_UNPACK_SKIP_PIXELS 0x0CF4
/* Row starts are rounded up to this many bytes, 4 by default. A GL_RGB byte image 3 pixels wide
   has 9 bytes per row but is read with a stride of 12, so tightly packed rows need an alignment of
   1. */
#define GL_UNPACK_ALIGNMENT 0x0CF5
#define GL_PACK_ALIGNMENT 0x0D05
#define GL_MAX_ATTRIB_STACK_DEPTH 0x0D35
#define GL_MAX_TEXTURE_SIZE 0x0D33
#define GL_TEXTURE_2D 0x0DE1
#define GL_UNSIGNED_BYTE 0x1401
#define GL_FLOAT 0x1406
#define GL_MODELVIEW 0x1700
#define GL_PROJECTION 0x1701
#define GL_RGB 0x1907
#define GL_RGBA 0x1908
#define GL_VENDOR 0x1F00
#define GL_RENDERER 0x1F01
#define GL_VERSION 0x1F02
#define GL_NEAREST 0x2600
#define GL_LINEAR 0x2601
#define GL_LINEAR_MIPMAP_LINEAR 0x2703
#define GL_TEXTURE_MAG_FILTER 0x2800
#define GL_TEXTURE_MIN_FILTER 0x2801
#define GL_TEXTURE_WRAP_S 0x2802
#define GL_TEXTURE_WRAP_T 0x2803
#define GL_REPEAT 0x2901
#define GL_RGBA8 0x8058
#define GL_CLAMP_TO_EDGE 0x812F
#define GL_BGRA 0x80E1
/* Further units are counted from here, as in GL_TEXTURE0 + 2. A sampler uniform takes the plain
   index, 2 in that case, and not the enum. */
#define GL_TEXTURE0 0x84C0
#define GL_ACTIVE_TEXTURE 0x84E0
#define GL_TEXTURE_BINDING_2D 0x8069
#define GL_FRAGMENT_SHADER 0x8B30
#define GL_VERTEX_SHADER 0x8B31
#define GL_COMPILE_STATUS 0x8B81
#define GL_LINK_STATUS 0x8B82
#define GL_INFO_LOG_LENGTH 0x8B84
#define GL_CURRENT_PROGRAM 0x8B8D
/* While a buffer is bound to one of these targets, the pixels argument of glReadPixels (pack) or
   glTexImage2D (unpack) is a byte offset into that buffer and not a client address. Code that
   passes real pointers needs binding 0. */
#define GL_PIXEL_PACK_BUFFER 0x88EB
#define GL_PIXEL_UNPACK_BUFFER 0x88EC
#define GL_PIXEL_PACK_BUFFER_BINDING 0x88ED
#define GL_PIXEL_UNPACK_BUFFER_BINDING 0x88EF

/* OpenGL 1.1 */
STANDIN_GL_API void glBegin(GLenum mode);
STANDIN_GL_API void glBindTexture(GLenum target, GLuint texture);
STANDIN_GL_API void glBlendFunc(GLenum source, GLenum destination);
STANDIN_GL_API void glClear(GLbitfield mask);
STANDIN_GL_API void glClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha);
STANDIN_GL_API void glColor4f(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha);
/* Zeros and names that are not textures are ignored. Deleting a texture that is bound in the
   current context resets that binding to 0. */
STANDIN_GL_API void glDeleteTextures(GLsizei n, const GLuint* textures);
STANDIN_GL_API void glDisable(GLenum capability);
STANDIN_GL_API void glEnable(GLenum capability);
STANDIN_GL_API void glEnd(void);
STANDIN_GL_API void glFinish(void);
STANDIN_GL_API void glFlush(void);
STANDIN_GL_API void glGenTextures(GLsizei n, GLuint* textures);
/* Each call returns one recorded error and clears it, so draining older errors takes a loop until
   GL_NO_ERROR. It may not be called between glBegin and glEnd. */
STANDIN_GL_API GLenum glGetError(void);
/* The number of integers written depends on the name: GL_VIEWPORT fills four, GL_CURRENT_PROGRAM
   one. The array must be large enough. */
STANDIN_GL_API void glGetIntegerv(GLenum name, GLint* values);
STANDIN_GL_API const GLubyte* glGetString(GLenum name);
STANDIN_GL_API GLboolean glIsEnabled(GLenum capability);
STANDIN_GL_API void glLoadIdentity(void);
STANDIN_GL_API void glMatrixMode(GLenum mode);
/* This multiplies the current matrix and does not replace it, so select the stack with
   glMatrixMode and call glLoadIdentity first, or repeated calls accumulate. */
STANDIN_GL_API void glOrtho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top,
                            GLdouble near, GLdouble far);
STANDIN_GL_API void glPixelStorei(GLenum name, GLint value);
STANDIN_GL_API void glPopAttrib(void);
/* Every push needs its glPopAttrib. The stack is finite, and a push beyond
   GL_MAX_ATTRIB_STACK_DEPTH records an error and saves nothing. The current program and
   framebuffer bindings are not among the saved groups. */
STANDIN_GL_API void glPushAttrib(GLbitfield mask);
/* Rows arrive bottom first, so most image formats need them flipped. The destination must allow
   for the padding set by GL_PACK_ALIGNMENT. */
STANDIN_GL_API void glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                                 GLenum type, GLvoid* pixels);
STANDIN_GL_API void glTexCoord2f(GLfloat s, GLfloat t);
/* With no unpack buffer bound, null pixels allocate storage with undefined contents, which suits a
   render target. The default minifying filter expects mipmaps, so a texture with only level 0
   needs GL_NEAREST or GL_LINEAR to be complete. */
STANDIN_GL_API void glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width,
                                 GLsizei height, GLint border, GLenum format, GLenum type,
                                 const GLvoid* pixels);
STANDIN_GL_API void glTexParameteri(GLenum target, GLenum name, GLint value);
STANDIN_GL_API void glVertex2f(GLfloat x, GLfloat y);
STANDIN_GL_API void glViewport(GLint x, GLint y, GLsizei width, GLsizei height);

/* OpenGL 1.3 to 2.0 */
STANDIN_GL_API void glActiveTexture(GLenum texture);
STANDIN_GL_API void glBindBuffer(GLenum target, GLuint buffer);
STANDIN_GL_API void glAttachShader(GLuint program, GLuint shader);
STANDIN_GL_API void glCompileShader(GLuint shader);
STANDIN_GL_API GLuint glCreateProgram(void);
STANDIN_GL_API GLuint glCreateShader(GLenum type);
STANDIN_GL_API void glDeleteProgram(GLuint program);
/* A shader still attached to a program is only marked, and goes away once it is detached or the
   program is deleted. It can thus be deleted right after linking. */
STANDIN_GL_API void glDeleteShader(GLuint shader);
STANDIN_GL_API void glDetachShader(GLuint program, GLuint shader);
/* The GL_INFO_LOG_LENGTH value counts the terminating null, so it can serve as the buffer size;
   the length written here leaves the null out. */
STANDIN_GL_API void glGetProgramInfoLog(GLuint program, GLsizei size, GLsizei* length, GLchar* log);
STANDIN_GL_API void glGetProgramiv(GLuint program, GLenum name, GLint* value);
STANDIN_GL_API void glGetShaderInfoLog(GLuint shader, GLsizei size, GLsizei* length, GLchar* log);
STANDIN_GL_API void glGetShaderiv(GLuint shader, GLenum name, GLint* value);
/* Ask only after a successful link. The result is -1 for a name that is not an active uniform,
   including one the linker removed, and glUniform calls silently ignore location -1. */
STANDIN_GL_API GLint glGetUniformLocation(GLuint program, const GLchar* name);
STANDIN_GL_API void glLinkProgram(GLuint program);
/* Null lengths mean that every string is null-terminated. The text is copied, so the caller may
   free it after the call. */
STANDIN_GL_API void glShaderSource(GLuint shader, GLsizei count, const GLchar* const* text,
                                   const GLint* lengths);
/* Uniform calls write to the program in use, so glUseProgram must come first. The value stays with
   that program until it is set again or the program is relinked. */
STANDIN_GL_API void glUniform1f(GLint location, GLfloat value);
STANDIN_GL_API void glUniform1i(GLint location, GLint value);
STANDIN_GL_API void glUseProgram(GLuint program);

#ifdef __cplusplus
}
#endif

#endif
