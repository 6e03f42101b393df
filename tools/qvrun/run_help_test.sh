#!/usr/bin/env bash
# scripts/run --help answers before any build: with a build folder that does
# not exist and cmake, ninja and dpkg-query that fail when called, it must
# exit 0, leave the folder unmade, and list every switch line of vireo --help
# (the client's) and of qvrun --help (the viewer's).
set -u
script=$1 qvrun=$2 vireo=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/bin"
for tool in cmake ninja dpkg-query; do
  printf '#!/bin/sh\necho "%s was called" >&2\nexit 9\n' "$tool" >"$dir/bin/$tool"
  chmod +x "$dir/bin/$tool"
done
fail=0
for switch in --help -h; do
  out=$(PATH="$dir/bin:$PATH" QV_RUN_BUILD_DIR="$dir/build" bash "$script" frames=3 "$switch" 2>&1)
  status=$?
  [ "$status" -eq 0 ] || { echo "$switch: exit status $status"; fail=1; }
  [ ! -e "$dir/build" ] || { echo "$switch: the build folder was made"; fail=1; }
  grep -q "was called" <<<"$out" && { echo "$switch: a build tool ran"; fail=1; }
  grep -q "^usage: scripts/run" <<<"$out" || { echo "$switch: no usage line"; fail=1; }
  # The switch lines (indented) of each program's help, in order, as a block
  # under its heading.
  block() { sed -n "/^$1 switches/,/^[^ ]/p" <<<"$out" | grep '^  '; }
  want=$("$vireo" --help | grep '^  ')
  have=$(block Client)
  [ "$want" = "$have" ] || { echo "$switch: the client's switches differ from vireo --help:"; diff <(echo "$want") <(echo "$have"); fail=1; }
  want=$("$qvrun" --help | grep '^  ')
  have=$(block Viewer)
  [ "$want" = "$have" ] || { echo "$switch: the viewer's switches differ from qvrun --help:"; diff <(echo "$want") <(echo "$have"); fail=1; }
done
[ "$fail" -eq 0 ] || { echo "--- output:"; echo "$out"; }
exit "$fail"
