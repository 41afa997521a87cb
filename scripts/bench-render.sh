#!/usr/bin/env bash
# The render benchmark: 120 frames at 1920x1080 of a crossfader move between
# the same two clips, made by
#   - mixhost render to PNG, and to MP4 without PNGs;
#   - the reference: the same frames written as render wrote them before
#     (fresh read-back buffers, stb's PNG writer on the drawing thread);
#   - ffmpeg's xfade filter (wipedown) writing the same number of frames to
#     PNG and to MP4 (x264's defaults on both sides: preset medium, CRF 23);
#   - x264 alone on mixhost's frames, the floor of both MP4 rows.
# The commands run in interleaved rounds (RENDER_BENCH_ROUNDS, default 5):
# each round runs every command once, the order of each compared pair
# swapped from one round to the next, so that both sides of a ratio see the
# same machine load. Each ratio is the median of the rounds' ratios, each
# time the median of the rounds' times. The old writer, ten times slower,
# runs in the first round only. Then the PNG writers on one frame of
# the run. Prints markdown tables.
#
# Only these reference rows need Debian's ffmpeg program; it is installed
# here when missing. mixhost itself needs no ffmpeg program.
#
#   scripts/bench-render.sh [BUNDLE]
# SKIP_BUILD=1 uses what is in build/ (or $BUILD_DIR) as it is; MIXHOST=PATH
# times another mixhost program in place of the build's.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build}"
if [ "${SKIP_BUILD:-}" != "1" ]; then
  BUILD_DIR="$build_dir" "$root/scripts/build.sh" -DVELMORAN_BUILD_BENCHMARKS=ON >/dev/null
fi
bundle="${1:-$build_dir/Velmoran.bundle}"
mixhost="${MIXHOST:-$build_dir/mixhost}"
rounds="${RENDER_BENCH_ROUNDS:-5}"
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
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

xfade="[0:v]settb=AVTB[a];[1:v]settb=AVTB[b];[a][b]xfade=transition=wipedown:duration=4:offset=0"
run_mp4() {
  rm -rf "$work/mp4"
  seconds "$mixhost" render "$bundle" --from "$work/a.mp4" --to "$work/b.webm" \
    --size "$size" --frames "$frames" --rest 0 --seed 7 --out "$work/mp4" \
    --video "$work/mixhost.mp4"
}
run_png() {
  rm -rf "$work/png"
  seconds "$mixhost" render "$bundle" --from "$work/a.mp4" --to "$work/b.webm" \
    --size "$size" --frames "$frames" --rest 0 --seed 7 --out "$work/png"
  cp "$work/last.log" "$work/last.png.log"
}
run_old() {
  rm -rf "$work/old"
  mkdir -p "$work/old"
  seconds "$reference" frames "$bundle" "$work/a.mp4" "$work/b.webm" "$work/old" \
    "$frames" "$size" 7
}
run_xmp4() {
  seconds ffmpeg -v error -y -i "$work/a.mp4" -i "$work/b.webm" \
    -filter_complex "$xfade,format=yuv420p" -frames:v "$frames" -c:v libx264 "$work/xfade.mp4"
}
run_xpng() {
  rm -rf "$work/xfade"
  mkdir -p "$work/xfade"
  seconds ffmpeg -v error -y -i "$work/a.mp4" -i "$work/b.webm" \
    -filter_complex "$xfade,format=rgb24" -frames:v "$frames" "$work/xfade/frame_%04d.png"
}
# The floor of any x264 run at these settings: x264 alone on mixhost's own
# frames, read as raw YUV from a file that is already written (not timed).
run_x264() {
  seconds ffmpeg -v error -y -f rawvideo -pixel_format yuv420p -video_size "$size" \
    -framerate 30 -i "$work/frames.yuv" -c:v libx264 "$work/x264.mp4"
}

