/* Stand-in SDK: <stdlib.h>, with macOS's RAND_MAX. */
#ifndef STANDIN_STDLIB_H
#define STANDIN_STDLIB_H
#include <_standin.h>

/* Declares memory allocation, number parsing, sorting, process control and multibyte conversion.
   Blocks from malloc, calloc, realloc and posix_memalign all go back through free. */
STANDIN_BEGIN
typedef struct {
    int quot;
    int rem;
} div_t;
typedef struct {
    long quot;
    long rem;
} ldiv_t;
typedef struct {
    long long quot;
    long long rem;
} lldiv_t;

#define EXIT_FAILURE 1
#define EXIT_SUCCESS 0
#define RAND_MAX 0x7fffffff
extern int __mb_cur_max;
/* Reads a variable that follows the current locale, so it is not a constant and cannot size a
   static array. */
#define MB_CUR_MAX __mb_cur_max

void abort(void) __attribute__((__noreturn__));
int abs(int n);
int atexit(void (*function)(void));
double atof(const char* text);
int atoi(const char* text);
long atol(const char* text);
long long atoll(const char* text);
/* The array must already be sorted in the order that compare defines; with duplicates, any of the
   matches may be returned. */
void* bsearch(const void* key, const void* base, size_t count, size_t size,
              int (*compare)(const void*, const void*));
void* calloc(size_t count, size_t size);
div_t div(int numerator, int denominator);
void exit(int status) __attribute__((__noreturn__));
/* Ends the process without running atexit functions, unlike exit. */
void _Exit(int status) __attribute__((__noreturn__));
void free(void* memory);
char* getenv(const char* name);
long labs(long n);
ldiv_t ldiv(long numerator, long denominator);
long long llabs(long long n);
lldiv_t lldiv(long long numerator, long long denominator);
void* malloc(size_t size);
int mblen(const char* s, size_t n);
size_t mbstowcs(wchar_t* to, const char* from, size_t n);
int mbtowc(wchar_t* to, const char* from, size_t n);
/* The alignment must be a power of two and a multiple of sizeof(void*). Failure is the returned
   error number, not a null result. */
int posix_memalign(void** memory, size_t alignment, size_t size);
void qsort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*));
int rand(void);
/* On failure it returns null and the old block stays valid, so keep the old pointer until the
   result is checked. */
void* realloc(void* memory, size_t size);
void srand(unsigned seed);
double strtod(const char* text, char** end);
float strtof(const char* text, char** end);
/* On overflow it returns LONG_MIN or LONG_MAX and sets errno to ERANGE; set errno to 0 beforehand
   to tell this from a real limit value. If end equals text, no number was found. */
long strtol(const char* text, char** end, int base);
long double strtold(const char* text, char** end);
long long strtoll(const char* text, char** end, int base);
unsigned long strtoul(const char* text, char** end, int base);
unsigned long long strtoull(const char* text, char** end, int base);
int system(const char* command);
size_t wcstombs(char* to, const wchar_t* from, size_t n);
int wctomb(char* to, wchar_t c);
STANDIN_END

#endif
