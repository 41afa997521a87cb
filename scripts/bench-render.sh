#!/usr/bin/env bash
# The render benchmark: 120 frames at 1920x1080 of a crossfader move between
# the same two clips, made by
#   - mixhost render to PNG, and to MP4 without PNGs;
#   - the reference: the same frames written as render wrote them before
#     (fresh read-back buffers, stb's PNG writer on the drawing thread);
#   - ffmpeg's xfade filter (wipedown) writing the same number of frames to
#     PNG and to MP4 (x264's defaults on both sides: preset medium, CRF 23),
#     the PNGs both at ffmpeg's default zlib level and at level 1, the
#     level mixhost writes at (like with like: time and bytes);
#   - x264 alone on mixhost's frames, the floor of both MP4 rows.
# Every command runs once untimed first (files in the page cache, libraries
# loaded). Then the commands run in interleaved rounds (RENDER_BENCH_ROUNDS,
# default 5): in each round, each compared pair runs A B B A, so that both
# sides see the same machine load and neither always runs first; each
# round's figure for a command is the mean of its two runs, each ratio the
# median of the rounds' ratios, each time the median of the rounds' times.
# Wall and CPU time (user + system, of the command and its children) are
# both recorded. The old writer, ten times slower, runs in the first round
# only. Then the PNG writers on one frame of the run. Prints markdown tables.
#
# Only these reference rows need Debian's ffmpeg program; it is installed
# here when missing. mixhost itself needs no ffmpeg program.
#
#   scripts/bench-render.sh [BUNDLE]
# SKIP_BUILD=1 uses what is in build/ (or $BUILD_DIR) as it is; MIXHOST=PATH
# times another mixhost program in place of the build's.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=common.sh
source "$root/scripts/common.sh"
build_dir="${BUILD_DIR:-$root/build}"
if [ "${SKIP_BUILD:-}" != "1" ]; then
  BUILD_DIR="$build_dir" "$root/scripts/build.sh" -DVELMORAN_BUILD_BENCHMARKS=ON >/dev/null
fi
bundle="${1:-$build_dir/Velmoran.bundle}"
mixhost="${MIXHOST:-$build_dir/mixhost}"
rounds="${RENDER_BENCH_ROUNDS:-5}"
reference="$build_dir/bench/render/render_reference"

if ! command -v ffmpeg >/dev/null; then
  install_packages ffmpeg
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

