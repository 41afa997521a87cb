/* Stand-in SDK: <sched.h>. */
#ifndef STANDIN_SCHED_H
#define STANDIN_SCHED_H
#include <_standin.h>

/* Declares the scheduling priority struct and sched_yield, which lets other threads run. */
STANDIN_BEGIN
struct sched_param {
    int sched_priority;
    char __opaque[4];
};
int sched_yield(void);
STANDIN_END

#endif
