/* Stand-in SDK: the framebuffer-object part of macOS's legacy glext.h
 * (GL_ARB_framebuffer_object, which OpenGL.framework exports under the core
 * names): declarations only. */
#ifndef STANDIN_GLEXT_H
#define STANDIN_GLEXT_H

#include <OpenGL/gl.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GL_ARB_framebuffer_object 1
#define GL_READ_FRAMEBUFFER 0x8CA8
#define GL_DRAW_FRAMEBUFFER 0x8CA9
/* This and GL_DRAW_FRAMEBUFFER_BINDING are the same number, so querying either gives the draw
   binding. A separately bound read framebuffer does not show here. */
#define GL_FRAMEBUFFER_BINDING 0x8CA6
#define GL_DRAW_FRAMEBUFFER_BINDING 0x8CA6
#define GL_FRAMEBUFFER_COMPLETE 0x8CD5
#define GL_COLOR_ATTACHMENT0 0x8CE0
/* One packed renderbuffer, such as GL_DEPTH24_STENCIL8, attached here serves as both depth and
   stencil buffer. */
#define GL_DEPTH_STENCIL_ATTACHMENT 0x821A
#define GL_FRAMEBUFFER 0x8D40
#define GL_RENDERBUFFER 0x8D41
#define GL_DEPTH24_STENCIL8 0x88F0
#define GL_MAX_RENDERBUFFER_SIZE 0x84E8

/* GL_FRAMEBUFFER sets the read and draw bindings together. Code that borrows a context should save
   the old binding and restore it, since 0 need not be what was bound. */
STANDIN_GL_API void glBindFramebuffer(GLenum target, GLuint framebuffer);
STANDIN_GL_API void glBindRenderbuffer(GLenum target, GLuint renderbuffer);
/* Call this after the attachments are made and before drawing; anything but
   GL_FRAMEBUFFER_COMPLETE makes draws and reads fail with an error. */
STANDIN_GL_API GLenum glCheckFramebufferStatus(GLenum target);
STANDIN_GL_API void glDeleteFramebuffers(GLsizei n, const GLuint* framebuffers);
STANDIN_GL_API void glDeleteRenderbuffers(GLsizei n, const GLuint* renderbuffers);
STANDIN_GL_API void glFramebufferRenderbuffer(GLenum target, GLenum attachment,
                                              GLenum renderbufferTarget, GLuint renderbuffer);
STANDIN_GL_API void glFramebufferTexture2D(GLenum target, GLenum attachment, GLenum textureTarget,
                                           GLuint texture, GLint level);
/* The smaller levels are built from the base level, so call this again whenever level 0 changes. */
STANDIN_GL_API void glGenerateMipmap(GLenum target);
STANDIN_GL_API void glGenFramebuffers(GLsizei n, GLuint* framebuffers);
STANDIN_GL_API void glGenRenderbuffers(GLsizei n, GLuint* renderbuffers);
STANDIN_GL_API void glRenderbufferStorage(GLenum target, GLenum internalFormat, GLsizei width,
                                          GLsizei height);

#ifdef __cplusplus
}
#endif

#endif
