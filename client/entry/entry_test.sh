#!/usr/bin/env bash
# The client program's start, run and failures on a copy of the sample data:
#   entry_test.sh VIREO DATA_DIR
# Each case prints one line; the script fails on the first wrong answer.
set -uo pipefail
vireo=$1
data=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-dummy} SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

fail() { echo "FAIL: $*"; exit 1; }

# fresh: a new copy of what the client reads.
fresh() {
  rm -rf "$work/run"
  mkdir -p "$work/run"
  cp -r "$data/local" "$data/script" "$data/ui" "$data/misc" "$work/run/"
  (cd "$data" && cp --parents model/actor/ui_mapself.qva minimap/minimap_arrow.tga "$work/run/")   # the world map's
  cp "$data/client_game.ini" "$data/vireo_engine.ini" "$work/run/"
}

# run EXPECTED_STATUS ARGS...: runs the client in the copy; output in $work/out.
run() {
  local expected=$1
  shift
  (cd "$work/run" && "$vireo" "$@") >"$work/out" 2>&1
  local status=$?
  [ "$status" -eq "$expected" ] || { cat "$work/out"; fail "vireo $* exited $status, not $expected"; }
}

logged() { cat "$work"/run/log/*.log 2>/dev/null | grep -qF -- "$1"; }

fresh
"$vireo" --help | grep -q "usage: vireo ur" || fail "--help"
run 2 ur nosuch=1
grep -q "unknown switch 'nosuch'" "$work/out" || fail "unknown switch not named"
# The frame pacing takes milliseconds from 0 to 1000, nothing else.
for bad in frame_ms=-1 frame_ms=1001 frame_ms=10ms frame_ms= frame_ms; do
  run 2 ur "$bad"
  grep -q "frame_ms must be a number from 0 to 1000" "$work/out" || { cat "$work/out"; fail "$bad"; }
done
# A drive script that is a folder or missing: refused with the reason, before the engine starts.
run 2 ur "drive=$work/run"
grep -q "cannot read the drive script '$work/run': a folder" "$work/out" || { cat "$work/out"; fail "drive=FOLDER"; }
run 2 ur "drive=$work/nosuch.drive"
grep -q "cannot read the drive script '$work/nosuch.drive': No such file" "$work/out" || { cat "$work/out"; fail "drive=MISSING"; }
[ ! -d "$work/run/log" ] || fail "the engine started with a bad drive script"
echo "ok: help, unknown switch and unreadable drive scripts"

fresh
run 1 launcher=/nonexistent/game
grep -q "Please run \[scripts/run\]" "$work/out" || fail "no launcher message"
printf '#!/bin/sh\ntouch "$(dirname "$0")/launched"\n' >"$work/run/game" && chmod +x "$work/run/game"
run 0 "launcher=$work/run/game"
for _ in $(seq 100); do [ -e "$work/run/launched" ] && break; sleep 0.05; done
[ -e "$work/run/launched" ] || fail "launcher not started"
[ ! -d "$work/run/log" ] || fail "the engine started without ur"
echo "ok: the launcher check"

fresh
run 0 ur config=vireo_engine.ini frames=5 frame_ms=20
[ -s "$work/run/config.ini" ] || fail "config.ini not written"
grep -q "ScreenWidth" "$work/run/config.ini" && fail "removed [Graph] item saved"
logged "client init failed" && fail "init failed"
# Plain files without a pack are the normal case: nothing says so.
grep -q "Cannot open package" "$work/out" && { cat "$work/out"; fail "the missing pack was reported"; }
echo "ok: a run of 5 frames ends 0 with the settings saved"

fresh
rm "$work/run/vireo_engine.ini"
run 1 ur config=vireo_engine.ini
grep -q "the engine did not start from 'vireo_engine.ini'" "$work/out" || { cat "$work/out"; fail "engine ini"; }
echo "ok: missing engine configuration"

check_init_failure() {
  local what=$1 line=$2
  run 1 ur config=vireo_engine.ini frames=2
  grep -q "Client init failed" "$work/out" || { cat "$work/out"; fail "$what: no message"; }
  logged "client init failed" || fail "$what: no log line"
  logged "$line" || { cat "$work"/run/log/*.log; fail "$what: '$line' not logged"; }
  [ ! -e "$work/run/config.ini" ] || fail "$what: settings written after a failed start"
  echo "ok: $what"
}
fresh; rm "$work/run/local/local_and_language.ini"
check_init_failure "missing locale index" 'load local\local_and_language.ini failed!'
fresh; rm "$work/run/client_game.ini"
check_init_failure "missing game configuration" "load client_game.ini FAILED"
fresh; rm "$work/run/local/cn/game_special.ini"
check_init_failure "missing special configuration" "Can not find the game special file."
fresh; printf '[game]\nPkEnable = 1\nname = a b\n' >"$work/run/local/cn/game_special.ini"
# "... game_special.ini' 时出错。第 2 行": the file and the line (counted from 0).
check_init_failure "damaged special configuration" "$(printf "game_special.ini' \xca\xb1\xb3\xf6\xb4\xed\xa1\xa3\xb5\xda 2 \xd0\xd0")"
# The terminal names the damaged file and the place; the log never calls it missing.
grep -qF 'local\cn\game_special.ini is damaged at line 2, column' "$work/out" || { cat "$work/out"; fail "damaged file not named on the terminal"; }
logged "Can not find the game special file." && fail "a damaged special configuration called missing"
echo "ok: damaged special configuration named on the terminal"

# A damaged interface stops the start with exit 1 and the file named, and the
# interface is taken down before the graphics device: no crash and no
# sanitizer report at exit. One damage stops it before its fonts (no ui
# folder: the theme), one after them (a layout cut short); the desktop's tests
# start the interface on every other damage of the sample data.
check_ui_failure() {
  local what=$1 file=$2
  run 1 ur config=vireo_engine.ini frames=2
  if grep -qE "AddressSanitizer|LeakSanitizer|runtime error|Segmentation fault|SIGSEGV" "$work/out"; then
    cat "$work/out"
    fail "$what: not a clean exit"
  fi
  grep -qF "the user interface did not start: $file" "$work/out" ||
    { cat "$work/out"; fail "$what: '$file' not named"; }
  [ ! -e "$work/run/config.ini" ] || fail "$what: settings written after a failed start"
  echo "ok: $what"
}
fresh; head -c 700 "$data/ui/layout/login.xml" >"$work/run/ui/layout/login.xml"
check_ui_failure "a layout cut short" "layout/login.xml"
fresh; rm -r "$work/run/ui"
check_ui_failure "no ui folder" "ui/theme/Default/theme.xml"
