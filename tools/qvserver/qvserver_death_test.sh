#!/usr/bin/env bash
# The death panel in the real client: qvserver with a scenario whose beast
# fells the player, the client on a virtual X display driven to the world
# with a new role. The panel must show (its countdown text and accept button
# at the pixels a check file names), and accepting must stand the player up
# (the panel goes; the drive waits for it).
#   qvserver_death_test.sh VIREO QVSERVER SHOTCHECK DATA_DIR DRIVE SCENARIO CHECKS
# Ports are free ones the server picks, every file is in a scratch folder.
set -uo pipefail
vireo=$(realpath "$1")
qvserver=$(realpath "$2")
shotcheck=$(realpath "$3")
data=$(realpath "$4")
drive=$(realpath "$5")
scenario=$(realpath "$6")
checks=$(realpath "$7")
if ! command -v xvfb-run >/dev/null || ! command -v Xvfb >/dev/null; then
  echo "SKIP: Xvfb or xvfb-run is missing (scripts/install-deps installs xvfb and xauth)"
  exit 77
fi
work=$(mktemp -d)
server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
# The client's log in UTF-8. The checks grep its copy: a grep -q that stops
# early would break the pipe of a reader, which pipefail takes as a failure.
log() { cat "$work"/run/log/*.log 2>/dev/null | iconv -f GBK -t UTF-8 -c; }
clog="$work/client.log"
fail() {
  echo "FAIL: $*"
  [ -f "$work/server.log" ] && { echo "--- server"; tail -20 "$work/server.log"; }
  echo "--- client"
  log | grep -v "ALSA\|snd_" | tail -40
  exit 1
}
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
unset SDL_VIDEODRIVER

printf 'secret\nsecret\n' | "$qvserver" adduser hero --accounts "$work/accounts.txt" >/dev/null 2>&1 ||
  fail "the test account could not be added"
"$qvserver" --accounts "$work/accounts.txt" --roles "$work/roles.txt" \
  --scenario "$scenario" --path-map "$data/scene/sample/path.dat" --items "$data" \
  >"$work/server.log" 2>&1 &
server=$!
list_port=
for _ in $(seq 400); do
  list_port=$(sed -n 's/^list server on 127\.0\.0\.1:\([0-9][0-9]*\),.*/\1/p' "$work/server.log")
  [ -n "$list_port" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
[ -n "$list_port" ] || fail "the server did not start"

cp -r "$data" "$work/run"
rm -rf "$work/run/log" "$work/run/screenshots" "$work/run/misc/account" "$work/run/config.ini"
printf '[network]\nServerIp = "127.0.0.1"\nServerPort = %s\n' "$list_port" >"$work/run/config.ini"
(cd "$work/run" && timeout -k 5 300 xvfb-run -a -n $((100 + $$ % 800)) -s "-screen 0 1024x768x24" \
   "$vireo" ur config=vireo_engine.ini "drive=$drive") >"$work/out" 2>&1
status=$?
[ "$status" -eq 0 ] || { cat "$work/out"; fail "the client ended with $status"; }

log >"$clog"
grep -qF "stage 'gs_game' entered" "$clog" || fail "the world was not entered"
"$shotcheck" "$work/run/screenshots/death.jpg" "$checks" || fail "the death panel is not drawn"
echo "ok: the death panel showed and accepting the revive closed it"
exit 0
