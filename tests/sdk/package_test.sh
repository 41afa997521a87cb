#!/usr/bin/env bash
# One step of the SDK's tests (see CMakeLists.txt beside it):
#   install   cmake --install --component sdk into a fresh scratch prefix
#   linux     the example and Picture (a test transition with a resource),
#             configured and built from that prefix alone; their bundles'
#             layout, Info.plist and exports
#   validate  mixhost validate --strict on the example's bundle; Picture's
#             OnDeviceInit, which loads its resource, returning 0
#   compare   mixhost compare of the example with Velmoran: the frames at
#             rest are the same (both hand them to the host), the move's not
#   windows   both cross-built with the project's MinGW toolchain file from
#             the same prefix: one DLL each, one export, Windows' own imports
#   wine      those DLLs under Wine in the Windows build's host for any
#             plug-in (tests/windows/any_host.c)
#             playing the Windows tests' scene: the example's frames in the
#             move are the crossfade of the two decks at their levels, to
#             2/255; Picture's show the picture from inside its DLL
#   guide     the shell steps of the guide's "From an empty folder", as
#             written, in an empty folder: they build, validate, render,
#             analyze and compare a transition
set -euo pipefail
step="$1"
prefix="$SDK_SCRATCH/prefix"
linux_build="$SDK_SCRATCH/linux"
example="$SDK_SOURCE_DIR/examples/Crossfade"
picture="$SDK_SOURCE_DIR/tests/sdk/Picture"
fail() { echo "FAIL: $*" >&2; exit 1; }
warnings="-Wall -Wextra -Wpedantic -Wshadow -Werror"

# configure_and_build SOURCE BUILD [CMAKE ARGUMENTS...]: with the author's
# own warnings as errors, which the package's headers and the bundle services
# compiled into the module must not trip.
configure_and_build() {
  local source="$1" build="$2"
  shift 2
  "$SDK_CMAKE" -S "$source" -B "$build" -DCMAKE_CXX_FLAGS="$warnings" "$@"
  "$SDK_CMAKE" --build "$build" --parallel 2
}

# check_plist PLIST KEY=VALUE...
check_plist() {
  python3 - "$@" <<'PY' || fail "$1"
import plistlib, sys
with open(sys.argv[1], "rb") as f:
    plist = plistlib.load(f)
want = dict(pair.split("=", 1) for pair in sys.argv[2:])
want.update({"CFBundlePackageType": "BNDL"})
wrong = {k: plist.get(k) for k in want if plist.get(k) != want[k]}
if wrong:
    sys.exit(f"Info.plist has {wrong}, expected {want}")
PY
}

# check_module MODULE: the factory is its one exported symbol.
check_module() {
  [ -f "$1" ] || fail "no module at $1"
  local exports
  exports="$(nm -D --defined-only "$1" | awk '$2 ~ /^[TDBVW]$/ {print $3}')"
  [ "$exports" = "DllGetClassObject" ] || fail "$1 exports: $exports"
}

# check_dll DLL: x86-64, the factory its one export, Windows' own imports.
check_dll() {
  [ -f "$1" ] || fail "no DLL at $1"
  local headers exports imports
  headers="$("$SDK_OBJDUMP" -p "$1")"
  grep -q "x86-64" <<<"$headers" || fail "$1: not an x86-64 DLL"
  exports="$(awk '/\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && /^\t\[/ {print $3; next} on {on=0}' <<<"$headers")"
  [ "$exports" = "DllGetClassObject" ] || fail "$1 exports: $exports"
  imports="$(awk '/DLL Name:/ {print toupper($3)}' <<<"$headers" | sort | tr '\n' ' ')"
  [ "$imports" = "KERNEL32.DLL MSVCRT.DLL OPENGL32.DLL " ] || fail "$1 imports: $imports"
}

case "$step" in
install)
  rm -rf "$SDK_SCRATCH"
  mkdir -p "$SDK_SCRATCH"
  "$SDK_CMAKE" --install "$SDK_BUILD_DIR" --component sdk --prefix "$prefix"
  # Nothing but the SDK: the host and the plug-in are other components.
  [ ! -e "$prefix/bin" ] || fail "the sdk component installed $(ls "$prefix/bin")"
  ;;

