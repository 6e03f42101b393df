#!/usr/bin/env bash
# The demo presets in the real client: qvserver on loopback, the client on a
# virtual X display driven to the world with a new role. The role's first
# entry names its actor row to the misc system (the client logs it), then the
# demo key (NUM1 on the number pad, pressed as the window brings keys) asks for the next preset;
# the server answers and the preset's text shows over the world: the shot
# before the key holds no yellow text where the shot after it does.
#   qvserver_demo_key_test.sh VIREO QVSERVER SHOTCHECK DATA_DIR DRIVE CHECKS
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
grep -qF "key NUM1 runs RequestChangeUser()" "$clog" || fail "the demo key ran no command"
grep -qF "chat: [system] Demo 2: the second school" "$clog" || fail "the second preset's text did not come"
grep -qF "s2c_user_born: row 0: 4 default shortcut(s)" "$clog" || fail "the new role's actor row did not come"
# The text's place over the world: none before the key, lit after it.
printf 'size 800 600\nwarm 420 280 610 316 0 0\n' >"$work/born.checks"
"$shotcheck" "$work/run/screenshots/born.jpg" "$work/born.checks" || fail "text over the world before the key"
"$shotcheck" "$work/run/screenshots/demo.jpg" "$checks" || fail "the preset's text is not drawn"
echo "ok: a new role entered with its actor row and the demo key switched the preset"
exit 0
