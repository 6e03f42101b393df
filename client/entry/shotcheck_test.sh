#!/usr/bin/env bash
# vireo_shotcheck's check 'unlike' on two cuts of the road's console
# screenshots: "> 中文测试" in the interface's font holds, "> ????????"
# (the question marks a line shows when its bytes are not drawn as Chinese)
# fails, naming the cells alike; a rectangle that does not cut into equal
# cells is a bad check file.
#   shotcheck_test.sh SHOTCHECK TESTDATA_DIR
set -uo pipefail
shotcheck=$1
testdata=$2/shotcheck
fail() { echo "FAIL: $*"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$shotcheck" "$testdata/console_glyphs.jpg" "$testdata/console_line.checks" >"$work/out" 2>&1 ||
  { cat "$work/out"; fail "four Chinese glyphs were not taken for four characters"; }
"$shotcheck" "$testdata/console_marks.jpg" "$testdata/console_line.checks" >"$work/out" 2>&1
status=$?
[ $status -eq 1 ] || { cat "$work/out"; fail "question marks ended with $status, not 1"; }
grep -q "unlike 25 11 73 22 4 10: cells 0 and 1 differ in [0-9] pixels" "$work/out" ||
  { cat "$work/out"; fail "the marks' failure does not name the cells alike"; }
grep -q "faint" "$work/out" && { cat "$work/out"; fail "the marks' cells were taken for empty"; }
for bad in "unlike 25 11 73 22 5 10" "unlike 25 11 73 22 1 10" "unlike 25 11 73 22 4" "unlike 0 0 96 20 96 1"; do
  printf 'size 120 30\n%s\n' "$bad" >"$work/bad.checks"
  "$shotcheck" "$testdata/console_glyphs.jpg" "$work/bad.checks" >"$work/out" 2>&1
  status=$?
  [ $status -eq 2 ] || { cat "$work/out"; fail "'$bad' was read (status $status)"; }
done
echo "ok: glyphs differ cell by cell, question marks repeat; uneven cells are refused"
