#!/usr/bin/env bash
# What can be checked of the macOS build on a machine without Apple's SDK:
#  - the host interface header's layout checks hold for both Mac
#    architectures (clang's compile-time checks, no SDK needed);
#  - the Apple branch of the build configures, with a Darwin toolchain and an
#    empty sysroot, into build-macos-check/ (or $MACOS_CHECK_DIR);
#  - what that configure wrote: a complete Info.plist in the bundle, a
#    universal arm64 + x86_64 build with a deployment target, the OpenGL and
#    CoreFoundation frameworks, the factory as the one export, and the noise
#    picture copied into the bundle's Resources.
# Needs clang and llvm (llvm-lipo); scripts/setup.sh installs them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${MACOS_CHECK_DIR:-$root/build-macos-check}"
fail() { echo "macOS check: $*" >&2; exit 1; }

for target in arm64-apple-macos11 x86_64-apple-macos10.13; do
  clang++ --target="$target" -std=c++17 -ffreestanding -nostdinc++ -Wall -Wextra -Werror -fsyntax-only \
    -I"$root/SDKs/MIX" -x c++ - <<<'#include "mixPlugin8.h"' || fail "mixPlugin8.h for $target"
done

# clang calls lipo to join the two architectures' objects; LLVM's does it.
lipo_dir="$dir/tools"
mkdir -p "$dir/sysroot" "$lipo_dir"
lipo="$(command -v llvm-lipo || ls /usr/lib/llvm-*/bin/llvm-lipo 2>/dev/null | tail -1 || true)"
[ -n "$lipo" ] || fail "llvm-lipo not found"
ln -sf "$lipo" "$lipo_dir/lipo"
rm -rf "$dir/build"
PATH="$lipo_dir:$PATH" cmake -S "$root" -B "$dir/build" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/darwin-configure-check.cmake" \
  -DVELMORAN_DARWIN_SYSROOT="$dir/sysroot" >"$dir/configure.log" 2>&1 ||
  { cat "$dir/configure.log" >&2; fail "the Apple branch does not configure"; }

build="$dir/build"
python3 - "$build/Velmoran.bundle/Contents/Info.plist" <<'PY' || fail "Info.plist"
import plistlib, sys
with open(sys.argv[1], "rb") as f:
    plist = plistlib.load(f)
want = {"CFBundleExecutable": "Velmoran", "CFBundleIdentifier": "com.kemt.velmoran",
        "CFBundlePackageType": "BNDL", "CFBundleShortVersionString": "1.0.0",
        "CFBundleVersion": "1.0.0", "CFBundleInfoDictionaryVersion": "6.0",
        "LSMinimumSystemVersion": "10.13"}
wrong = {k: plist.get(k) for k, v in want.items() if plist.get(k) != v}
if wrong:
    sys.exit(f"Info.plist: {wrong}, expected {want}")
PY
module="$build/Velmoran/CMakeFiles/Velmoran.dir"
for flag in '-arch arm64' '-arch x86_64' '-mmacosx-version-min=10.13'; do
  grep -q -- "$flag" "$module/flags.make" || fail "compile flags lack $flag"
done
for flag in '-framework OpenGL' '-framework CoreFoundation' '-exported_symbol,_DllGetClassObject'; do
  grep -q -- "$flag" "$module/link.txt" || fail "link flags lack $flag"
done
grep -q 'Velmoran.bundle/Contents/Resources/noise_512_24.png:' "$module/build.make" ||
  fail "the noise picture is not copied into the bundle"
grep -q 'platform/CoreFoundation' "$build/CMakeCache.txt" "$module/flags.make" &&
  fail "the CoreFoundation layer is used instead of the system's"
echo "macOS check: the header, the configure step, Info.plist, architectures, frameworks and resources are as expected"
