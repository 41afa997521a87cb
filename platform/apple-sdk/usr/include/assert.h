/* Stand-in SDK: <assert.h> as macOS's, which reports through __assert_rtn. */
#include <_standin.h>

#undef assert
#ifdef NDEBUG
#define assert(e) ((void)0)
#else
STANDIN_BEGIN
void __assert_rtn(const char* function, const char* file, int line, const char* expression)
    __attribute__((__noreturn__));
STANDIN_END
#define assert(e) ((void)((e) ? ((void)0) : __assert_rtn(__func__, __FILE__, __LINE__, #e)))
#endif
