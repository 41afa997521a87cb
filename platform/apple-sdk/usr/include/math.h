/* Stand-in SDK: <math.h>: the C99 functions in their double, float and long
 * double forms, and the classification macros over the compiler's built-ins
 * with macOS's FP_ values. */
#ifndef STANDIN_MATH_H
#define STANDIN_MATH_H
#include <_standin.h>

/* Declares the C math library and maps its classification and comparison macros to compiler
   built-ins. Functions come in threes: no suffix for double, f for float and l for long double,
   and in C the suffix must match the argument to avoid a conversion. On arm64 macOS long double
   has the format of double; on x86_64 it is the wider 80-bit format. */
typedef float float_t;
typedef double double_t;

#define HUGE_VAL __builtin_huge_val()
#define HUGE_VALF __builtin_huge_valf()
#define HUGE_VALL __builtin_huge_vall()
#define INFINITY __builtin_inff()
#define NAN __builtin_nanf("0x7fc00000")
#define FP_NAN 1
#define FP_INFINITE 2
#define FP_ZERO 3
#define FP_NORMAL 4
#define FP_SUBNORMAL 5
/* Written as a subtraction because 2147483648 does not fit in int, so negating it would give a
   wider type. Zero and NaN share this result, so ilogb alone cannot tell them apart. */
#define FP_ILOGB0 (-2147483647 - 1)
#define FP_ILOGBNAN (-2147483647 - 1)
#define MATH_ERRNO 1
#define MATH_ERREXCEPT 2
/* Math errors are reported through the floating-point exception flags only. Testing errno after a
   call such as log(-1.0) detects nothing. */
#define math_errhandling MATH_ERREXCEPT

/* The built-in takes its five results in a fixed order: NaN, infinite, normal, subnormal, zero.
   That is not the numeric order of the FP_ values, where FP_ZERO is 3, so sorting the arguments
   would mislabel results. */
#define fpclassify(x) __builtin_fpclassify(FP_NAN, FP_INFINITE, FP_NORMAL, FP_SUBNORMAL, FP_ZERO, x)
#define isfinite(x) __builtin_isfinite(x)
#define isinf(x) __builtin_isinf(x)
#define isnan(x) __builtin_isnan(x)
#define isnormal(x) __builtin_isnormal(x)
#define signbit(x) __builtin_signbit(x)
/* Unlike the plain operators, these comparisons do not raise the invalid flag for a quiet NaN
   operand; they are just false. isunordered is true when either operand is NaN. */
#define isgreater(x, y) __builtin_isgreater(x, y)
#define isgreaterequal(x, y) __builtin_isgreaterequal(x, y)
#define isless(x, y) __builtin_isless(x, y)
#define islessequal(x, y) __builtin_islessequal(x, y)
#define islessgreater(x, y) __builtin_islessgreater(x, y)
#define isunordered(x, y) __builtin_isunordered(x, y)

STANDIN_BEGIN
double acos(double x);
float acosf(float x);
long double acosl(long double x);
double asin(double x);
float asinf(float x);
long double asinl(long double x);
double atan(double x);
float atanf(float x);
long double atanl(long double x);
double cos(double x);
float cosf(float x);
long double cosl(long double x);
double sin(double x);
float sinf(float x);
long double sinl(long double x);
double tan(double x);
float tanf(float x);
long double tanl(long double x);
double acosh(double x);
float acoshf(float x);
long double acoshl(long double x);
double asinh(double x);
float asinhf(float x);
long double asinhl(long double x);
double atanh(double x);
float atanhf(float x);
long double atanhl(long double x);
double cosh(double x);
float coshf(float x);
long double coshl(long double x);
double sinh(double x);
float sinhf(float x);
long double sinhl(long double x);
double tanh(double x);
float tanhf(float x);
long double tanhl(long double x);
double exp(double x);
float expf(float x);
long double expl(long double x);
double exp2(double x);
float exp2f(float x);
long double exp2l(long double x);
/* Keeps the digits that exp(x) - 1 loses near zero. For x = 1e-20, exp gives exactly 1 and the
   subtraction 0, while expm1 gives about 1e-20. log1p does the same for log(1 + x). */
double expm1(double x);
float expm1f(float x);
long double expm1l(long double x);
double log(double x);
float logf(float x);
long double logl(long double x);
double log10(double x);
float log10f(float x);
long double log10l(long double x);
double log1p(double x);
float log1pf(float x);
long double log1pl(long double x);
double log2(double x);
float log2f(float x);
long double log2l(long double x);
double logb(double x);
float logbf(float x);
long double logbl(long double x);
/* Accepts negative input: cbrt(-8) is -2, while pow(-8, 1.0 / 3) is NaN. */
double cbrt(double x);
float cbrtf(float x);
long double cbrtl(long double x);
double fabs(double x);
float fabsf(float x);
long double fabsl(long double x);
double sqrt(double x);
float sqrtf(float x);
long double sqrtl(long double x);
double erf(double x);
float erff(float x);
long double erfl(long double x);
/* Computes 1 - erf(x) directly, which keeps precision for large x, where erf(x) rounds to 1. */
double erfc(double x);
float erfcf(float x);
long double erfcl(long double x);
double lgamma(double x);
float lgammaf(float x);
long double lgammal(long double x);
/* The gamma function itself, so tgamma(5) is 4! = 24. lgamma returns the logarithm of its absolute
   value and so stays finite far longer. */
