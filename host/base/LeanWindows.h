// <windows.h> as the host includes it: without COM's headers (whose
// DllGetClassObject would clash with the plug-in interface's) and without
// the min and max macros.
#pragma once

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN 1
#endif
#ifndef NOMINMAX
#define NOMINMAX 1
#endif
#include <windows.h>
#endif
