#!/usr/bin/env bash
# What can be checked of an MSVC build on a machine without Visual Studio,
# with clang-cl and lld-link (MSVC's driver and linker) and MinGW-w64's headers
# standing in for the Windows SDK (cmake/clang-cl-check.cmake), into
# build-msvc-check/ (or $MSVC_CHECK_DIR):
#  - the project configures for MSVC, Release when no build type is given;
#  - every plug-in source compiles with MSVC's flags (/W4 /WX /fp:precise,
#    the static runtime /MT) and without a warning, and no GCC-style flag is
#    left in a compile or link command;
#  - the example transition, built from the SDK package installed from that
#    configure, compiles the same way.
# Nothing is linked: MSVC's libraries are not here. Needs clang, lld, llvm
# and MinGW-w64's headers; scripts/setup.sh installs them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${MSVC_CHECK_DIR:-$root/build-msvc-check}"
fail() { echo "MSVC check: $*" >&2; exit 1; }
toolchain="$root/cmake/clang-cl-check.cmake"

# The compile commands of the sources given in compile_commands.json: MSVC's
# flags present, GCC's absent.
check_flags() {
  python3 - "$1/compile_commands.json" "${@:2}" <<'PY'
import json, sys
commands = {entry["file"]: entry["command"] for entry in json.load(open(sys.argv[1]))}
want = ["/W4", "/WX", "/fp:precise", "-MT"]
unwanted = ["-Wall", "-Wextra", "-Wpedantic", "-Wshadow", "-Werror", "-ffp-contract", "-MD"]
problems = []
for source in sys.argv[2:]:
    command = commands.get(source)
    if command is None:
        problems.append(f"{source}: not compiled")
        continue
    words = command.split()
    problems += [f"{source}: no {flag}" for flag in want if flag not in words]
    problems += [f"{source}: {flag}" for flag in unwanted if any(w.startswith(flag) for w in words)]
if problems:
    sys.exit("\n".join(problems))
PY
}

# Builds the object files of `target` in the Makefile folder `folder` and
# fails on any diagnostic.
compile_objects() {
  local folder="$1"
  shift
  local log="$folder/objects.log"
  make -C "$folder" "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "compiling $* in $folder"; }
  if grep -Eq "warning|error" "$log"; then
    cat "$log" >&2
    fail "diagnostics compiling $* in $folder"
  fi
}

rm -rf "$dir"
project="$dir/project"
cmake -S "$root" -B "$project" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DVELMORAN_WERROR=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$dir.configure.log" 2>&1 ||
  { cat "$dir.configure.log" >&2; fail "the project does not configure for MSVC"; }
mv "$dir.configure.log" "$dir/configure.log"
grep -q "^CMAKE_BUILD_TYPE:STRING=Release$" "$project/CMakeCache.txt" ||
  fail "without a build type: $(grep '^CMAKE_BUILD_TYPE:' "$project/CMakeCache.txt")"
check_flags "$project" "$root/Velmoran/Velmoran.cpp" "$root/Velmoran/ImageDecoder.cpp" ||
  fail "the plug-in's compile flags"
link="$project/Velmoran/CMakeFiles/Velmoran.dir/link.txt"
if grep -Eq -- '(^| )(-static[^ ]*|-Wl,[^ ]*|-s)( |$)' "$link"; then
  fail "GCC's link options in: $(cat "$link")"
fi
compile_objects "$project/Velmoran" Velmoran.obj ImageDecoder.obj

# The package as an MSVC author gets it.
prefix="$dir/prefix"
cmake --install "$project" --component sdk --prefix "$prefix" >/dev/null
example="$dir/example"
# The author's warnings as errors, on top of the toolchain's flags.
CXXFLAGS="/W4 /WX" cmake -S "$root/examples/Crossfade" -B "$example" -G "Unix Makefiles" \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DMixPlugin_DIR="$prefix/lib/cmake/MixPlugin" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  >"$dir/example-configure.log" 2>&1 ||
  { cat "$dir/example-configure.log" >&2; fail "the example does not configure for MSVC"; }
check_flags "$example" "$root/examples/Crossfade/Crossfade.cpp" || fail "the example's compile flags"
grep -q -- "MixPlugin/khronos" "$example/compile_commands.json" ||
  fail "the example is not given the package's glext.h"
compile_objects "$example" Crossfade.obj

echo "MSVC check: configured (Release), every plug-in source and the example compiled with /W4 /WX /fp:precise /MT and no warning"