linux)
  configure_and_build "$example" "$linux_build" -DCMAKE_PREFIX_PATH="$prefix"
  configure_and_build "$picture" "$SDK_SCRATCH/picture-linux" -DCMAKE_PREFIX_PATH="$prefix"
  contents="$linux_build/Crossfade.bundle/Contents"
  check_module "$contents/$(uname -m)-linux/Crossfade.so"
  check_plist "$contents/Info.plist" CFBundleExecutable=Crossfade.so \
    CFBundleIdentifier=com.example.crossfade CFBundleName=Crossfade CFBundleVersion=1.0.0 \
    CFBundleShortVersionString=1.0.0
  # NAME other than the target's, the project's version, a resource.
  contents="$SDK_SCRATCH/picture-linux/Picture.bundle/Contents"
  check_module "$contents/$(uname -m)-linux/Picture.so"
  check_plist "$contents/Info.plist" CFBundleExecutable=Picture.so \
    CFBundleIdentifier=org.example.picture-test CFBundleName=Picture CFBundleVersion=2.3.4
  cmp "$picture/picture.png" "$contents/Resources/picture.png" || fail "the resource in the bundle"
  ;;

validate)
  "$SDK_MIXHOST" validate "$linux_build/Crossfade.bundle" --strict \
    --json "$SDK_SCRATCH/validate.json"
  # Picture's OnDeviceInit returns 1 unless it found and decoded its picture.
  "$SDK_MIXHOST" validate "$SDK_SCRATCH/picture-linux/Picture.bundle" --only lifecycle.init-twice
  ;;

compare)
  status=0
  "$SDK_MIXHOST" compare "$linux_build/Crossfade.bundle" "$SDK_VELMORAN_BUNDLE" \
    --frames 5 --rest 2 --json "$SDK_SCRATCH/compare.json" --out "$SDK_SCRATCH/compare.png" ||
    status=$?
  [ "$status" = 1 ] || fail "compare of two different transitions exited $status, not 1"
  python3 - "$SDK_SCRATCH/compare.json" <<'PY' || fail "compare.json"
import json, sys
report = json.load(open(sys.argv[1]))
frames = report["frames"]
if len(frames) != 7:
    sys.exit(f"{len(frames)} frames, expected 2 at rest and 5 in the move")
# Rest frames and the move's two ends are the host's own draw in both.
for i in (0, 1, 2, 6):
    if frames[i]["psnr"] is not None:
        sys.exit(f"frame {i} differs (PSNR {frames[i]['psnr']}); both plug-ins rest on the host's draw")
for i in (3, 4, 5):
    if frames[i]["psnr"] is None or frames[i]["psnr"] > 30:
        sys.exit(f"frame {i} in the move: PSNR {frames[i]['psnr']}, a crossfade is no wipe")
PY
  ;;

windows)
  # A cross build finds packages only under the toolchain's root; the
  # package's folder is named directly.
  cross=(-DCMAKE_TOOLCHAIN_FILE="$SDK_SOURCE_DIR/cmake/mingw-w64-x86_64.cmake"
    -DMixPlugin_DIR="$prefix/lib/cmake/MixPlugin")
  configure_and_build "$example" "$SDK_SCRATCH/windows" "${cross[@]}"
  configure_and_build "$picture" "$SDK_SCRATCH/picture-windows" "${cross[@]}"
  check_dll "$SDK_SCRATCH/windows/Crossfade.dll"
  check_dll "$SDK_SCRATCH/picture-windows/Picture.dll"
  ;;

