#!/usr/bin/env bash
# Builds everything (scripts/build.sh, into build/ or $BUILD_DIR), runs the
# benchmark suite on a headless context and prints its figures and ratios as
# tables. The raw results stay in <build>/bench/results*.json.
#
#   scripts/bench.sh [BUNDLE]    BUNDLE: a Velmoran.bundle (default: the one just built)
#
# The full suite runs at the LP_NUM_THREADS of the environment (unset: as
# many llvmpipe threads as cores); the frame benchmarks then run again at each
# thread count of BENCH_THREADS (default "1 2 4"; empty to skip). Extra build
# arguments: BENCH_CMAKE_ARGS.
#
# Then, in the same run, the render benchmark (scripts/bench-render.sh:
# mixhost render at 1080p against the old writer and ffmpeg's xfade) and the
# play window's cost (scripts/bench-window.sh, under Xvfb). BENCH_PLUGIN_ONLY=1 skips those two.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build}"

# shellcheck disable=SC2086
BUILD_DIR="$build_dir" "$root/scripts/build.sh" -DVELMORAN_BUILD_BENCHMARKS=ON ${BENCH_CMAKE_ARGS:-} >/dev/null

binary="$build_dir/bench/velmoran_bench"
results="$build_dir/bench/results.json"
bundle_args=()
if [ $# -gt 0 ]; then
  bundle_args=(--bundle="$1")
fi

"$binary" "${bundle_args[@]}" \
  --benchmark_enable_random_interleaving=true \
  --benchmark_out="$results" --benchmark_out_format=json >&2

thread_results=()
for threads in ${BENCH_THREADS-1 2 4}; do
  out="$build_dir/bench/results-threads-$threads.json"
  LP_NUM_THREADS="$threads" "$binary" "${bundle_args[@]}" --no-cold \
    --benchmark_filter='^frame/' --benchmark_enable_random_interleaving=true \
    --benchmark_out="$out" --benchmark_out_format=json >&2
  thread_results+=("$out")
done
python3 "$root/bench/report.py" "$results" "${thread_results[@]}"

if [ "${BENCH_PLUGIN_ONLY:-}" != "1" ]; then
  echo
  BUILD_DIR="$build_dir" SKIP_BUILD=1 "$root/scripts/bench-render.sh" "$@"
  echo
  BUILD_DIR="$build_dir" "$root/scripts/bench-window.sh" "$@"
fi
