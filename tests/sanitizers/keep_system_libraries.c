/* Preloaded into the sanitized test run: dlclose() leaves the system's shared
 * libraries loaded (Mesa's EGL and DRI driver, LLVM, GLVND: anything under
 * /usr or /lib) and unloads everything else as usual, our plug-in module
 * included.
 *
 * Why: eglTerminate() and GLVND unload Mesa's driver before the process exits.
 * Memory that only the driver's own globals still pointed to then looks
 * leaked to the leak checker, and its stack cannot be named any more ("unknown
 * module"), so no suppression can single it out. Kept loaded, that memory
 * stays reachable and real leaks keep their library names.
 *
 * VELMORAN_KEEP_ALL_MODULES=1 keeps every module loaded, so that a leak in a
 * module we built and unloaded gets a named stack too.
 *
 * Preloaded, this library comes before the sanitizer runtime in the list of
 * libraries, which the runtime refuses by default. It defines nothing the
 * runtime intercepts but dlclose, so it switches that check off through the
 * runtime's default options, which hold even for a process that is given
 * ASAN_OPTIONS of its own. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <stdlib.h>
#include <string.h>

static int is_system_library(const char* path) {
    return strncmp(path, "/usr/", 5) == 0 || strncmp(path, "/lib", 4) == 0;
}

const char* __asan_default_options(void) {
    return "verify_asan_link_order=0";
}

int dlclose(void* handle) {
    static int (*real_dlclose)(void*);
    struct link_map* map = NULL;
    const char* keep_all = getenv("VELMORAN_KEEP_ALL_MODULES");
    if (keep_all != NULL && strcmp(keep_all, "1") == 0)
        return 0;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != NULL && map->l_name != NULL &&
        is_system_library(map->l_name))
        return 0;
    if (real_dlclose == NULL)
        *(void**)&real_dlclose = dlsym(RTLD_NEXT, "dlclose");
    return real_dlclose != NULL ? real_dlclose(handle) : 0;
}
