#!/usr/bin/env bash
# The skill window in the real client: qvserver with a wolf beside the
# entering user, the client on a virtual X display driven to the world with
# a new role. The system button must open the window (its trumps page at the
# pixels a check file names) and a click on the first skill button must cast
# the trump's skill on the selected wolf: the server plays the use to its
# end (the client logs the end with reason 1, a use that landed).
#   qvserver_skill_window_test.sh VIREO QVSERVER SHOTCHECK DATA_DIR DRIVE SCENARIO CHECKS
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
"$shotcheck" "$work/run/screenshots/skill_window.jpg" "$checks" || fail "the skill window is not drawn"
grep -qF "skill 11: use ended, reason 1" "$clog" || fail "the click on the skill did not cast it"
echo "ok: the system button opened the skill window and a click on its skill cast it"
exit 0