double tgamma(double x);
float tgammaf(float x);
long double tgammal(long double x);
double ceil(double x);
float ceilf(float x);
long double ceill(long double x);
double floor(double x);
float floorf(float x);
long double floorl(long double x);
/* Rounds in the current mode, by default ties to even, so 2.5 gives 2. rint gives the same value
   but may raise the inexact flag, while round takes ties away from zero and gives 3. */
double nearbyint(double x);
float nearbyintf(float x);
long double nearbyintl(long double x);
double rint(double x);
float rintf(float x);
long double rintl(long double x);
double round(double x);
float roundf(float x);
long double roundl(long double x);
double trunc(double x);
float truncf(float x);
long double truncl(long double x);
/* y comes first. The signs of both arguments select the quadrant: atan2(1, -1) is 3π/4, whereas
   atan(1 / -1.0) is -π/4. */
double atan2(double y, double x);
float atan2f(float y, float x);
long double atan2l(long double y, long double x);
double copysign(double x, double y);
float copysignf(float x, float y);
long double copysignl(long double x, long double y);
double fdim(double x, double y);
float fdimf(float x, float y);
long double fdiml(long double x, long double y);
/* Computes x * y + z with a single rounding, so the result can differ in the last bit from the two
   separate operations. */
double fma(double x, double y, double z);
float fmaf(float x, float y, float z);
long double fmal(long double x, long double y, long double z);
/* If just one argument is NaN the other is returned, so fmax and fmin can hide a NaN. */
double fmax(double x, double y);
float fmaxf(float x, float y);
long double fmaxl(long double x, long double y);
double fmin(double x, double y);
float fminf(float x, float y);
long double fminl(long double x, long double y);
/* The result has the sign of x: fmod(5, 3) is 2 and fmod(-5, 3) is -2. remainder uses the nearest
   integer quotient instead, so remainder(5, 3) is 5 - 2 * 3 = -1. */
double fmod(double x, double y);
float fmodf(float x, float y);
long double fmodl(long double x, long double y);
/* Splits x into a fraction in [0.5, 1) by magnitude and a power of two: 8 becomes 0.5 with
   exponent 4. ldexp(0.5, 4) reverses it. ilogb counts from [1, 2), so ilogb(8) is 3. */
double frexp(double x, int* exponent);
float frexpf(float x, int* exponent);
long double frexpl(long double x, int* exponent);
/* Avoids the overflow or underflow of squaring: hypot(3e200, 4e200) is 5e200, though 9e400 exceeds
   double. */
double hypot(double x, double y);
float hypotf(float x, float y);
long double hypotl(long double x, long double y);
int ilogb(double x);
int ilogbf(float x);
int ilogbl(long double x);
double ldexp(double x, int exponent);
float ldexpf(float x, int exponent);
long double ldexpl(long double x, int exponent);
/* Rounds in the current mode, while llround takes ties away from zero. For both, a result outside
   the integer type's range is unspecified. */
long long llrint(double x);
long long llrintf(float x);
long long llrintl(long double x);
long long llround(double x);
long long llroundf(float x);
long long llroundl(long double x);
long lrint(double x);
long lrintf(float x);
long lrintl(long double x);
long lround(double x);
long lroundf(float x);
long lroundl(long double x);
/* Both parts keep the sign of x: -3.25 gives -0.25 and stores -3. */
double modf(double x, double* integral);
float modff(float x, float* integral);
long double modfl(long double x, long double* integral);
double nan(const char* tag);
float nanf(const char* tag);
long double nanl(const char* tag);
double nextafter(double x, double y);
float nextafterf(float x, float y);
long double nextafterl(long double x, long double y);
double nexttoward(double x, long double y);
float nexttowardf(float x, long double y);
long double nexttowardl(long double x, long double y);
double pow(double x, double y);
float powf(float x, float y);
long double powl(long double x, long double y);
double remainder(double x, double y);
float remainderf(float x, float y);
long double remainderl(long double x, long double y);
/* Returns what remainder does and also stores the quotient's sign and at least its low three bits,
   which is enough to find the octant in an angle reduction. */
double remquo(double x, double y, int* quotient);
float remquof(float x, float y, int* quotient);
long double remquol(long double x, long double y, int* quotient);
double scalbln(double x, long exponent);
float scalblnf(float x, long exponent);
long double scalblnl(long double x, long exponent);
double scalbn(double x, int exponent);
float scalbnf(float x, int exponent);
long double scalbnl(long double x, int exponent);
STANDIN_END

#endif
