/*
 * What the Windows test hosts share: the Win32, WGL and C runtime calls they
 * make, declared here as such a host's own code would (neither host sees the
 * platform's headers, so one built with MinGW and one built for MSVC's ABI
 * compile the same declarations), a hidden window with an OpenGL context, and
 * the frames of the shared scene written out for the Linux side to compare.
 */
#ifndef VELMORAN_WINE_HOST_H
#define VELMORAN_WINE_HOST_H

#include <stddef.h>
#include <stdint.h>

#include "scene.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct WineModule WineModule; /* an HMODULE */
typedef void (*WineProc)(void);

/* kernel32, shell32 */
WineModule* LoadLibraryW(const wchar_t* path);
WineProc GetProcAddress(WineModule* module, const char* name);
int FreeLibrary(WineModule* module);
WineModule* GetModuleHandleW(const wchar_t* name);
const wchar_t* GetCommandLineW(void);
wchar_t** CommandLineToArgvW(const wchar_t* line, int* count);
uint32_t GetLastError(void);
void* VirtualAlloc(void* address, size_t size, uint32_t type, uint32_t protect);
int VirtualProtect(void* address, size_t size, uint32_t protect, uint32_t* old);
int VirtualFree(void* address, size_t size, uint32_t type);
void ExitProcess(unsigned int code);

/* The C runtime (msvcrt.dll), which the plug-in uses too: the same rand(). */
typedef struct WineFile WineFile;
int printf(const char* format, ...);
int fprintf(WineFile* stream, const char* format, ...);
WineFile* _wfopen(const wchar_t* path, const wchar_t* mode);
size_t fwrite(const void* data, size_t size, size_t count, WineFile* stream);
int fclose(WineFile* stream);
int fflush(WineFile* stream);
void srand(unsigned int seed);
int rand(void);
int memcmp(const void* a, const void* b, size_t size);
void* memset(void* data, int value, size_t size);
void* memcpy(void* to, const void* from, size_t size);
size_t wcslen(const wchar_t* text);
int strcmp(const char* a, const char* b);

/* A hidden window whose device context has an OpenGL pixel format, and a
 * context on it made current. 0 on success, else what failed. */
const char* wine_gl_start(void);
/* Makes no context current (1) or the window's again (0). */
void wine_gl_release_current(int release);
void wine_gl_stop(void);
/* An OpenGL entry point of the current context: wglGetProcAddress for the
 * later ones, opengl32's exports for OpenGL 1.1. */
SceneProc wine_gl_lookup(const char* name);

/* The command line's arguments as UTF-16, as Windows has them. */
wchar_t** wine_arguments(int* count);

/* `dir` + "\" + `name`, into `out` of `size` characters; 0 if it does not fit. */
int wine_join(wchar_t* out, size_t size, const wchar_t* dir, const wchar_t* name);

/* Plays the scene's steps through `draw` (the plug-in's OnDraw, as the host
 * calls it), keeping the "Reverse" value that the plug-in registered at
 * `*reverse`, and writes each frame to <dir>\frame_NN.rgba and, per line of
 * <dir>\frames.txt, the step's index and the rand() value the plug-in took at
 * the last rest. Returns the number of steps whose OnDraw did not return 0,
 * or -1 when a file could not be written. */
typedef int32_t (*WineDraw)(void* plugin, float crossfader);
int wine_play_steps(void* plugin, WineDraw draw, int* reverse, const wchar_t* dir);

#ifdef __cplusplus
}
#endif

#endif
