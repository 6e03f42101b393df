#!/usr/bin/env bash
# The shortcut bars kept across sessions in the real client: qvserver on
# loopback, the client on a virtual X display. The first session creates a
# role, opens the character window's action page and drags the attack action
# onto the main bar's last slot as a hand does it (pressed, moved and
# released there, through the desktop's mouse input), then quits at once: the
# arrangement goes to the server as the client leaves, not a minute later. The
# server is then stopped and started again on the same stores, and the second
# session enters with the same role and finds the action on that slot. Both
# screenshots are judged at the
# slot's pixels.
#   qvserver_shortcut_test.sh VIREO QVSERVER SHOTCHECK DATA_DIR DRIVE RELOG_DRIVE SCENARIO CHECKS
# QV_WINDOW_SHOTS=DIR keeps copies of the screenshots there.
set -uo pipefail
vireo=$(realpath "$1")
qvserver=$(realpath "$2")
shotcheck=$(realpath "$3")
data=$(realpath "$4")
drive=$(realpath "$5")
relog=$(realpath "$6")
scenario=$(realpath "$7")
checks=$(realpath "$8")
source "$(dirname "$0")/qvserver_drive_common.sh"
drive_client
grep -qF "uipressdrag: layWorld.frmAll.frmAction.btNormal3 put down on layWorld.frSystemButton.btMainShortcut9" "$clog" ||
  fail "the attack action was not dragged onto the main bar by press, move and release"
[ -n "${QV_WINDOW_SHOTS:-}" ] && mkdir -p "$QV_WINDOW_SHOTS" && cp "$work/run/screenshots/dragged.jpg" "$QV_WINDOW_SHOTS/"
"$shotcheck" "$work/run/screenshots/dragged.jpg" "$checks" || fail "the dragged action is not on the main bar"
rm -f "$work/run/screenshots/relog.jpg"
restart_server
drive_again "$relog"
[ -n "${QV_WINDOW_SHOTS:-}" ] && cp "$work/run/screenshots/relog.jpg" "$QV_WINDOW_SHOTS/"
"$shotcheck" "$work/run/screenshots/relog.jpg" "$checks" || fail "the main bar did not come back as it was left"
echo "ok: the attack action dragged onto the main bar came back in the next session"
exit 0
