#!/usr/bin/env bash
# Runs scripts/run with a cmake that fails and packages that all look present:
# it must print the step it was on, the end of the captured log and the log's
# path, and exit non-zero without running anything.
set -u
script=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/bin"
printf '#!/bin/sh\necho "install ok installed"\n' >"$dir/bin/dpkg-query"
printf '#!/bin/sh\necho "configure output"\necho "CMake Error: the last words of a failed step"\nexit 3\n' >"$dir/bin/cmake"
chmod +x "$dir/bin/dpkg-query" "$dir/bin/cmake"
out=$(PATH="$dir/bin:$PATH" QV_RUN_BUILD_DIR="$dir/build" bash "$script" ticks=1 2>&1)
status=$?
expected=("run: configuring..."
          "run: that step failed (exit status 3); the end of its log:"
          "    CMake Error: the last words of a failed step"
          "run: full log: $dir/build/run-setup.log")
fail=0
[ "$status" -ne 0 ] || { echo "exit status 0 after a failed step"; fail=1; }
for line in "${expected[@]}"; do
  grep -qxF -- "$line" <<<"$out" || { echo "missing line: $line"; fail=1; }
done
grep -q "installing packages" <<<"$out" && { echo "installed although every package is present"; fail=1; }
[ "$fail" -eq 0 ] || { echo "--- output:"; echo "$out"; }
exit "$fail"
