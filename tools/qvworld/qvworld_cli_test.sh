#!/usr/bin/env bash
# qvworld as a program: on a folder that does not exist it says that it made
# it and, as on every run, what it wrote; a second run says nothing of making.
#   qvworld_cli_test.sh QVWORLD
set -u
qvworld=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
out=$("$qvworld" "$dir/new/data") || { echo "FAIL: qvworld exited $?: $out"; exit 1; }
grep -qxF "qvworld: made $dir/new/data (it did not exist)" <<<"$out" || { echo "FAIL: not said: $out"; exit 1; }
grep -qF "qvworld: wrote the sample world to $dir/new/data/scene/sample and its textures to" <<<"$out" ||
  { echo "FAIL: what was written is not said: $out"; exit 1; }
[ -f "$dir/new/data/scene/sample/world.ini" ] || { echo "FAIL: no world written"; exit 1; }
out=$("$qvworld" "$dir/new/data") || { echo "FAIL: second run exited $?"; exit 1; }
grep -q "made" <<<"$out" && { echo "FAIL: the second run says it made the folder: $out"; exit 1; }
echo "ok: a new folder is named, and what was written"
