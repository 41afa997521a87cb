#!/usr/bin/env bash
# Installs what is missing and builds everything into build/ (or $BUILD_DIR).
#   scripts/build.sh [--quiet] [-j N] [CMAKE_CONFIGURE_ARGS...]
# --quiet: the build's own output goes to $BUILD_DIR/build.log and is shown
# only when the build fails. -j N: N build jobs (default
# $CMAKE_BUILD_PARALLEL_LEVEL, else one a processor). The other arguments go
# to CMake's configure step.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=common.sh
source "$root/scripts/common.sh"
build_dir="${BUILD_DIR:-$root/build}"
take_options "$@"
set -- "${REST_ARGS[@]}"

ensure_setup
configure_and_build() {
  local werror=OFF
  if [ "${CI:-}" = "true" ]; then
    werror=ON
  fi
  cmake -S "$root" -B "$build_dir" -DVELMORAN_WERROR="$werror" "$@" >/dev/null &&
    cmake --build "$build_dir" --parallel "$(build_jobs)"
}
if [ "$QUIET" = 1 ]; then
  quiet_build "everything" "$build_dir" configure_and_build "$@"
else
  configure_and_build "$@"
fi
