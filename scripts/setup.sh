#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, if missing.
# Non-interactive; uses sudo only when not already root.
#   setup.sh            everything: the Linux build, its tests, and the
#                       Windows build with its tests under Wine
#   setup.sh --windows  only what the Windows build needs (build-windows.sh)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=common.sh
source "$root/scripts/common.sh"

# The Windows DLL (MinGW-w64), its MSVC-ABI test host (clang, lld-link) and
# the native tool that makes the noise picture.
windows_packages=(
  cmake make g++ libstb-dev
  g++-mingw-w64-x86-64 clang lld
)

packages=(
  cmake g++ make pkg-config clang-format
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libstb-dev
  libegl-dev libegl-mesa0 libgl1-mesa-dri libopengl-dev libglvnd-dev
  libcli11-dev nlohmann-json3-dev libxml2-dev
  libavformat-dev libavcodec-dev libavfilter-dev libavutil-dev libswscale-dev libswresample-dev libspng-dev
  ffmpeg
  libglfw3-dev libimgui-dev libsdl2-dev libwebp-dev
  xvfb xauth xdotool
  python3
  # localedef and the locale sources, for the test locale that writes "0,5".
  locales
  "${windows_packages[@]}"
  # The Windows tests: Wine runs the DLL's test hosts. The macOS bundle check:
  # LLVM's lipo, nm and objdump (clang and lld are above), and LLVM's C++
  # library headers.
  wine wine64 llvm libc++-dev
)
# The workflow linter runs on Node.js; any Node.js with npm will do, so
# Debian's is installed only where there is none.
if ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi
if [ "${1:-}" = "--windows" ]; then
  packages=("${windows_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  install_packages "${missing[@]}"
fi
