#!/usr/bin/env bash
# Builds everything (scripts/build.sh, into build/ or $BUILD_DIR), runs the
# benchmark suite on a headless context and prints one table of its figures
# and ratios. The raw results stay in <build>/bench/results.json.
#
#   scripts/bench.sh [BUNDLE]    BUNDLE: a Velmoran.bundle (default: the one just built)
#
# llvmpipe's speed follows its thread count: set LP_NUM_THREADS to compare
# machines; the table records it. Extra build arguments: BENCH_CMAKE_ARGS.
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
python3 "$root/bench/report.py" "$results"
