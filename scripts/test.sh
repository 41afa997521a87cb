#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds into build/, runs ctest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build}"

# The build's own output goes to a log, shown only when the build fails.
mkdir -p "$build_dir"
log="$build_dir/build.log"
echo "Building into $build_dir (log: $log)" >&2
if ! BUILD_DIR="$build_dir" "$root/scripts/build.sh" "$@" >"$log" 2>&1; then
  cat "$log" >&2
  echo "The build failed; its output is above and in $log" >&2
  exit 1
fi
cd "$build_dir"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