wine)
  folder="$SDK_SCRATCH/wine"
  rm -rf "$folder"
  mkdir -p "$folder/frames" "$folder/picture-frames"
  cp "$SDK_ANY_HOST" "$folder/any_host.exe"
  cp "$SDK_SCRATCH/windows/Crossfade.dll" "$SDK_SCRATCH/picture-windows/Picture.dll" "$folder/"
  # On the Wine tests' own X server when it runs, away from the window tests.
  if [ -n "${SDK_WINE_DISPLAY_DIR:-}" ] && [ -s "$SDK_WINE_DISPLAY_DIR/display" ]; then
    DISPLAY="$(cat "$SDK_WINE_DISPLAY_DIR/display")"
    export DISPLAY
  fi
  wine_run() {
    (cd "$folder" && WINEPREFIX="$SDK_WINE_PREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
      "$SDK_WINE" any_host.exe "$@") || fail "any_host.exe $* under Wine"
  }
  wine_run Crossfade.dll frames
  wine_run Picture.dll picture-frames
  python3 - "$folder/picture-frames" <<'PY' || fail "Picture's frames under Wine"
import sys
# In the move the picture, one flat colour, covers deck 1's rectangle: the
# whole frame.
for index in range(1, 5):
    frame = open("%s/frame_%02d.rgba" % (sys.argv[1], index), "rb").read()
    colours = {frame[k:k + 4] for k in range(0, len(frame), 4)}
    if colours != {bytes([10, 200, 30, 255])}:
        sys.exit(f"frame {index}: {len(colours)} colours, e.g. {sorted(colours)[:3]}")
PY
  python3 - "$folder/frames" <<'PY' || fail "the frames under Wine"
import math, sys
# The scene (tests/windows/scene.c): 640x360 read bottom row first; deck 1
# fills the frame at level 255, deck 2 is the rectangle (40, 20)-(600, 340)
# at level 204. Steps 0 and 5 rest at 0 and 1: the host draws deck 1, then
# deck 2 alone (with blending off its colours are the texture's). In the
# move, inside deck 2's rectangle: deck 1 under deck 2 at alpha
# trunc(204 * p) / 255, "over", so opaque; outside: deck 1.
frames = [open("%s/frame_%02d.rgba" % (sys.argv[1], i), "rb").read() for i in range(6)]
width, height = 640, 360
deck1, deck2 = frames[0], frames[5]
for index, position in ((1, 0.1), (2, 0.4), (3, 0.75), (4, 0.95)):
    a = math.floor(204 * position) / 255
    frame, worst, where = frames[index], 0.0, None
    for row in range(height):
        y = height - 1 - row
        inside_y = 20 <= y < 340
        for x in range(width):
            k = 4 * (row * width + x)
            inside = inside_y and 40 <= x < 600
            for c in range(4):
                if not inside:
                    expected = deck1[k + c]
                elif c < 3:
                    expected = deck1[k + c] * (1 - a) + deck2[k + c] * a
                else:
                    expected = 255
                difference = abs(frame[k + c] - expected)
                if difference > worst:
                    worst, where = difference, (x, y, c)
    if worst > 2:
        sys.exit(f"frame {index} at {position}: {worst:.1f}/255 off the crossfade at {where}")
PY
  ;;

guide)
  folder="$SDK_SCRATCH/guide"
  rm -rf "$folder"
  mkdir -p "$folder"
  python3 - "$SDK_SOURCE_DIR/docs/writing-a-transition.md" >"$SDK_SCRATCH/guide.sh" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
section = text.split("\n## From an empty folder\n", 1)[1].split("\n## ", 1)[0]
blocks = re.findall(r"^```sh\n(.*?)^```$", section, re.S | re.M)
if not blocks:
    sys.exit("no sh steps in the guide's section")
print("\n".join(blocks))
PY
  # The guide's names: $SDK for the package's prefix, $VELMORAN for the
  # source folder, mixhost on the path.
  (cd "$folder" && SDK="$prefix" VELMORAN="$SDK_SOURCE_DIR" PATH="$(dirname "$SDK_MIXHOST"):$PATH" \
    bash -euo pipefail "$SDK_SCRATCH/guide.sh")
  for file in Slide/build/Slide.bundle/Contents/Info.plist Slide/build-windows/Slide.dll \
    Slide/golden/frame_0000.png \
    Slide/preview/frame_0014.png Slide/speed_map.png Slide/compare.png; do
    [ -f "$folder/$file" ] || fail "the guide's steps made no $file"
  done
  ;;

*)
  echo "usage: $0 install|linux|validate|compare|windows|wine|guide" >&2
  exit 2
  ;;
esac
