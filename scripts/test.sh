#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds into build/ (and the
# Windows DLL into build-windows/), runs ctest (on Xvfb when there is no
# display). Where Wine is installed, the suite runs the Windows DLL's tests
# too (label "windows").
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build}"
windows_dir="${WINDOWS_BUILD_DIR:-$root/build-windows}"

# The build's own output is shown only when the build fails.
"$root/scripts/setup.sh"
windows=()
if command -v wine >/dev/null; then
  WINDOWS_BUILD_DIR="$windows_dir" "$root/scripts/build-windows.sh" --quiet
  windows=(-DVELMORAN_WINDOWS_BUILD_DIR="$windows_dir")
fi
BUILD_DIR="$build_dir" "$root/scripts/build.sh" --quiet "${windows[@]}" "$@"
cd "$build_dir"
# The window tests (mixhost play) need a display: without one, the suite runs
# on a virtual X server of its own, and they must not skip.
display=()
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  display=(xvfb-run -a -s "-screen 0 1920x1080x24")
fi
export VELMORAN_REQUIRE_DISPLAY=1
"${display[@]}" ctest --output-on-failure --parallel "$(nproc)" --timeout 600
