#!/usr/bin/env bash
# Every program of the project answers --help and -h with its usage on
# standard output and exit status 0, and a switch it does not know with one
# line on standard error naming it and exit status 2; neither writes a file
# (a generator once took "--help" for its output folder).
#   program_cli_test.sh PROGRAM...
set -u
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
fail=0
for program in "$@"; do
  name=${program##*/}
  for help in --help -h; do
    out=$("$program" "$help" 2>"$dir/err")
    status=$?
    [ "$status" -eq 0 ] || { echo "$name $help: exit status $status"; fail=1; }
    grep -q "^usage: " <<<"$out" || { echo "$name $help: no usage line on standard output"; fail=1; }
    [ ! -s "$dir/err" ] || { echo "$name $help: wrote to standard error: $(cat "$dir/err")"; fail=1; }
  done
  out=$("$program" --no-such-switch 2>"$dir/err")
  status=$?
  [ "$status" -eq 2 ] || { echo "$name --no-such-switch: exit status $status, not 2"; fail=1; }
  [ -z "$out" ] || { echo "$name --no-such-switch: wrote to standard output: $out"; fail=1; }
  [ "$(wc -l <"$dir/err")" -eq 1 ] || { echo "$name --no-such-switch: not one line: $(cat "$dir/err")"; fail=1; }
  grep -q -- "--no-such-switch" "$dir/err" || { echo "$name --no-such-switch: the line does not name it"; fail=1; }
  rm -f "$dir/err"
  if [ -n "$(ls -A "$dir")" ]; then
    echo "$name: wrote $(ls -A "$dir")"
    fail=1
    rm -rf "${dir:?}"/* "${dir:?}"/.[!.]* 2>/dev/null
  fi
done
exit "$fail"