# Each round: one line "MP4 XMP4 X264 PNG XPNG OLD" in seconds.
results=()
for round in $(seq "$rounds"); do
  if [ $((round % 2)) -eq 1 ]; then
    t_mp4=$(run_mp4)
    t_xmp4=$(run_xmp4)
  else
    t_xmp4=$(run_xmp4)
    t_mp4=$(run_mp4)
  fi
  if [ ! -f "$work/frames.yuv" ]; then
    ffmpeg -v error -y -i "$work/mixhost.mp4" -f rawvideo -pix_fmt yuv420p "$work/frames.yuv"
  fi
  t_x264=$(run_x264)
  if [ $((round % 2)) -eq 1 ]; then
    t_png=$(run_png)
    t_xpng=$(run_xpng)
  else
    t_xpng=$(run_xpng)
    t_png=$(run_png)
  fi
  # The old writer takes ten times as long: timed in the first round only.
  if [ "$round" -eq 1 ]; then
    t_old=$(run_old)
  fi
  results+=("$t_mp4 $t_xmp4 $t_x264 $t_png $t_xpng $t_old")
done
rm -f "$work/frames.yuv"

cpus=$(nproc)
renderer=$(sed -n 's/^Rendered .* on //p' "$work/last.png.log" | head -n 1)
python3 - "$rounds" "$frames" "$size" "$cpus" "${renderer:-unknown renderer}" \
  "${LP_NUM_THREADS:-unset}" "$(cut -d' ' -f1-3 /proc/loadavg)" "$(date -u +%Y-%m-%d)" \
  "${results[@]}" <<'PY'
import statistics, sys
rounds, frames, size, cpus, renderer, threads, load, day = sys.argv[1:9]
runs = [[float(v) for v in r.split()] for r in sys.argv[9:]]
med = statistics.median
col = lambda i: [r[i] for r in runs]
def ratio(a, b):
    values = [r[a] / r[b] for r in runs]
    return med(values), values
def fps(t):
    return int(frames) / t
print("%s frames at %s between two clips (H.264 and VP9), %s, %s processors, %s, "
      "LP_NUM_THREADS=%s, load average %s (after the run), %s interleaved rounds"
      % (frames, size, day, cpus, renderer, threads, load, rounds))
print()
print("| Run | Seconds (median) | Frames a second | Against its floor (median of the rounds' ratios) |")
print("|---|---|---|---|")
mp4_xfade, each = ratio(0, 1)
mp4_x264, _ = ratio(0, 2)
print("| mixhost render to MP4, no PNGs | %.2f | %.0f | %.2fx xfade's time (rounds %s) · %.2fx x264 alone | "
      % (med(col(0)), fps(med(col(0))), mp4_xfade, " ".join("%.2f" % v for v in each), mp4_x264)
      + ("goal <= 1.0x xfade: %s |" % ("met" if mp4_xfade <= 1.0 else "**not met**")))
print("| ffmpeg xfade wipedown to MP4 | %.2f | %.0f | %.2fx x264 alone |"
      % (med(col(1)), fps(med(col(1))), ratio(1, 2)[0]))
print("| x264 alone on mixhost's frames (raw YUV from a file) | %.2f | %.0f | floor of the MP4 rows |"
      % (med(col(2)), fps(med(col(2)))))
png_xfade, each = ratio(3, 4)
print("| mixhost render to PNG | %.2f | %.0f | %.2fx xfade's time (rounds %s) · %.2fx faster than the old writer (round 1) |"
      % (med(col(3)), fps(med(col(3))), png_xfade, " ".join("%.2f" % v for v in each), runs[0][5] / runs[0][3]))
print("| ffmpeg xfade wipedown to PNG | %.2f | %.0f | reference |" % (med(col(4)), fps(med(col(4)))))
print("| old writer (stb, on the drawing thread) to PNG | %.2f | %.0f | reference (round 1 only) |" % (runs[0][5], fps(runs[0][5])))
PY
echo
echo "PNG writers on frame 60 of the run (one thread):"
echo
"$reference" writers "$work/png/frame_0060.png" 10 |
  awk -F'|' 'NR == 1 { print "| " $1 " | " $2 " | " $3 " |"; print "|---|---|---|"; next }
             { print "| " $1 " | " $2 " | " $3 " |" }'
