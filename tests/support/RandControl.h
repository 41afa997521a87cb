// Control over the process-wide generator of rand() and srand(): both are
// replaced in the test executable (and, with exported symbols, for the loaded
// plug-in module too). By default they pass through to the C library; a test
// can count the values taken and make rand() return a value of its choice.
#pragma once

namespace randcontrol {

// Number of rand() calls since the last reset().
long calls();
// Number of srand() calls since the last reset(), and the last seed passed.
long seedings();
unsigned int lastSeed();
// Clears the counters and goes back to passing through.
void reset();
// From now on rand() returns `value` (still counted) until passThrough().
void force(int value);
void passThrough();

} // namespace randcontrol
