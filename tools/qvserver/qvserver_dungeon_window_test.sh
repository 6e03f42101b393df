#!/usr/bin/env bash
# The dungeon windows in the real client: qvserver on the dungeon scenario,
# the client on a virtual X display driven to the world with a new role,
# through founding a dungeon team and into a training run; the run's
# screenshot must show the pixels the check file names. A new role is of
# level 1, so the copy of the data lets a role of any level found a team.
#   qvserver_dungeon_window_test.sh VIREO QVSERVER SHOTCHECK DATA_DIR DRIVE SCENARIO CHECKS SHOT
# QV_WINDOW_SHOTS=DIR keeps a copy of the judged screenshot there.
set -uo pipefail
vireo=$(realpath "$1")
qvserver=$(realpath "$2")
shotcheck=$(realpath "$3")
data=$(realpath "$4")
drive=$(realpath "$5")
scenario=$(realpath "$6")
checks=$(realpath "$7")
shot=$8
source "$(dirname "$0")/qvserver_drive_common.sh"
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
for settings in "$work"/run/local/*/config/dungeon.lua; do
  [ -f "$settings" ] && sed -i 's/^DungeonTeamCreateNeedLevel = .*/DungeonTeamCreateNeedLevel = 1/' "$settings"
done
drive_again "$drive"
[ -n "${QV_WINDOW_SHOTS:-}" ] && mkdir -p "$QV_WINDOW_SHOTS" && cp "$work/run/screenshots/$shot.jpg" "$QV_WINDOW_SHOTS/"
[ -f "$work/run/screenshots/$shot.jpg" ] || fail "no screenshot '$shot' was taken"
"$shotcheck" "$work/run/screenshots/$shot.jpg" "$checks" || fail "the window '$shot' is not drawn as it should be"
echo "ok: the window '$shot' showed what its checks name"
exit 0
