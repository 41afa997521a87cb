// The COM result codes as CoreFoundation's CFPlugInCOM.h defines them on
// macOS, where every file that includes <CoreFoundation/CoreFoundation.h>
// sees them before the interface header: the same names as Windows' codes,
// other values. Forced in front of the plug-in's sources for the tests that
// show which values the plug-in returns there.
#pragma once

#include <stdint.h>

#define S_OK ((int32_t)0x00000000)
#define S_FALSE ((int32_t)0x00000001)
#define E_NOTIMPL ((int32_t)0x80000001)
#define E_OUTOFMEMORY ((int32_t)0x80000002)
#define E_POINTER ((int32_t)0x80000005)
