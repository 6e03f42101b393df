#!/usr/bin/env bash
# A game window in the real client: qvserver on a scenario, the client on a
# virtual X display driven to the world with a new role and then to the
# window; its screenshot must show the pixels a check file names. More
# CHECKS SHOT pairs judge more screenshots of the same run.
#   qvserver_window_test.sh VIREO QVSERVER SHOTCHECK DATA_DIR DRIVE SCENARIO CHECKS SHOT [CHECKS SHOT]...
# Ports are free ones the server picks, every file is in a scratch folder.
# QV_WINDOW_SHOTS=DIR keeps a copy of the judged screenshot there.
set -uo pipefail
vireo=$(realpath "$1")
qvserver=$(realpath "$2")
shotcheck=$(realpath "$3")
data=$(realpath "$4")
drive=$(realpath "$5")
scenario=$(realpath "$6")
shift 6
pairs=()
while [ $# -ge 2 ]; do pairs+=("$(realpath "$1")" "$2"); shift 2; done
[ $# -eq 0 ] && [ ${#pairs[@]} -gt 0 ] || { echo "usage: CHECKS SHOT pairs after the scenario"; exit 2; }
source "$(dirname "$0")/qvserver_drive_common.sh"
drive_client
for ((i = 0; i < ${#pairs[@]}; i += 2)); do
  checks=${pairs[i]} shot=${pairs[i + 1]}
  [ -n "${QV_WINDOW_SHOTS:-}" ] && mkdir -p "$QV_WINDOW_SHOTS" && cp "$work/run/screenshots/$shot.jpg" "$QV_WINDOW_SHOTS/"
  "$shotcheck" "$work/run/screenshots/$shot.jpg" "$checks" || fail "the window '$shot' is not drawn as it should be"
  echo "ok: the window '$shot' showed what its checks name"
done
exit 0
