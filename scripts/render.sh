#!/usr/bin/env bash
# The main job: installs what is missing, builds everything into build/ (or
# $BUILD_DIR), then lets the reference host render a crossfader move of the
# freshly built Velmoran plug-in between its two built-in test cards, and
# prints where the frames and the contact sheet are.
# Extra arguments go to `mixhost render`, e.g. --seed 7, --size 1280x720,
# --back, --reverse, --from a.jpg --to b.png, --video move.mp4.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build}"

# The build's own output goes to a log, shown only when the build fails.
mkdir -p "$build_dir"
log="$build_dir/build.log"
echo "Building into $build_dir (log: $log)" >&2
if ! BUILD_DIR="$build_dir" "$root/scripts/build.sh" >"$log" 2>&1; then
  cat "$log" >&2
  echo "The build failed; its output is above and in $log" >&2
  exit 1
fi
"$build_dir/mixhost" render "$build_dir/Velmoran.bundle" --out "$build_dir/preview" "$@"
