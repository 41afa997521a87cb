#!/usr/bin/env bash
# The whole test suite built with AddressSanitizer and UndefinedBehaviorSanitizer
# (leak checking on), on the real Mesa context: builds into build-sanitize/ (or
# $BUILD_DIR) and runs ctest there.
#   scripts/test-sanitized.sh [-j N] [CMAKE_CONFIGURE_ARGS...]
# -j N as for scripts/test.sh; the other arguments go to CMake's configure step.
#
# A report from our code fails its test. Only leaks from inside Mesa, EGL, LLVM
# and GLVND are suppressed (tests/sanitizers/lsan.supp).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=common.sh
source "$root/scripts/common.sh"
build_dir="${BUILD_DIR:-$root/build-sanitize}"
take_options "$@"
set -- "${REST_ARGS[@]}"

BUILD_DIR="$build_dir" "$root/scripts/build.sh" --quiet \
  -DVELMORAN_SANITIZE=ON -DVELMORAN_BUILD_BENCHMARKS=OFF "$@"

# Keeps the system's GL stack loaded until exit (see the file's comment).
keep="$build_dir/libkeep_system_libraries.so"
"${CC:-cc}" -shared -fPIC -O1 -Wall -Wextra -Werror -o "$keep" \
  "$root/tests/sanitizers/keep_system_libraries.c"

export LD_PRELOAD="$keep${LD_PRELOAD:+:$LD_PRELOAD}"
# intercept_tls_get_addr=0: the runtime's own record of each thread's dynamic
# thread-local blocks can hold a bogus block once modules with thread-local
# storage have been loaded and unloaded while other threads ran (the plug-in,
# Mesa), and the leak scan at exit then crashes reading it ("Tracer caught
# signal 11"), the more often the busier the machine. Without the record the
# scan leaves dynamic thread-local blocks out.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:strict_string_checks=1:intercept_tls_get_addr=0"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

cd "$build_dir"
# The window tests run too: on a virtual X server of its own when there is no
# display, as in scripts/test.sh.
export VELMORAN_REQUIRE_DISPLAY=1
with_display ctest --output-on-failure --parallel "$(build_jobs)" --timeout 900
