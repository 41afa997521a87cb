#!/usr/bin/env bash
# Builds the universal macOS bundle on this machine, without Apple's SDK, and
# checks what a Mac host would load:
#  - the host interface header's layout checks and the interface's result
#    codes hold for both Mac architectures, where CoreFoundation's COM codes
#    are in force (tests/apple/), and the reference host's OpenGL context for
#    macOS (CGL) compiles for both;
#  - the project's Apple branch builds the bundle with clang and LLVM's Mach-O
#    linker against the stand-in SDK (platform/apple-sdk) with warnings as
#    errors, into build-macos-check/ (or $MACOS_CHECK_DIR);
#  - the bundle: a Mach-O bundle for arm64 and x86_64 with their minimum
#    macOS versions, the factory its only export, every imported symbol
#    bound to one of the four libraries it may use, and the C++ library
#    symbols of the stand-in's stub all exported by LLVM's libc++;
#  - its Info.plist (read with plistlib) and its noise picture.
# Needs clang, lld, llvm, libc++ and python3, which scripts/setup.sh installs.
#
#   check-macos-bundle.sh --bundle PATH   only the checks of the bundle, on
#                                         one built elsewhere (a Mac's, with
#                                         Xcode's lipo, nm and objdump)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=common.sh
source "$root/scripts/common.sh"
dir="${MACOS_CHECK_DIR:-$root/build-macos-check}"
sdk="$root/platform/apple-sdk"
fail() { echo "macOS check: $*" >&2; exit 1; }

tool() { # the first of the given LLVM tools found, versioned or not
  for name in "$@"; do
    command -v "$name" && return
    ls /usr/lib/llvm-*/bin/"$name" 2>/dev/null | tail -1 | grep . && return
  done
  fail "none of $* found"
}
lipo="$(tool llvm-lipo llvm-lipo-14 lipo)"
nm="$(tool llvm-nm llvm-nm-14 nm)"
objdump="$(tool llvm-objdump llvm-objdump-14 objdump)"
version="$(sed -n 's/^project(Velmoran VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"

if [ "${1:-}" = "--bundle" ]; then
  [ -d "${2:-}" ] || fail "no bundle at ${2:-(none given)}"
  bundle="$(cd "$2" && pwd)"
  stub=""
else
  ensure_setup
  # clang joins the two architectures' objects with lipo: LLVM's does it.
  mkdir -p "$dir/tools"
  ln -sf "$lipo" "$dir/tools/lipo"
  build="$dir/build"
  rm -rf "$build"
  export PATH="$dir/tools:$PATH"
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/darwin-standin-sdk.cmake" \
    -DVELMORAN_WERROR=ON >"$dir/build.log" 2>&1 &&
    cmake --build "$build" --parallel "$(build_jobs)" >>"$dir/build.log" 2>&1 ||
    { cat "$dir/build.log" >&2; fail "the bundle does not build"; }

  # The header and the codes, and the host's context, for each
  # architecture's minimum version.
  for target in arm64-apple-macos11 x86_64-apple-macos10.13; do
    clang++ --target="$target" -isysroot "$sdk" -stdlib=libc++ -std=c++17 -fsyntax-only \
      -Wall -Wextra -Wpedantic -Wshadow -Werror \
      -I"$root/SDKs/MIX" -I"$root/SDKs/KEMT" -I"$root/Velmoran" -I"$build/stb-include" \
      -DVELMORAN_NOISE_RESOURCE='"noise_512_24.png"' \
      "$root/tests/apple/result_codes_check.cpp" || fail "the interface's codes for $target"
    # The host's offscreen OpenGL context there (CGL), compiled.
    for source in GlContext.cpp GlContextCgl.cpp; do
      clang++ --target="$target" -isysroot "$sdk" -stdlib=libc++ -std=c++17 -c \
        -Wall -Wextra -Wpedantic -Wshadow -Werror -ffp-contract=off \
        -I"$root/host" -I"$root/SDKs/KEMT" -I"$root/SDKs/MIX" \
        "$root/host/core/$source" -o "$dir/$target-$source.o" || fail "$source for $target"
    done
  done

  bundle="$build/Velmoran.bundle"
  stub="$sdk/usr/lib/libc++.tbd"
fi

python3 - "$bundle" "$version" "$stub" "$lipo" "$nm" "$objdump" <<'PY' || fail "the bundle"
import glob, os, plistlib, re, subprocess, sys

