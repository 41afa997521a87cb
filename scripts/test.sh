#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds into build/ (and the
# Windows DLL into build-windows/), runs ctest (on Xvfb when there is no
# display). Where Wine is installed, the suite runs the Windows DLL's tests
# too (label "windows").
#   scripts/test.sh [-j N] [CMAKE_CONFIGURE_ARGS...]
# -j N: N build jobs and N tests at once (default $CMAKE_BUILD_PARALLEL_LEVEL,
# else one a processor).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=common.sh
source "$root/scripts/common.sh"
build_dir="${BUILD_DIR:-$root/build}"
windows_dir="${WINDOWS_BUILD_DIR:-$root/build-windows}"
take_options "$@"
set -- "${REST_ARGS[@]}"

ensure_setup
windows=()
if command -v wine >/dev/null; then
  WINDOWS_BUILD_DIR="$windows_dir" "$root/scripts/build-windows.sh" --quiet
  windows=(-DVELMORAN_WINDOWS_BUILD_DIR="$windows_dir")
fi
BUILD_DIR="$build_dir" "$root/scripts/build.sh" --quiet "${windows[@]}" "$@"
cd "$build_dir"
# The window tests (mixhost play) need a display: without one, the suite runs
# on a virtual X server of its own, and they must not skip.
export VELMORAN_REQUIRE_DISPLAY=1
with_display ctest --output-on-failure --parallel "$(build_jobs)" --timeout 600
