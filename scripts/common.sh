# Shared by the scripts in this folder (sourced, not run):
#   install_packages PKG...   installs Debian packages with apt-get (sudo when
#                             not root), quietly
#   ensure_setup [--windows]  installs what building and testing need, once
#                             per command however many scripts it runs
#   build_jobs                how many jobs a build and ctest use:
#                             -j N given to the command, else
#                             CMAKE_BUILD_PARALLEL_LEVEL, else the processors
#                             this process may use
#   take_options ARGS...      reads the leading "--quiet" (QUIET=1) and
#                             "-j N" / "-jN" (exported as
#                             CMAKE_BUILD_PARALLEL_LEVEL, so that the scripts
#                             this one calls use it too), in either order; the
#                             other arguments are left in REST_ARGS
#   quiet_build LABEL DIR CMD...  runs CMD with its output in DIR/build.log,
#                             shown only when it fails
#   on_virtual_display CMD... runs CMD on a virtual X server of its own
#   with_display CMD...       the same when there is no display, else CMD as
#                             it is
# Each script sets `root` (the repository) before sourcing this file.

install_packages() {
  local sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
  fi
  echo "Installing: $*" >&2
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}

ensure_setup() {
  local kind="${1:-all}"
  # "all" covers "--windows" too.
  case " ${VELMORAN_SETUP_DONE:-} " in
  *" all "* | *" $kind "*) return 0 ;;
  esac
  "$root/scripts/setup.sh" "$@"
  export VELMORAN_SETUP_DONE="${VELMORAN_SETUP_DONE:-} $kind"
}

build_jobs() {
  echo "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
}

take_options() {
  QUIET=0
  REST_ARGS=()
  while [ $# -gt 0 ]; do
    case "$1" in
    --quiet) QUIET=1 ;;
    -j)
      if [ $# -lt 2 ]; then
        echo "-j needs a job count" >&2
        exit 2
      fi
      export CMAKE_BUILD_PARALLEL_LEVEL="$2"
      shift
      ;;
    -j[0-9]*) export CMAKE_BUILD_PARALLEL_LEVEL="${1#-j}" ;;
    *) break ;;
    esac
    shift
  done
  REST_ARGS=("$@")
  if [ -n "${CMAKE_BUILD_PARALLEL_LEVEL:-}" ] &&
    ! [[ "$CMAKE_BUILD_PARALLEL_LEVEL" =~ ^[1-9][0-9]*$ ]]; then
    echo "The job count must be a whole number above 0, not '$CMAKE_BUILD_PARALLEL_LEVEL'" >&2
    exit 2
  fi
}

quiet_build() {
  local label="$1" dir="$2"
  shift 2
  mkdir -p "$dir"
  local log="$dir/build.log"
  echo "Building $label into $dir (log: $log)" >&2
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "The build of $label failed; its output is above and in $log" >&2
    exit 1
  fi
}

on_virtual_display() {
  xvfb-run -a -s "-screen 0 1920x1080x24" "$@"
}

with_display() {
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    on_virtual_display "$@"
  else
    "$@"
  fi
}
