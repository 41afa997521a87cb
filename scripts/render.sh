#!/usr/bin/env bash
# The main job: installs what is missing, builds everything into build/ (or
# $BUILD_DIR), then lets the reference host render a crossfader move of the
# freshly built Velmoran plug-in between its two built-in test cards, and
# prints where the frames and the contact sheet are.
# Extra arguments go to `mixhost render`, e.g. --seed 7, --size 1280x720,
# --back, --reverse, --from a.jpg --to b.png, --video move.mp4; a leading
# -j N sets the build's job count.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=common.sh
source "$root/scripts/common.sh"
build_dir="${BUILD_DIR:-$root/build}"
take_options "$@"
set -- "${REST_ARGS[@]}"

# The build's own output is shown only when the build fails.
BUILD_DIR="$build_dir" "$root/scripts/build.sh" --quiet
"$build_dir/mixhost" render "$build_dir/Velmoran.bundle" --out "$build_dir/preview" "$@"
