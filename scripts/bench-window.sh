#!/usr/bin/env bash
# The play window's cost, in one run under Xvfb: the frame time of
# `mixhost play` at 1280x720 (events, the decks, OnDraw, the panel and the
# presentation, vsync off) against the offscreen frame of the same size from
# the benchmark suite (OnDraw + glFinish), and the window without its panel.
# Goal: the window's presentation and panel add at most 15 % to a frame.
#
#   scripts/bench-window.sh [BUNDLE]
#
# Uses the programs in build/ (or $BUILD_DIR), building them when missing.
# WINDOW_BENCH_FRAMES (default 600) sets the window frames a run; the runs
# alternate over WINDOW_BENCH_ROUNDS rounds (default 3), and each figure is
# the median of its rounds' medians.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build}"
frames="${WINDOW_BENCH_FRAMES:-600}"
rounds="${WINDOW_BENCH_ROUNDS:-3}"
size=1280x720

if [ ! -x "$build_dir/mixhost" ] || [ ! -x "$build_dir/bench/velmoran_bench" ]; then
  BUILD_DIR="$build_dir" "$root/scripts/build.sh" -DVELMORAN_BUILD_BENCHMARKS=ON >/dev/null
fi
bundle_args=()
bench_args=()
if [ $# -gt 0 ]; then
  bundle_args=("$1")
  bench_args=(--bundle="$1")
fi

# One median in milliseconds from each command.
offscreen() {
  "$build_dir/bench/velmoran_bench" "${bench_args[@]}" --benchmark_filter="^frame/$size/" \
    --benchmark_format=json 2>/dev/null |
    python3 -c '
import json, sys
for b in json.load(sys.stdin)["benchmarks"]:
    if b.get("aggregate_name") == "median":
        print(b["real_time"])
        break'
}
window() {
  xvfb-run -a -s "-screen 0 1920x1080x24" "$build_dir/mixhost" play "${bundle_args[@]}" \
    --size "$size" --path 0.5 --seconds 3600 --frames "$frames" --no-vsync "$@" |
    sed -n 's/^frame time: mean [0-9.]* ms, median \([0-9.]*\) ms.*/\1/p'
}

off=()
shown=()
hidden=()
for _ in $(seq "$rounds"); do
  off+=("$(offscreen)")
  shown+=("$(window)")
  hidden+=("$(window --no-panel)")
done

python3 - "$rounds" "${off[@]}" "${shown[@]}" "${hidden[@]}" <<'PY'
import statistics, sys
n = int(sys.argv[1])
values = [float(v) for v in sys.argv[2:]]
off, shown, hidden = values[:n], values[n:2 * n], values[2 * n:]
o, s, h = (statistics.median(x) for x in (off, shown, hidden))
print("| Figure (1280x720, median of %d rounds) | Time | Against offscreen |" % n)
print("|---|---|---|")
print("| Offscreen frame: OnDraw + glFinish (benchmark suite) | %.2f ms | 1.00x |" % o)
print("| Window frame, panel shown (mixhost play, Xvfb, vsync off) | %.2f ms | %.2fx |" % (s, s / o))
print("| Window frame, panel hidden | %.2f ms | %.2fx |" % (h, h / o))
verdict = "met" if s <= o * 1.15 else "not met"
print("\nWindow presentation and panel add %.0f %% to a frame (goal at most 15 %%: %s)."
      % ((s / o - 1) * 100, verdict))
print("Rounds (offscreen / shown / hidden, ms): " + "; ".join(
    "%.2f / %.2f / %.2f" % t for t in zip(off, shown, hidden)))
PY
