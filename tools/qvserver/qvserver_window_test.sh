#!/usr/bin/env bash
# A game window in the real client: qvserver on a scenario, the client on a
# virtual X display driven to the world with a new role and then to the
# window; its screenshot must show the pixels a check file names.
#   qvserver_window_test.sh VIREO QVSERVER SHOTCHECK DATA_DIR DRIVE SCENARIO CHECKS SHOT
# Ports are free ones the server picks, every file is in a scratch folder.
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
drive_client
[ -n "${QV_WINDOW_SHOTS:-}" ] && mkdir -p "$QV_WINDOW_SHOTS" && cp "$work/run/screenshots/$shot.jpg" "$QV_WINDOW_SHOTS/"
"$shotcheck" "$work/run/screenshots/$shot.jpg" "$checks" || fail "the window '$shot' is not drawn as it should be"
echo "ok: the window '$shot' showed what its checks name"
exit 0
