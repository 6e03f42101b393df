#!/usr/bin/env bash
# The bag window in the real client: qvserver with the sample scenario and
# the data folder's tables, the client on a virtual X display driven to the
# world with a new role. The system button must open the window, a drag must
# move the first stack to the page's last cell on both sides (the client
# sends the move, the server moves it and answers with both cells, and only
# then does the client hold it there: its log says so), and the screenshot
# must show the window with the stack in its new cell.
#   qvserver_bag_test.sh VIREO QVSERVER SHOTCHECK DATA_DIR DRIVE CHECKS
# Ports are free ones the server picks, every file is in a scratch folder.
set -uo pipefail
vireo=$(realpath "$1")
qvserver=$(realpath "$2")
shotcheck=$(realpath "$3")
data=$(realpath "$4")
drive=$(realpath "$5")
checks=$(realpath "$6")
scenario="$data/server/sample_scenario.lua"
source "$(dirname "$0")/qvserver_drive_common.sh"
drive_client
grep -q "bag window is not made" "$clog" && fail "the bag window was not made"
grep -qF "item drag: done" "$clog" || fail "the bag window did not show for the drag"
first=$(grep -o "item at 0 0 0: class [0-9]* x[0-9]*" "$clog" | sed -n 1p)
[ -n "$first" ] || fail "the first cell held no item at entry"
moved="item at 0 4 5: ${first#item at 0 0 0: }"
grep -qF "item at 0 0 0: none" "$clog" || fail "the first cell still holds its stack after the drag"
grep -qF "$moved" "$clog" || fail "the last cell does not hold the stack ($moved)"
"$shotcheck" "$work/run/screenshots/bag.jpg" "$checks" || fail "the bag window is not drawn as it should be"
echo "ok: the bag window opened and a drag moved ${first#item at 0 0 0: } on both sides"
exit 0
