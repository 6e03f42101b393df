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
errors=$(mktemp "${TMPDIR:-/tmp}/$name.XXXXXX.err")
trap 'rm -f "$report" "$errors"' EXIT

smoke() {
  QV_BENCH_SMOKE=1 "$program" --benchmark_min_time=0 --benchmark_repetitions=1 \
    --benchmark_out="$report" --benchmark_out_format=json "$@" 2>"$errors"
  status=$?
  cat "$errors" >&2
}
smoke "$@"
# The leak checker's own tracer can crash while it stops a many-threaded
# program at exit (it says so, "LeakSanitizer has encountered a fatal
# error"): that is the tool failing, not the program. On some machines it
# fails every time for the same program, so the second run goes without the
# leak checker; the address and undefined-behaviour checks stay on, and the
# program's tests check its leaks.
if [ "$status" -ne 0 ] && grep -q "LeakSanitizer has encountered a fatal error" "$errors"; then
  echo "smoke: $name: the leak checker itself failed; running once more without it" >&2
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" smoke "$@"
fi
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
