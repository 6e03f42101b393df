#!/usr/bin/env bash
# Runs scripts/run with a cmake that fails and packages that all look present:
# it must print the step it was on, the end of the captured log and the log's
# path, and exit non-zero without running anything. Then, on a build folder
# that is configured and up to date, a second run must neither query the
# packages again nor configure nor build, print nothing of its own, and start
# qvrun with the data folder and the given switches.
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

calls=$dir/calls
printf '#!/bin/sh\necho "dpkg-query $*" >>"%s"\necho "install ok installed"\n' "$calls" >"$dir/bin/dpkg-query"
printf '#!/bin/sh\necho "cmake $*" >>"%s"\nexit 3\n' "$calls" >"$dir/bin/cmake"
printf '#!/bin/sh\necho "ninja $*" >>"%s"\necho "ninja: no work to do."\n' "$calls" >"$dir/bin/ninja"
chmod +x "$dir/bin/ninja"
: >"$dir/build/build.ninja"
: >"$dir/build/CMakeCache.txt"
mkdir -p "$dir/build/tools/qvrun"
printf '#!/bin/sh\necho "qvrun $*"\n' >"$dir/build/tools/qvrun/qvrun"
chmod +x "$dir/build/tools/qvrun/qvrun"
: >"$calls"
out=$(PATH="$dir/bin:$PATH" QV_RUN_BUILD_DIR="$dir/build" bash "$script" headless=1 frames=30 2>&1)
status=$?
root=$(cd "$(dirname "$script")/.." && pwd)
[ "$status" -eq 0 ] || { echo "second run: exit status $status"; fail=1; }
[ "$out" = "qvrun data=$root/data headless=1 frames=30" ] || { echo "second run printed: $out"; fail=1; }
grep -q "^dpkg-query" "$calls" && { echo "second run queried the packages again"; fail=1; }
grep -q "^cmake" "$calls" && { echo "second run configured or built"; fail=1; }
grep -q "^ninja .*-n" "$calls" || { echo "second run did not ask ninja whether qvrun is current"; fail=1; }
# When qvrun is out of date and the package list changed, the packages are
# checked again.
echo "# changed" >>"$dir/build/.packages-checked"
printf '#!/bin/sh\necho "[1/1] Linking CXX executable tools/qvrun/qvrun"\n' >"$dir/bin/ninja"
: >"$calls"
PATH="$dir/bin:$PATH" QV_RUN_BUILD_DIR="$dir/build" bash "$script" ticks=1 >/dev/null 2>&1
grep -q "^dpkg-query" "$calls" || { echo "a changed stamp did not check the packages again"; fail=1; }
exit "$fail"
