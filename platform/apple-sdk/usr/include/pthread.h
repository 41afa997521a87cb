/* Stand-in SDK: the part of <pthread.h> that the C++ library's headers
 * name, with macOS's opaque types (sizes for LP64) and initialisers. */
#ifndef STANDIN_PTHREAD_H
#define STANDIN_PTHREAD_H
#include <_standin.h>
#include <sched.h>
#include <time.h>

/* Declares threads, mutexes, condition variables, once-only calls and thread-specific data. Most
   calls return 0 or an error number directly and do not report through errno. Waiting ties the
   parts together: a thread locks a mutex, tests its condition and waits on a condition variable,
   which releases the mutex while it sleeps and holds it again on return. The objects are stored in
   the caller's memory, so their declared sizes must match what the system library writes. */
STANDIN_BEGIN
typedef struct _opaque_pthread_t {
    long __sig;
    char __opaque[8176];
} * pthread_t;
typedef struct {
    long __sig;
    char __opaque[56];
} pthread_attr_t;
/* 8 + 56 = 64 bytes on LP64. Changing the opaque size would shift every member placed after an
   embedded mutex. Use a mutex only at its original address, since a copy is not a usable mutex. */
typedef struct {
    long __sig;
    char __opaque[56];
} pthread_mutex_t;
typedef struct {
    long __sig;
    char __opaque[8];
} pthread_mutexattr_t;
typedef struct {
    long __sig;
    char __opaque[40];
} pthread_cond_t;
typedef struct {
    long __sig;
    char __opaque[8];
} pthread_condattr_t;
typedef struct {
    long __sig;
    char __opaque[8];
} pthread_once_t;
typedef struct {
    long __sig;
    char __opaque[192];
} pthread_rwlock_t;
typedef unsigned long pthread_key_t;

#define PTHREAD_MUTEX_NORMAL 0
#define PTHREAD_MUTEX_ERRORCHECK 1
#define PTHREAD_MUTEX_RECURSIVE 2
/* With the normal type, a thread that locks a mutex it already holds deadlocks. The recursive type
   counts locks and needs as many unlocks. */
#define PTHREAD_MUTEX_DEFAULT PTHREAD_MUTEX_NORMAL
/* Sets __sig to a nonzero constant and zero-fills the rest, so a static mutex needs no
   pthread_mutex_init call. The recursive form differs only in that constant, and a zero-filled
   object equals neither. */
#define PTHREAD_MUTEX_INITIALIZER                                                                  \
    {                                                                                              \
        0x32AAABA7, {                                                                              \
            0                                                                                      \
        }                                                                                          \
    }
#define PTHREAD_RECURSIVE_MUTEX_INITIALIZER                                                        \
    {                                                                                              \
        0x32AAABA1, {                                                                              \
            0                                                                                      \
        }                                                                                          \
    }
#define PTHREAD_COND_INITIALIZER                                                                   \
    {                                                                                              \
        0x3CB0B1BB, {                                                                              \
            0                                                                                      \
        }                                                                                          \
    }
#define PTHREAD_ONCE_INIT                                                                          \
    {                                                                                              \
        0x30B1BCBA, {                                                                              \
            0                                                                                      \
        }                                                                                          \
    }

/* A null attr gives default attributes. The argument pointer is passed on as it is, so what it
   points to must live until the new thread has finished with it. */
int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                   void* argument);
int pthread_detach(pthread_t thread);
/* Join or detach each joinable thread once; until then its resources are kept. A null result
   pointer discards the thread's return value. */
int pthread_join(pthread_t thread, void** result);
int pthread_equal(pthread_t a, pthread_t b);
pthread_t pthread_self(void);
/* Concurrent callers wait until the routine has finished, so all of them see its effects on
   return. */
int pthread_once(pthread_once_t* once, void (*routine)(void));
/* At thread exit the destructor runs for each non-null value held under the key.
   pthread_key_delete runs no destructors, so the caller must free remaining values. */
int pthread_key_create(pthread_key_t* key, void (*destructor)(void*));
int pthread_key_delete(pthread_key_t key);
void* pthread_getspecific(pthread_key_t key);
int pthread_setspecific(pthread_key_t key, const void* value);
int pthread_mutex_init(pthread_mutex_t* mutex, const pthread_mutexattr_t* attr);
int pthread_mutex_destroy(pthread_mutex_t* mutex);
int pthread_mutex_lock(pthread_mutex_t* mutex);
/* Returns EBUSY, 16, at once when the mutex is already locked; only a 0 result must be paired with
   an unlock. */
int pthread_mutex_trylock(pthread_mutex_t* mutex);
int pthread_mutex_unlock(pthread_mutex_t* mutex);
int pthread_mutexattr_init(pthread_mutexattr_t* attr);
int pthread_mutexattr_destroy(pthread_mutexattr_t* attr);
/* The type takes effect through a later pthread_mutex_init with this attribute object; mutexes
   that already exist do not change. */
int pthread_mutexattr_settype(pthread_mutexattr_t* attr, int type);
int pthread_cond_init(pthread_cond_t* cond, const pthread_condattr_t* attr);
int pthread_cond_destroy(pthread_cond_t* cond);
/* The caller must hold the mutex. Wakeups can be spurious, so test the condition again in a loop. */
int pthread_cond_wait(pthread_cond_t* cond, pthread_mutex_t* mutex);
/* The deadline is an absolute time, not a duration, so a loop can reuse it after a spurious
   wakeup. On ETIMEDOUT the mutex is held again all the same. */
int pthread_cond_timedwait(pthread_cond_t* cond, pthread_mutex_t* mutex,
                           const struct timespec* deadline);
int pthread_cond_signal(pthread_cond_t* cond);
int pthread_cond_broadcast(pthread_cond_t* cond);
STANDIN_END

#endif
