#!/usr/bin/env bash
# The misc and demo clients in the real client: qvserver on loopback with a
# scenario that summons each user twice, the client on a virtual X display
# driven to the world with a new role. The role's first entry names its actor
# row to the misc system (the client logs it), whose default shortcuts the
# shortcut bars take and send back to the server; the two summons wait as two
# reminder buttons (their colour where the layout puts them), the first opens
# the oldest summons' box; then the demo key (NUM1 on the number pad, pressed
# as the window brings keys) asks for the next preset, the server answers and
# the preset's text shows over the world: the shot before the key holds no
# yellow text where the shot after it does.
#   qvserver_demo_key_test.sh VIREO QVSERVER SHOTCHECK DATA_DIR DRIVE SCENARIO CHECKS
# Ports are free ones the server picks, every file is in a scratch folder.
set -uo pipefail
vireo=$(realpath "$1")
qvserver=$(realpath "$2")
shotcheck=$(realpath "$3")
data=$(realpath "$4")
drive=$(realpath "$5")
scenario=$(realpath "$6")
checks=$(realpath "$7")
source "$(dirname "$0")/qvserver_drive_common.sh"
drive_client
grep -qF "key NUM1 runs RequestChangeUser()" "$clog" || fail "the demo key ran no command"
grep -qF "chat: [system] Demo 2: the second school" "$clog" || fail "the second preset's text did not come"
grep -qF "s2c_user_born: row 0: 4 default shortcut(s)" "$clog" || fail "the new role's actor row did not come"
# The shortcut bars take the row's shortcuts and send them to the server.
grep -qF "the shortcut bars were not sent" "$clog" && fail "the default shortcuts did not reach the shortcut bars"
grep -qF "reminders: no widget" "$clog" && fail "the reminder buttons are missing from the layout"
grep -q "drive: message box: .*Lord" "$clog" || fail "the first reminder opened no summons box"
# Before the key: two reminder buttons; no text over the world where the
# preset's text comes later.
# (their face's green and its white mark, ui/remind_buttons.bmp)
printf 'size 800 600\ncolour 583 14 48 160 80 40\nlit 580 10 602 32 30\ncolour 553 14 48 160 80 40\nlit 550 10 572 32 30\nwarm 420 280 610 316 0 0\n' >"$work/born.checks"
"$shotcheck" "$work/run/screenshots/born.jpg" "$work/born.checks" || fail "the reminder buttons or the world before the key"
"$shotcheck" "$work/run/screenshots/demo.jpg" "$checks" || fail "the preset's text is not drawn"
echo "ok: a new role got its actor row, two reminders showed and opened, and the demo key switched the preset"
exit 0
