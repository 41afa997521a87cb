/* Stand-in SDK: <stdio.h>. The standard streams are macOS's __stdinp,
 * __stdoutp and __stderrp. */
#ifndef STANDIN_STDIO_H
#define STANDIN_STDIO_H
#include <_standin.h>
#include <stdarg.h>

/* Declares buffered file, console and string input and output around FILE, which stays incomplete
   so that programs handle it only by pointer. A stream from fopen is used through the other calls
   and ends with fclose, which also writes out buffered data and can therefore fail. The printf and
   scanf families carry format attributes that let the compiler check arguments against the format
   string. */
STANDIN_BEGIN
typedef struct __sFILE FILE;
typedef off_t fpos_t;

#define BUFSIZ 1024
/* fgetc and its relatives return a byte as 0 to 255 or this value, so keep the result in an int.
   In a signed char, byte 0xFF would compare equal to EOF. */
#define EOF (-1)
#define FILENAME_MAX 1024
#define FOPEN_MAX 20
#define L_tmpnam 1024
#define TMP_MAX 308915776
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2
#define _IOFBF 0
#define _IOLBF 1
#define _IONBF 2

extern FILE* __stdinp;
extern FILE* __stdoutp;
extern FILE* __stderrp;
/* The standard names expand to library variables read at run time, so in C they cannot initialise
   a static object. */
#define stdin __stdinp
#define stdout __stdoutp
#define stderr __stderrp

void clearerr(FILE* stream);
int fclose(FILE* stream);
/* True only after a read has already hit the end. Test the read's own result first, then use feof
   or ferror to learn why it stopped. */
int feof(FILE* stream);
int ferror(FILE* stream);
int fflush(FILE* stream);
int fgetc(FILE* stream);
int fgetpos(FILE* stream, fpos_t* position);
/* Stores at most size - 1 characters plus the null and keeps the newline if it was read. A missing
   newline means a long line or the end of the file. */
char* fgets(char* text, int size, FILE* stream);
FILE* fopen(const char* path, const char* mode);
/* The attribute's numbers are the positions of the format and of the first checked argument,
   counted from 1. */
int fprintf(FILE* stream, const char* format, ...) __attribute__((__format__(__printf__, 2, 3)));
int fputc(int c, FILE* stream);
int fputs(const char* text, FILE* stream);
/* Returns whole items, not bytes, unless size is 1. A short count means end of file or an error. */
size_t fread(void* data, size_t size, size_t count, FILE* stream);
FILE* freopen(const char* path, const char* mode, FILE* stream);
int fscanf(FILE* stream, const char* format, ...) __attribute__((__format__(__scanf__, 2, 3)));
int fseek(FILE* stream, long offset, int whence);
int fsetpos(FILE* stream, const fpos_t* position);
long ftell(FILE* stream);
size_t fwrite(const void* data, size_t size, size_t count, FILE* stream);
int getc(FILE* stream);
int getchar(void);
void perror(const char* text);
int printf(const char* format, ...) __attribute__((__format__(__printf__, 1, 2)));
int putc(int c, FILE* stream);
int putchar(int c);
int puts(const char* text);
int remove(const char* path);
int rename(const char* from, const char* to);
void rewind(FILE* stream);
int scanf(const char* format, ...) __attribute__((__format__(__scanf__, 1, 2)));
void setbuf(FILE* stream, char* buffer);
/* Call this after opening and before any other operation on the stream. A supplied buffer must
   outlive the stream's use of it. */
int setvbuf(FILE* stream, char* buffer, int mode, size_t size);
/* Returns the length the full text needs, without the null. With size 4, "hello" stores "hel" and
   returns 5, so a result >= size means truncation. */
int snprintf(char* text, size_t size, const char* format, ...)
    __attribute__((__format__(__printf__, 3, 4)));
int sprintf(char* text, const char* format, ...) __attribute__((__format__(__printf__, 2, 3)));
int sscanf(const char* text, const char* format, ...) __attribute__((__format__(__scanf__, 2, 3)));
FILE* tmpfile(void);
char* tmpnam(char* name);
int ungetc(int c, FILE* stream);
/* The final 0 in the attribute means that only the format string is checked, as a va_list cannot
   be. After the call the list is used up; a second pass needs va_copy. */
int vfprintf(FILE* stream, const char* format, va_list arguments)
    __attribute__((__format__(__printf__, 2, 0)));
int vfscanf(FILE* stream, const char* format, va_list arguments)
    __attribute__((__format__(__scanf__, 2, 0)));
int vprintf(const char* format, va_list arguments) __attribute__((__format__(__printf__, 1, 0)));
int vscanf(const char* format, va_list arguments) __attribute__((__format__(__scanf__, 1, 0)));
int vsnprintf(char* text, size_t size, const char* format, va_list arguments)
    __attribute__((__format__(__printf__, 3, 0)));
int vsprintf(char* text, const char* format, va_list arguments)
    __attribute__((__format__(__printf__, 2, 0)));
int vsscanf(const char* text, const char* format, va_list arguments)
    __attribute__((__format__(__scanf__, 2, 0)));
STANDIN_END

#endif
