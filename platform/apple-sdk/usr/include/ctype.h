/* Stand-in SDK: <ctype.h>. macOS's header inlines these over its rune
 * tables; libSystem exports each of them as a function too. */
#ifndef STANDIN_CTYPE_H
#define STANDIN_CTYPE_H
#include <_standin.h>

STANDIN_BEGIN
int isalnum(int c);
int isalpha(int c);
int isblank(int c);
int iscntrl(int c);
int isdigit(int c);
int isgraph(int c);
int islower(int c);
int isprint(int c);
int ispunct(int c);
int isspace(int c);
int isupper(int c);
int isxdigit(int c);
int tolower(int c);
int toupper(int c);
STANDIN_END

#endif
