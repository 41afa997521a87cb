/* Stand-in SDK: <time.h>, with macOS's struct tm. */
#ifndef STANDIN_TIME_H
#define STANDIN_TIME_H
#include <_standin.h>

/* Declares the C calendar and clock calls with the structures they exchange, so that code using
   them compiles; no function is defined here. */
STANDIN_BEGIN
struct tm {
    int tm_sec;
    int tm_min;
    int tm_hour;
    int tm_mday;
    int tm_mon;
    /* Counts from 1900, while tm_mon counts from 0, so March 2024 is 124 and 2. */
    int tm_year;
    int tm_wday;
    int tm_yday;
    int tm_isdst;
    long tm_gmtoff;
    char* tm_zone;
};
struct timespec {
    time_t tv_sec;
    long tv_nsec;
};
#define CLOCKS_PER_SEC 1000000

clock_t clock(void);
double difftime(time_t end, time_t start);
time_t mktime(struct tm* time);
time_t time(time_t* now);
char* asctime(const struct tm* time);
char* ctime(const time_t* time);
struct tm* gmtime(const time_t* time);
struct tm* localtime(const time_t* time);
size_t strftime(char* text, size_t size, const char* format, const struct tm* time);
int nanosleep(const struct timespec* duration, struct timespec* remaining);
STANDIN_END

#endif
