#!/usr/bin/env bash
# Installs what is missing and builds everything into build/ (or $BUILD_DIR).
# Extra arguments are passed to CMake's configure step.
# --quiet (first): the build's own output goes to $BUILD_DIR/build.log and is
# shown only when the build fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build}"

if [ "${1:-}" = "--quiet" ]; then
  shift
  # What is installed is said; only the build itself goes to the log.
  "$root/scripts/setup.sh"
  mkdir -p "$build_dir"
  log="$build_dir/build.log"
  echo "Building into $build_dir (log: $log)" >&2
  if ! BUILD_DIR="$build_dir" "$root/scripts/build.sh" "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "The build failed; its output is above and in $log" >&2
    exit 1
  fi
  exit 0
fi

"$root/scripts/setup.sh"
werror=OFF
if [ "${CI:-}" = "true" ]; then
  werror=ON
fi
cmake -S "$root" -B "$build_dir" -DVELMORAN_WERROR="$werror" "$@" >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)"
