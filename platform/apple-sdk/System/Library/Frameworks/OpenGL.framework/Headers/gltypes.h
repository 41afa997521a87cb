/* Stand-in SDK: OpenGL's types as macOS's framework gives them. */
#ifndef STANDIN_GLTYPES_H
#define STANDIN_GLTYPES_H

#include <stddef.h>
#include <stdint.h>

/* Fixes the width and signedness of each OpenGL type, so the function declarations built on them
   match the framework's binary interface. */
typedef uint32_t GLbitfield;
typedef uint8_t GLboolean;
typedef int8_t GLbyte;
typedef float GLclampf;
typedef uint32_t GLenum;
typedef float GLfloat;
typedef int32_t GLint;
typedef int16_t GLshort;
typedef int32_t GLsizei;
typedef uint8_t GLubyte;
typedef uint32_t GLuint;
typedef uint16_t GLushort;
typedef void GLvoid;
typedef char GLchar;
typedef double GLclampd;
typedef double GLdouble;
/* These two follow the pointer size, 64 bits on LP64, unlike the 32-bit GLint and GLsizei. */
typedef intptr_t GLintptr;
typedef intptr_t GLsizeiptr;

#endif
