#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds into build/, runs ctest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build}"

"$root/scripts/build.sh" "$@"
cd "$build_dir"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