# COMMAND...: runs it, prints its wall time and its CPU time (user +
# system, children included) in seconds.
seconds() {
  local TIMEFORMAT='%R %U %S' times
  times=$({ time "$@" >"$work/last.log" 2>&1; } 2>&1) ||
    { cat "$work/last.log" >&2; exit 1; }
  awk '{ printf "%.3f %.3f", $1, $2 + $3 }' <<<"$times"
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
# The same at zlib level 1, as mixhost writes its PNGs.
run_xpng1() {
  rm -rf "$work/xfade1"
  mkdir -p "$work/xfade1"
  seconds ffmpeg -v error -y -i "$work/a.mp4" -i "$work/b.webm" \
    -filter_complex "$xfade,format=rgb24" -frames:v "$frames" -compression_level 1 \
    "$work/xfade1/frame_%04d.png"
}
# The floor of any x264 run at these settings: x264 alone on mixhost's own
# frames, read as raw YUV from a file that is already written (not timed).
run_x264() {
  seconds ffmpeg -v error -y -f rawvideo -pixel_format yuv420p -video_size "$size" \
    -framerate 30 -i "$work/frames.yuv" -c:v libx264 "$work/x264.mp4"
}

# One untimed run of each, so that no round pays for a cold start.
run_mp4 >/dev/null
run_xmp4 >/dev/null
run_png >/dev/null
run_xpng >/dev/null
run_xpng1 >/dev/null
ffmpeg -v error -y -i "$work/mixhost.mp4" -f rawvideo -pix_fmt yuv420p "$work/frames.yuv"
run_x264 >/dev/null

# A B B A: prints "WALL_A CPU_A WALL_B CPU_B", each the mean of its two runs.
pair() {
  local a1 b1 b2 a2
  a1=$("$1")
  b1=$("$2")
  b2=$("$2")
  a2=$("$1")
  echo "$a1 $a2 $b1 $b2" |
    awk '{ printf "%.3f %.3f %.3f %.3f", ($1 + $3) / 2, ($2 + $4) / 2, ($5 + $7) / 2, ($6 + $8) / 2 }'
}

# Each round: one line "MP4 MP4CPU XMP4 XMP4CPU X264 X264CPU PNG PNGCPU XPNG
# XPNGCPU OLD OLDCPU PNG PNGCPU XPNG1 XPNG1CPU" in seconds (mixhost's PNG
# runs once in each of its two pairs).
results=()
for round in $(seq "$rounds"); do
  mp4=$(pair run_mp4 run_xmp4)
  t_x264=$(run_x264)
  png=$(pair run_png run_xpng)
  # The old writer takes ten times as long: timed in the first round only.
  if [ "$round" -eq 1 ]; then
    t_old=$(run_old)
  fi
  png1=$(pair run_png run_xpng1)
  results+=("$mp4 $t_x264 $png $t_old $png1")
done
rm -f "$work/frames.yuv"

# The processors this run may use (its affinity), not the machine's count.
cpus=$(nproc)
# The bytes of each PNG folder, for the files' sizes beside the times.
bytes=$(du -sb "$work/png" "$work/xfade" "$work/xfade1" | awk '{ printf "%s ", $1 }')
renderer=$(sed -n 's/^Rendered .* on //p' "$work/last.png.log" | head -n 1)
python3 - "$rounds" "$frames" "$size" "$cpus" "${renderer:-unknown renderer}" \
  "${LP_NUM_THREADS:-unset}" "$(cut -d' ' -f1-3 /proc/loadavg)" "$(date -u +%Y-%m-%d)" \
  "$bytes" "${results[@]}" <<'PY'
import statistics, sys
rounds, frames, size, cpus, renderer, threads, load, day, sizes = sys.argv[1:10]
png_bytes, xpng_bytes, xpng1_bytes = [int(v) for v in sizes.split()]
# Per round: wall and CPU of MP4, XMP4, X264, PNG, XPNG, OLD, PNG again
# (paired with XPNG1) and XPNG1.
runs = [[float(v) for v in r.split()] for r in sys.argv[10:]]
MP4, XMP4, X264, PNG, XPNG, OLD, PNG_B, XPNG1 = range(8)
med = statistics.median
wall = lambda i: [r[2 * i] for r in runs]
cpu = lambda i: [r[2 * i + 1] for r in runs]
def ratio(a, b):
    values = [r[2 * a] / r[2 * b] for r in runs]
    return med(values), values
def fps(t):
    return int(frames) / t
def row(name, i, against):
    print("| %s | %.2f | %.1f | %.0f | %s |" % (name, med(wall(i)), med(cpu(i)), fps(med(wall(i))), against))
print("%s frames at %s between two clips (H.264 and VP9), %s, %s processors allowed, %s, "
      "LP_NUM_THREADS=%s, load average %s (after the run), %s interleaved rounds of A B B A pairs"
      % (frames, size, day, cpus, renderer, threads, load, rounds))
print()
print("| Run | Wall seconds (median) | CPU seconds (median) | Frames a second | Against its floor (median of the rounds' ratios) |")
print("|---|---|---|---|---|")
mp4_xfade, each = ratio(MP4, XMP4)
row("mixhost render to MP4, no PNGs", MP4,
    "%.2fx xfade's time (rounds %s) · %.2fx x264 alone; goal <= 1.0x xfade: %s"
    % (mp4_xfade, " ".join("%.2f" % v for v in each), ratio(MP4, X264)[0],
       "met" if mp4_xfade <= 1.0 else "**not met**"))
row("ffmpeg xfade wipedown to MP4", XMP4, "%.2fx x264 alone" % ratio(XMP4, X264)[0])
row("x264 alone on mixhost's frames (raw YUV from a file)", X264, "floor of the MP4 rows")
png_xfade, each = ratio(PNG, XPNG)
row("mixhost render to PNG", PNG,
    "%.2fx xfade's time (rounds %s) · %.2fx faster than the old writer (round 1)"
    % (png_xfade, " ".join("%.2f" % v for v in each), runs[0][2 * OLD] / runs[0][2 * PNG]))
row("ffmpeg xfade wipedown to PNG (its default zlib level)", XPNG,
    "reference · %.0f MB, %.2fx mixhost's bytes" % (xpng_bytes / 1e6, xpng_bytes / png_bytes))
png_level1, each = ratio(PNG_B, XPNG1)
row("ffmpeg xfade wipedown to PNG at zlib level 1 (as mixhost)", XPNG1,
    "mixhost takes %.2fx its time (rounds %s) · %.0f MB, %.2fx mixhost's %.0f MB"
    % (png_level1, " ".join("%.2f" % v for v in each), xpng1_bytes / 1e6,
       xpng1_bytes / png_bytes, png_bytes / 1e6))
print("| old writer (stb, on the drawing thread) to PNG | %.2f | %.1f | %.0f | reference (round 1 only) |"
      % (runs[0][2 * OLD], runs[0][2 * OLD + 1], fps(runs[0][2 * OLD])))
PY
echo
echo "PNG writers on frame 60 of the run (one thread):"
echo
"$reference" writers "$work/png/frame_0060.png" 10 |
  awk -F'|' 'NR == 1 { print "| " $1 " | " $2 " | " $3 " |"; print "|---|---|---|"; next }
             { print "| " $1 " | " $2 " | " $3 " |" }'
