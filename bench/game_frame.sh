#!/usr/bin/env bash
# The world frame as the game plays it: qvserver on loopback with a crowd of
# COUNT creatures of the sample scenario's kinds round the user (0: the
# sample scenario itself, its merchant and four beasts with the rest of its
# world), the real client (vireo) on a virtual X display driven into the
# world with a new role, and the client's own report of its main thread's
# processor time per frame over SECONDS (the drive step "framecpu"), the
# figure BM_WorldFrame in bench_sync measures. Runs the given build's
# programs; pin it as the benchmarks are pinned (taskset -c 4-7) and leave
# LP_NUM_THREADS unset, as for BM_WorldFrame.
#   bench/game_frame.sh [BUILD_DIR (build/rel)] [COUNT (200)] [SECONDS (10)]
# It prints the client's line "drive: frame cpu X ms a frame over N frames
# ..., P ms of it the present" and the frame's own work without the present
# (the window system's copy of the frame on a software renderer, left out
# of the drawing goals as BM_WorldFrame leaves out its read-back);
# GAME_FRAME_SHOT=FILE keeps the screenshot taken before the span.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build/rel}")
count=${2:-200}
seconds=${3:-10}
case "$count" in '' | *[!0-9]*) echo "game_frame: COUNT is a number, not '$count'" >&2; exit 2 ;; esac
case "$seconds" in '' | *[!0-9]* | 0) echo "game_frame: SECONDS is a number above 0, not '$seconds'" >&2; exit 2 ;; esac
vireo=$build/client/entry/vireo
qvserver=$build/tools/qvserver/qvserver
for program in "$vireo" "$qvserver"; do
  [ -x "$program" ] || { echo "game_frame: $program is not built (cmake --build $build --target vireo qvserver)" >&2; exit 2; }
done
# 77: skipped, as ctest's smoke run takes it.
command -v xvfb-run >/dev/null || { echo "game_frame: xvfb-run is missing (scripts/install-deps)" >&2; exit 77; }
# Under the sanitizers (the test tree's smoke run) the display's libraries
# leak at exit, as in the road tests.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
data=$root/data
work=$(mktemp -d)
server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "game_frame: $*" >&2
  [ -f "$work/server.log" ] && tail -5 "$work/server.log" | sed 's/^/  server: /' >&2
  [ -f "$work/out" ] && tail -15 "$work/out" | sed 's/^/  client: /' >&2
  exit 1
}

if [ "$count" -eq 0 ]; then
  cp "$data/server/sample_scenario.lua" "$work/scenario.lua"
else
  { echo "CROWD = $count"; cat "$root/bench/game/crowd.lua"; } >"$work/scenario.lua"
fi
sed "s/FRAMECPU_SECONDS/$seconds/" "$root/bench/game/enter.drive" >"$work/enter.drive"
printf 'secret\nsecret\n' | "$qvserver" adduser hero --accounts "$work/accounts.txt" >/dev/null 2>&1 ||
  fail "the account could not be added"
"$qvserver" --accounts "$work/accounts.txt" --roles "$work/roles.txt" --scenario "$work/scenario.lua" \
  --path-map "$data/scene/sample/path.dat" --items "$data" >"$work/server.log" 2>&1 &
server=$!
port=
for _ in $(seq 400); do
  port=$(sed -n 's/^list server on 127\.0\.0\.1:\([0-9][0-9]*\),.*/\1/p' "$work/server.log" | tail -1)
  [ -n "$port" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
[ -n "$port" ] || fail "the server did not start"

cp -r "$data" "$work/run"
rm -rf "$work/run/log" "$work/run/screenshots" "$work/run/misc/account" "$work/run/config.ini"
printf '[network]\nServerIp = "127.0.0.1"\nServerPort = %s\n' "$port" >"$work/run/config.ini"
(cd "$work/run" && unset SDL_VIDEODRIVER && timeout -k 5 $((seconds + 400)) \
   xvfb-run -a -n $((100 + $$ % 800)) -s "-screen 0 1024x768x24" "$vireo" ur config=vireo_engine.ini "drive=$work/enter.drive") \
  >"$work/out" 2>&1 || fail "the client ended with $?"
[ -n "${GAME_FRAME_SHOT:-}" ] && cp "$work/run/screenshots/crowd.jpg" "$GAME_FRAME_SHOT"
line=$(grep -a "drive: frame cpu" "$work/out") || fail "the client reported no frame cost"
# The frame's own work leaves the present out, as BM_WorldFrame leaves out
# its end of the scene and read-back.
own=$(echo "$line" | sed -n 's/.*frame cpu \([0-9.]*\) ms a frame.*, \([0-9.]*\) ms of it the present.*/\1 \2/p' |
  awk '{printf "%.2f", $1 - $2}')
echo "$count creatures: ${line#vireo: drive: }; ${own:-?} ms a frame without it"
