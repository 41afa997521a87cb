/* Stand-in SDK: <string.h>. */
#ifndef STANDIN_STRING_H
#define STANDIN_STRING_H
#include <_standin.h>

/* Declares byte-block and null-terminated string operations. The mem functions take explicit
   lengths, while the str functions rely on a terminator. */
STANDIN_BEGIN
void* memchr(const void* s, int c, size_t n);
int memcmp(const void* a, const void* b, size_t n);
void* memcpy(void* to, const void* from, size_t n);
/* Handles overlapping ranges, which memcpy does not allow. */
void* memmove(void* to, const void* from, size_t n);
void* memset(void* s, int c, size_t n);
char* strcat(char* to, const char* from);
char* strchr(const char* s, int c);
/* Only the sign of the result has meaning; do not test for 1 or -1. */
int strcmp(const char* a, const char* b);
int strcoll(const char* a, const char* b);
char* strcpy(char* to, const char* from);
size_t strcspn(const char* s, const char* reject);
char* strerror(int error);
size_t strlen(const char* s);
char* strncat(char* to, const char* from, size_t n);
int strncmp(const char* a, const char* b, size_t n);
/* Pads with nulls up to n, but adds no terminator when from has n or more characters. strncat
   always adds one, beyond its n. */
char* strncpy(char* to, const char* from, size_t n);
char* strpbrk(const char* s, const char* accept);
char* strrchr(const char* s, int c);
size_t strspn(const char* s, const char* accept);
char* strstr(const char* haystack, const char* needle);
/* Overwrites separators in s and remembers its place between calls, so pass null to continue and
   do not interleave two strings. */
char* strtok(char* s, const char* separators);
size_t strxfrm(char* to, const char* from, size_t n);
STANDIN_END

#endif
