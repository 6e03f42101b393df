#!/usr/bin/env bash
# The sample world in the real client: qvserver started as scripts/run starts
# it (the sample scenario, the path map and the data folder's tables), the
# client on a virtual X display driven to the world with a new role, a while
# in it. The client's own log must show the player's figure and the
# scenario's creatures made with their models (the merchant, the wolves and
# the tigers of the NPC table, the player's school model), the creatures
# coming into view and nothing of the world refused; the world layer must
# still be drawn at the end.
#   qvserver_play_test.sh VIREO QVSERVER SHOTCHECK DATA_DIR DRIVE WORLD_CHECKS
# Ports are free ones the server picks, every file is in a scratch folder.
set -uo pipefail
vireo=$(realpath "$1")
qvserver=$(realpath "$2")
shotcheck=$(realpath "$3")
data=$(realpath "$4")
drive=$(realpath "$5")
checks=$(realpath "$6")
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
  --scenario "$data/server/sample_scenario.lua" --path-map "$data/scene/sample/path.dat" --items "$data" \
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
for line in "s2c_enter_game refused" "(s2c_user_enter_scene) refused" "(s2c_grid_enter) refused" \
            "(s2c_grid_changed) refused"; do
  grep -qF -- "$line" "$clog" && fail "the client refused: $line"
done
# The models of the player's school (school 0: user_em) and of the
# scenario's classes, loaded for the creatures that show them.
for act in user_em npc_merchant wolf tiger; do
  grep -qE "load model.actor.$act\.qva" "$clog" || fail "no creature was made with the model '$act'"
done
# The beasts' blows are shown: their skill has release parameters in the
# skill table the client loads, naming effects of the data set (the target
# mark "eff_point" is the user operation's, not a skill's).
grep -qE "Can not find the skill|LOG_PROCESS_ERROR\((pActionRelease->)?m_pReleaseParam\)" "$clog" &&
  fail "a creature's release was refused: $(grep -m1 -E "Can not find the skill|m_pReleaseParam" "$clog")"
missing=$(grep "Can not find the effect" "$clog" | grep -v "effect eff_point\." | sed -n 1p)
[ -z "$missing" ] || fail "a release names an effect the data set lacks: $missing"
entered=$(grep -c "CGameSystemSyncClt: .*进入视野" "$clog")
[ "$entered" -ge 5 ] || fail "only $entered creatures came into view"
# Every creature that came into view is logged with its name.
grep -qF "CGameSystemSyncClt:  进入视野" "$clog" && fail "a creature came into view without its name"
# A creature whose figure the presentation could not finish is reported.
if grep -qF "nPresentCreInitFlag" "$clog"; then
  echo "note: the presentation did not finish some creatures' figures: $(grep -B1 -F "nPresentCreInitFlag" "$clog" | sed -n 1p)"
fi
"$shotcheck" "$work/run/screenshots/world.jpg" "$checks" || fail "the world layer is not drawn"
echo "ok: the player and $entered creature views with their models in the sample world"
exit 0
