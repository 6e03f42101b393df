#!/usr/bin/env bash
# The school window in the real client: as qvserver_window_test.sh, with a
# roles file that gives the test account a role of level 35 (a teacher's
# level), so the road selects it instead of making a new one.
#   qvserver_school_window_test.sh VIREO QVSERVER SHOTCHECK DATA_DIR DRIVE SCENARIO CHECKS SHOT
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
printf 'hero 1 Master 1 0 0 0 35\n' >"$work/roles.txt"
drive_client
[ -n "${QV_WINDOW_SHOTS:-}" ] && mkdir -p "$QV_WINDOW_SHOTS" && cp "$work/run/screenshots/$shot.jpg" "$QV_WINDOW_SHOTS/"
"$shotcheck" "$work/run/screenshots/$shot.jpg" "$checks" || fail "the window '$shot' is not drawn as it should be"
echo "ok: the window '$shot' showed what its checks name"
exit 0
