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
source "$(dirname "$0")/qvserver_drive_common.sh"
drive_client
"$shotcheck" "$work/run/screenshots/death.jpg" "$checks" || fail "the death panel is not drawn"
echo "ok: the death panel showed and accepting the revive closed it"
exit 0
