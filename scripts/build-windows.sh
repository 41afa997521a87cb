#!/usr/bin/env bash
# Installs what is missing and cross-builds the plug-in for 64-bit Windows
# with MinGW-w64 into build-windows/ (or $WINDOWS_BUILD_DIR):
#   build-windows/Velmoran.dll           the plug-in, one file
#   build-windows/mixhost.exe            the host's validate and info commands
#   build-windows/test-hosts/*.exe       the test hosts that run it under Wine
#   scripts/build-windows.sh [--quiet] [-j N] [CMAKE_CONFIGURE_ARGS...]
# --quiet and -j N as for scripts/build.sh; the other arguments go to CMake's
# configure step.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=common.sh
source "$root/scripts/common.sh"
build_dir="${WINDOWS_BUILD_DIR:-$root/build-windows}"
take_options "$@"
set -- "${REST_ARGS[@]}"

ensure_setup --windows
configure_and_build() {
  local werror=OFF
  if [ "${CI:-}" = "true" ]; then
    werror=ON
  fi
  cmake -S "$root" -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DVELMORAN_WERROR="$werror" "$@" >/dev/null &&
    cmake --build "$build_dir" --parallel "$(build_jobs)" &&
    echo "Built $build_dir/Velmoran.dll and $build_dir/mixhost.exe"
}
if [ "$QUIET" = 1 ]; then
  quiet_build "the Windows DLL" "$build_dir" configure_and_build "$@"
else
  configure_and_build "$@"
fi
