/* Stand-in SDK: <errno.h>, macOS's numbers. */
#ifndef STANDIN_ERRNO_H
#define STANDIN_ERRNO_H
#include <_standin.h>

/* Makes errno an assignable expression by dereferencing the address that __error returns. That
   address differs per thread, so one thread's failure does not overwrite another's. Library calls
   leave the value alone on success. */
STANDIN_BEGIN
extern int* __error(void);
STANDIN_END
#define errno (*__error())

#define EPERM 1
#define ENOENT 2
#define EINTR 4
#define EIO 5
#define EBADF 9
#define ENOMEM 12
#define EACCES 13
#define EFAULT 14
#define EBUSY 16
#define EEXIST 17
#define EINVAL 22
#define ENOSPC 28
#define EDOM 33
#define ERANGE 34
#define EAGAIN 35
#define ETIMEDOUT 60
#define EOVERFLOW 84
#define EILSEQ 92

#endif
