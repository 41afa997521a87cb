/* The stand-in SDK's common part: the C linkage brackets and the types that
 * several of its headers share, with the sizes and names macOS gives them on
 * arm64 and x86_64 (both LP64). */
#ifndef STANDIN_COMMON_H
#define STANDIN_COMMON_H

#ifdef __cplusplus
#define STANDIN_BEGIN extern "C" {
#define STANDIN_END }
#else
#define STANDIN_BEGIN
#define STANDIN_END
#endif

#include <stddef.h>

typedef long time_t;
typedef unsigned long clock_t;
typedef long ssize_t;
typedef long long off_t;
typedef int wint_t;
typedef union {
    char __mbstate8[128];
    long long _mbstateL;
} __mbstate_t;
typedef __mbstate_t mbstate_t;

#endif