bundle, version, libcxx_stub, lipo, nm, objdump = sys.argv[1:]
problems = []

def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout

with open(os.path.join(bundle, "Contents", "Info.plist"), "rb") as f:
    plist = plistlib.load(f)
want = {"CFBundleExecutable": "Velmoran", "CFBundleIdentifier": "com.kemt.velmoran",
        "CFBundlePackageType": "BNDL", "CFBundleShortVersionString": version,
        "CFBundleVersion": version, "CFBundleInfoDictionaryVersion": "6.0",
        "LSMinimumSystemVersion": "10.13"}
for key, value in want.items():
    if plist.get(key) != value:
        problems.append(f"Info.plist {key}: {plist.get(key)!r}, expected {value!r}")
executable = os.path.join(bundle, "Contents", "MacOS", str(plist.get("CFBundleExecutable")))
if not os.path.isfile(executable):
    sys.exit(f"no executable at {executable}: the plist names a file that is not there")
with open(os.path.join(bundle, "Contents", "Resources", "noise_512_24.png"), "rb") as f:
    if f.read(8) != b"\x89PNG\r\n\x1a\n":
        problems.append("Resources/noise_512_24.png is not a PNG")

archs = sorted(run(lipo, "-archs", executable).split())
if archs != ["arm64", "x86_64"]:
    problems.append(f"architectures {archs}, expected arm64 and x86_64")

minimum = {"x86_64": "10.13", "arm64": "11.0"}
for arch in archs:
    headers = run(objdump, "--macho", "--private-header", "--all-headers", f"--arch={arch}",
                  executable)
    if not re.search(r"^MH_MAGIC_64\s+\S+\s+\S+\s+\S+\s+BUNDLE\s", headers, re.M):
        problems.append(f"{arch}: not an MH_BUNDLE")
    # The minimum is LC_VERSION_MIN_MACOSX's "version" or LC_BUILD_VERSION's "minos".
    found = []
    for command in headers.split("Load command")[1:]:
        if re.search(r"cmd LC_VERSION_MIN_MACOSX\b", command):
            found += re.findall(r"^\s*version (\S+)", command, re.M)
        elif re.search(r"cmd LC_BUILD_VERSION\b", command):
            found += re.findall(r"^\s*minos (\S+)", command, re.M)
    if found != [minimum[arch]]:
        problems.append(f"{arch}: minimum macOS {found}, expected {minimum[arch]}")

    exported = run(nm, "-m", "--defined-only", "--extern-only", f"--arch={arch}", executable)
    names = sorted(line.split()[-1] for line in exported.splitlines() if line.strip())
    if names != ["_DllGetClassObject"]:
        problems.append(f"{arch}: exports {names}, expected only _DllGetClassObject")

    imported = run(nm, "-m", "--undefined-only", f"--arch={arch}", executable)
    libraries = {"libSystem", "libc++", "OpenGL", "CoreFoundation"}
    seen = set()
    for line in imported.splitlines():
        match = re.search(r"external (\S+)(?: \(from ([^)]+)\))?", line)
        if match is None:
            continue
        seen.add(match.group(2))
        if match.group(2) not in libraries:
            problems.append(f"{arch}: {match.group(1)} comes from {match.group(2)}")
    if seen != libraries:
        problems.append(f"{arch}: imports from {sorted(map(str, seen))}, expected all of {sorted(libraries)}")

# The stand-in's C++ library stub lists only what LLVM's libc++ and libc++abi
# (the same libraries, built for Linux) export.
if libcxx_stub:
    listed = set(re.findall(r"\b_(_Z\w+|__cxa_\w+|__gxx_\w+)", open(libcxx_stub).read()))
    exported = set()
    for library in ("libc++.so.1", "libc++abi.so.1"):
        paths = sorted(glob.glob(f"/usr/lib/*/{library}") +
                       glob.glob(f"/usr/lib/llvm-*/lib/{library}"))
        if not paths:
            sys.exit(f"{library} not found (Debian: libc++1, libc++abi1)")
        exported |= set(run(nm, "-D", "--defined-only", "--format=just-symbols", paths[-1]).split())
    for name in sorted(listed - exported):
        problems.append(f"the libc++ stub lists _{name}, which LLVM's libc++ does not export")

for problem in problems:
    print(problem, file=sys.stderr)
sys.exit(1 if problems else 0)
PY
echo "macOS check: a universal MH_BUNDLE that exports only the factory, its imports and Info.plist as expected"
