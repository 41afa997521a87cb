#!/usr/bin/env bash
# The play window's cost at 1280x720, in one run under Xvfb, against its
# floor: the same frame offscreen plus a bare window's frame.
# `mixhost play --compare-offscreen` draws the same frame into the window
# (events, the decks, OnDraw, the panel and the presentation; vsync off) and,
# in blocks of 50 between blocks of window frames, into the host's offscreen
# output (OnDraw + glFinish), so both figures see the same machine load.
# bench/window/bare_window is a window of the same size that only
# clears and presents: what any window frame costs. Each round runs the bare
# window, then play with the panel shown and hidden; the ratio of each round
# is window / (offscreen + bare), and the figure is their median. One window
# frame in five is split into its parts (events and decks, OnDraw, the
# panel, the presentation, each finished before the next is timed) and is
# left out of the frame time. The benchmark suite's offscreen frame of the
# same size is printed for reference.
# Goal: window frame at most 1.15x (offscreen + bare window), panel shown
# and hidden.
#
#   scripts/bench-window.sh [BUNDLE]
#
# Uses the programs in build/ (or $BUILD_DIR), building them when missing.
# WINDOW_BENCH_FRAMES (default 600): frames a run; WINDOW_BENCH_ROUNDS
# (default 3): alternating runs, each figure the median of their medians.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=common.sh
source "$root/scripts/common.sh"
build_dir="${BUILD_DIR:-$root/build}"
frames="${WINDOW_BENCH_FRAMES:-600}"
rounds="${WINDOW_BENCH_ROUNDS:-3}"
size=1280x720

bare="$build_dir/bench/window/bare_window"
if [ ! -x "$build_dir/mixhost" ] || [ ! -x "$build_dir/bench/velmoran_bench" ] || [ ! -x "$bare" ]; then
  BUILD_DIR="$build_dir" "$root/scripts/build.sh" -DVELMORAN_BUILD_BENCHMARKS=ON >/dev/null
fi
bundle_args=()
bench_args=()
if [ $# -gt 0 ]; then
  bundle_args=("$1")
  bench_args=(--bundle="$1")
fi

# Prints "WINDOW OFFSCREEN EVENTS ONDRAW PANEL PRESENTATION", medians in
# milliseconds: the two frame times, then the window frame's parts.
window() {
  on_virtual_display "$build_dir/mixhost" play "${bundle_args[@]}" \
    --size "$size" --path 0.5,0.5 --seconds 3600 --frames "$frames" --no-vsync \
    --compare-offscreen "$@" |
    sed -n -e 's/^frame time: mean [0-9.]* ms, median \([0-9.]*\) ms.*/\1/p' \
      -e 's/^offscreen frame time: mean [0-9.]* ms, median \([0-9.]*\) ms.*/\1/p' \
      -e 's/^window frame parts (medians of [0-9]* split frames): events and decks \([0-9.]*\) ms, OnDraw \([0-9.]*\) ms, panel \([0-9.]*\) ms, presentation \([0-9.]*\) ms$/\1 \2 \3 \4/p' |
    paste -sd' '
}
# Prints the bare window's median frame in milliseconds.
bare_window() {
  on_virtual_display "$bare" "$size" "$frames" |
    sed -n 's/^bare window frame: median \([0-9.]*\) ms.*/\1/p'
}
suite() {
  "$build_dir/bench/velmoran_bench" "${bench_args[@]}" --benchmark_filter="^frame/$size/" \
    --benchmark_format=json 2>/dev/null |
    python3 -c '
import json, sys
for b in json.load(sys.stdin)["benchmarks"]:
    if b.get("aggregate_name") == "median":
        print(b["real_time"])
        break'
}

runs=()
for _ in $(seq "$rounds"); do
  floor="$(bare_window)"
  runs+=("$floor $(window)" "$floor $(window --no-panel)")
done
reference="$(suite)"

python3 - "$rounds" "$reference" "$(nproc)" "${LP_NUM_THREADS:-unset}" "$(cut -d' ' -f1-3 /proc/loadavg)" "${runs[@]}" <<'PY'
import statistics, sys
rounds, reference, cores, threads, load = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
# Each run: BARE WINDOW OFFSCREEN EVENTS ONDRAW PANEL PRESENTATION
runs = [tuple(float(v) for v in run.split()) for run in sys.argv[6:]]
shown, hidden = runs[0::2], runs[1::2]
med = lambda values: statistics.median(values)
goals = []
def row(name, runs):
    bare, w, o = (med([r[i] for r in runs]) for i in (0, 1, 2))
    ratios = [r[1] / (r[2] + r[0]) for r in runs]
    ratio = med(ratios)
    goals.append(ratio)
    print("| %s | %.2f ms | %.2f ms | %.2f ms | %.2f ms | %.2fx (rounds %s) | %s |"
          % (name, w, o, bare, o + bare, ratio, " ".join("%.2f" % r for r in ratios),
             "met" if ratio <= 1.15 else "**not met**"))
print("Window frame at 1280x720 under Xvfb, %d rounds, %s cores, LP_NUM_THREADS %s, load average %s"
      % (rounds, cores, threads, load))
print()
print("| Window | Window frame | Same frame offscreen | Bare window frame | Floor (offscreen + bare) | Window / floor | Goal <= 1.15x |")
print("|---|---|---|---|---|---|---|")
row("panel shown", shown)
row("panel hidden", hidden)
print()
print("Where the window's frame goes (one frame in five split into its parts, each finished before the next; medians of the rounds' medians):")
print()
print("| Window | Events and decks | OnDraw | Panel | Presentation |")
print("|---|---|---|---|---|")
for name, pairs in (("panel shown", shown), ("panel hidden", hidden)):
    print("| %s | %s |" % (name, " | ".join("%.2f ms" % med([p[i] for p in pairs]) for i in range(3, 7))))
print()
print("Benchmark suite, frame/1280x720 (OnDraw + glFinish, offscreen, median): %.2f ms" % reference)
PY
