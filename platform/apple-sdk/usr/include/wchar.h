/* Stand-in SDK: <wchar.h>: wchar_t and wint_t of 32 bits, macOS's
 * mbstate_t. */
#ifndef STANDIN_WCHAR_H
#define STANDIN_WCHAR_H
#include <_standin.h>
#include <stdarg.h>
#include <stdio.h>
#include <time.h>

/* Declares the wide-character side of the C library: stream input and output, formatting,
   conversion to and from multibyte text, and string, number and memory calls. No function has a
   body here, so a caller compiles against these lines but needs a C library to link. The
   restartable conversions carry a half-read character from call to call in an mbstate_t. */
#define WEOF ((wint_t)-1)
#ifndef WCHAR_MIN
/* Taken from the compiler's predefined macro, so the limit follows the target's wchar_t; the guard
   keeps a definition made earlier by another header. */
#define WCHAR_MIN __WCHAR_MIN__
#endif
#ifndef WCHAR_MAX
#define WCHAR_MAX __WCHAR_MAX__
#endif

STANDIN_BEGIN
wint_t btowc(int c);
wint_t fgetwc(FILE* stream);
wchar_t* fgetws(wchar_t* text, int size, FILE* stream);
wint_t fputwc(wchar_t c, FILE* stream);
int fputws(const wchar_t* text, FILE* stream);
int fwide(FILE* stream, int mode);
int fwprintf(FILE* stream, const wchar_t* format, ...);
int fwscanf(FILE* stream, const wchar_t* format, ...);
wint_t getwc(FILE* stream);
wint_t getwchar(void);
size_t mbrlen(const char* s, size_t n, mbstate_t* state);
/* Failures come back as (size_t)-1 for an invalid sequence and (size_t)-2 for an incomplete one.
   As size_t is unsigned, test for both before adding the result to a pointer. */
size_t mbrtowc(wchar_t* to, const char* from, size_t n, mbstate_t* state);
int mbsinit(const mbstate_t* state);
size_t mbsrtowcs(wchar_t* to, const char** from, size_t n, mbstate_t* state);
wint_t putwc(wchar_t c, FILE* stream);
wint_t putwchar(wchar_t c);
int swprintf(wchar_t* text, size_t size, const wchar_t* format, ...);
int swscanf(const wchar_t* text, const wchar_t* format, ...);
wint_t ungetwc(wint_t c, FILE* stream);
int vfwprintf(FILE* stream, const wchar_t* format, va_list arguments);
int vfwscanf(FILE* stream, const wchar_t* format, va_list arguments);
/* Unlike vsnprintf, returns a negative value when the text does not fit, so the result cannot size
   a second attempt. */
int vswprintf(wchar_t* text, size_t size, const wchar_t* format, va_list arguments);
int vswscanf(const wchar_t* text, const wchar_t* format, va_list arguments);
int vwprintf(const wchar_t* format, va_list arguments);
int vwscanf(const wchar_t* format, va_list arguments);
size_t wcrtomb(char* to, wchar_t c, mbstate_t* state);
wchar_t* wcscat(wchar_t* to, const wchar_t* from);
wchar_t* wcschr(const wchar_t* s, wchar_t c);
int wcscmp(const wchar_t* a, const wchar_t* b);
int wcscoll(const wchar_t* a, const wchar_t* b);
wchar_t* wcscpy(wchar_t* to, const wchar_t* from);
size_t wcscspn(const wchar_t* s, const wchar_t* reject);
size_t wcsftime(wchar_t* text, size_t size, const wchar_t* format, const struct tm* time);
size_t wcslen(const wchar_t* s);
wchar_t* wcsncat(wchar_t* to, const wchar_t* from, size_t n);
int wcsncmp(const wchar_t* a, const wchar_t* b, size_t n);
/* Writes no terminator when from has n or more characters: with n = 3, "abcd" leaves a, b, c and
   nothing after them. */
wchar_t* wcsncpy(wchar_t* to, const wchar_t* from, size_t n);
wchar_t* wcspbrk(const wchar_t* s, const wchar_t* accept);
wchar_t* wcsrchr(const wchar_t* s, wchar_t c);
size_t wcsrtombs(char* to, const wchar_t** from, size_t n, mbstate_t* state);
size_t wcsspn(const wchar_t* s, const wchar_t* accept);
wchar_t* wcsstr(const wchar_t* haystack, const wchar_t* needle);
double wcstod(const wchar_t* text, wchar_t** end);
float wcstof(const wchar_t* text, wchar_t** end);
wchar_t* wcstok(wchar_t* s, const wchar_t* separators, wchar_t** state);
long wcstol(const wchar_t* text, wchar_t** end, int base);
long double wcstold(const wchar_t* text, wchar_t** end);
long long wcstoll(const wchar_t* text, wchar_t** end, int base);
unsigned long wcstoul(const wchar_t* text, wchar_t** end, int base);
unsigned long long wcstoull(const wchar_t* text, wchar_t** end, int base);
size_t wcsxfrm(wchar_t* to, const wchar_t* from, size_t n);
int wctob(wint_t c);
wchar_t* wmemchr(const wchar_t* s, wchar_t c, size_t n);
int wmemcmp(const wchar_t* a, const wchar_t* b, size_t n);
/* Here n counts wide characters, not bytes: at 32 bits each, n = 3 copies 12 bytes. Overlapping
   ranges need wmemmove. */
wchar_t* wmemcpy(wchar_t* to, const wchar_t* from, size_t n);
wchar_t* wmemmove(wchar_t* to, const wchar_t* from, size_t n);
wchar_t* wmemset(wchar_t* s, wchar_t c, size_t n);
int wprintf(const wchar_t* format, ...);
int wscanf(const wchar_t* format, ...);
STANDIN_END

#endif
