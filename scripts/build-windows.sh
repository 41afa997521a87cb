#!/usr/bin/env bash
# Installs what is missing and cross-builds the plug-in for 64-bit Windows
# with MinGW-w64 into build-windows/ (or $WINDOWS_BUILD_DIR):
#   build-windows/Velmoran.dll           the plug-in, one file
#   build-windows/test-hosts/*.exe       the test hosts that run it under Wine
# Extra arguments are passed to CMake's configure step.
# --quiet (first): the build's own output goes to build-windows/build.log and
# is shown only when the build fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${WINDOWS_BUILD_DIR:-$root/build-windows}"

if [ "${1:-}" = "--quiet" ]; then
  shift
  "$root/scripts/setup.sh" --windows
  mkdir -p "$build_dir"
  log="$build_dir/build.log"
  echo "Building the Windows DLL into $build_dir (log: $log)" >&2
  if ! WINDOWS_BUILD_DIR="$build_dir" "$root/scripts/build-windows.sh" "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "The Windows build failed; its output is above and in $log" >&2
    exit 1
  fi
  exit 0
fi

"$root/scripts/setup.sh" --windows
werror=OFF
if [ "${CI:-}" = "true" ]; then
  werror=ON
fi
cmake -S "$root" -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DVELMORAN_WERROR="$werror" "$@" >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)"
echo "Built $build_dir/Velmoran.dll"
