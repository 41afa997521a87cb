#!/usr/bin/env bash
# The render benchmark: 120 frames at 1920x1080 of a crossfader move between
# the same two clips, made by
#   - mixhost render to PNG, and to MP4 without PNGs;
#   - the reference: the same frames written as render wrote them before
#     (fresh read-back buffers, stb's PNG writer on the drawing thread);
#   - ffmpeg's xfade filter (wipedown) writing the same number of frames to
#     PNG and to MP4 (x264's defaults on both sides);
#   - x264 alone on mixhost's frames, the floor of both MP4 rows.
# Then the PNG writers on one frame of the run. Prints markdown tables.
#
# Only these reference rows need Debian's ffmpeg program; it is installed
# here when missing. mixhost itself needs no ffmpeg program.
#
#   scripts/bench-render.sh [BUNDLE]
# SKIP_BUILD=1 uses what is in build/ (or $BUILD_DIR) as it is.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build}"
if [ "${SKIP_BUILD:-}" != "1" ]; then
  BUILD_DIR="$build_dir" "$root/scripts/build.sh" -DVELMORAN_BUILD_BENCHMARKS=ON >/dev/null
fi
bundle="${1:-$build_dir/Velmoran.bundle}"
mixhost="$build_dir/mixhost"
reference="$build_dir/bench/render/render_reference"

if ! command -v ffmpeg >/dev/null; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  echo "Installing ffmpeg for the reference rows" >&2
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends ffmpeg >/dev/null
fi

work="$build_dir/bench-render"
rm -rf "$work"
mkdir -p "$work"
frames=120
size=1920x1080

# Two 5-second clips at 30 frames a second: ffmpeg's moving test pattern in
# H.264, and a game of life in VP9.
ffmpeg -v error -y -f lavfi -i "testsrc2=size=$size:rate=30:duration=5" \
  -c:v libx264 -pix_fmt yuv420p "$work/a.mp4"
ffmpeg -v error -y -f lavfi \
  -i "life=size=480x270:rate=30:mold=10:ratio=0.1:death_color=#203060:life_color=#f0c040" \
  -t 5 -vf "scale=1920:1080:flags=neighbor,format=yuv420p" \
  -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 4M "$work/b.webm"

seconds() { # COMMAND...: runs it, prints its wall time in seconds
  local start end
  start=$(date +%s.%N)
  "$@" >"$work/last.log" 2>&1 || { cat "$work/last.log" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }'
}

mkdir -p "$work/old" "$work/xfade"
t_old=$(seconds "$reference" frames "$bundle" "$work/a.mp4" "$work/b.webm" "$work/old" \
  "$frames" "$size" 7)
t_png=$(seconds "$mixhost" render "$bundle" --from "$work/a.mp4" --to "$work/b.webm" \
  --size "$size" --frames "$frames" --rest 0 --seed 7 --out "$work/png")
cp "$work/last.log" "$work/last.png.log"
t_mp4=$(seconds "$mixhost" render "$bundle" --from "$work/a.mp4" --to "$work/b.webm" \
  --size "$size" --frames "$frames" --rest 0 --seed 7 --out "$work/mp4" \
  --video "$work/mixhost.mp4")
xfade="[0:v]settb=AVTB[a];[1:v]settb=AVTB[b];[a][b]xfade=transition=wipedown:duration=4:offset=0"
t_xpng=$(seconds ffmpeg -v error -y -i "$work/a.mp4" -i "$work/b.webm" \
  -filter_complex "$xfade,format=rgb24" -frames:v "$frames" "$work/xfade/frame_%04d.png")
t_xmp4=$(seconds ffmpeg -v error -y -i "$work/a.mp4" -i "$work/b.webm" \
  -filter_complex "$xfade,format=yuv420p" -frames:v "$frames" -c:v libx264 "$work/xfade.mp4")
# The floor of any x264 run at these settings: x264 alone on mixhost's own
# frames, read as raw YUV from a file that is already written (not timed).
ffmpeg -v error -y -i "$work/mixhost.mp4" -f rawvideo -pix_fmt yuv420p "$work/frames.yuv"
t_x264=$(seconds ffmpeg -v error -y -f rawvideo -pixel_format yuv420p -video_size "$size" \
  -framerate 30 -i "$work/frames.yuv" -c:v libx264 "$work/x264.mp4")
rm -f "$work/frames.yuv"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
fps() { awk -v t="$1" -v n="$frames" 'BEGIN { printf "%.0f", n / t }'; }

cpus=$(nproc)
renderer=$(sed -n 's/^Rendered .* on //p' "$work/last.png.log" | head -n 1)
echo "120 frames at $size between two clips (H.264 and VP9), $(date -u +%Y-%m-%d), $cpus processors, ${renderer:-unknown renderer}, LP_NUM_THREADS=${LP_NUM_THREADS:-unset}, load average $(cut -d' ' -f1 /proc/loadavg)"
echo
echo "| Run | Seconds | Frames a second | Ratio |"
echo "|---|---|---|---|"
echo "| mixhost render to PNG | $t_png | $(fps "$t_png") | $(ratio "$t_old" "$t_png")× faster than the old writer · $(ratio "$t_png" "$t_xpng")× xfade's time |"
echo "| old writer (stb, on the drawing thread) to PNG | $t_old | $(fps "$t_old") | reference |"
echo "| ffmpeg xfade wipedown to PNG | $t_xpng | $(fps "$t_xpng") | reference |"
echo "| mixhost render to MP4, no PNGs | $t_mp4 | $(fps "$t_mp4") | $(ratio "$t_mp4" "$t_xmp4")× xfade's time |"
echo "| ffmpeg xfade wipedown to MP4 | $t_xmp4 | $(fps "$t_xmp4") | reference |"
echo "| x264 alone on mixhost's frames (raw YUV from a file) | $t_x264 | $(fps "$t_x264") | floor of the MP4 rows · xfade $(ratio "$t_xmp4" "$t_x264")× it |"
echo
echo "PNG writers on frame 60 of the run (one thread):"
echo
"$reference" writers "$work/png/frame_0060.png" 10 |
  awk -F'|' 'NR == 1 { print "| " $1 " | " $2 " | " $3 " |"; print "|---|---|---|"; next }
             { print "| " $1 " | " $2 " | " $3 " |" }'
