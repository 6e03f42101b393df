#!/usr/bin/env bash
# Runs one benchmark program once through, as the test tree's "bench" tests
# do: every benchmark in it, one repetition of as few iterations as the
# library allows (QV_BENCH_SMOKE shrinks the fixed counts and times that some
# benchmarks set, bench/qv_bench.h). It asserts no speed. It fails when the
# program exits non-zero (an error, a crash, a sanitizer report), runs no
# benchmark, or a benchmark reports an error: Google Benchmark exits 0 after
# state.SkipWithError, so the errors are read from its JSON report.
#   bench/smoke.sh PROGRAM [ARGS...]
set -uo pipefail
program=${1:?usage: smoke.sh PROGRAM [ARGS...]}
shift
name=$(basename "$program")
report=$(mktemp "${TMPDIR:-/tmp}/$name.XXXXXX.json")
trap 'rm -f "$report"' EXIT

QV_BENCH_SMOKE=1 "$program" --benchmark_min_time=0 --benchmark_repetitions=1 \
  --benchmark_out="$report" --benchmark_out_format=json "$@"
status=$?
if [ "$status" -ne 0 ]; then
  echo "smoke: $name exited with status $status" >&2
  exit 1
fi
runs=$(grep -c '"run_type":' "$report" || true)
if [ "$runs" -eq 0 ]; then
  echo "smoke: $name ran no benchmark" >&2
  exit 1
fi
# One line per failed benchmark: its name and the error it gave.
failed=$(grep -E '"(name|error_message)":' "$report" | grep -B1 '"error_message":' | grep -v '^--$' |
  sed -E 's/^ *"(name|error_message)": "(.*)",?$/\2/' | paste -d'\t' - -)
if [ -n "$failed" ]; then
  while IFS=$'\t' read -r bench message; do
    echo "smoke: $name: $bench failed: $message" >&2
  done <<<"$failed"
  exit 1
fi
echo "smoke: $name ran $runs benchmarks"
