#!/usr/bin/env bash
# The sample world in the real client: qvserver started as scripts/run starts
# it (the sample scenario, the path map and the data folder's tables), the
# client on a virtual X display driven to the world with a new role, a while
# in it. The client's own log must show the player's figure and the
# scenario's creatures made with their models (the merchant, the wolves and
# the tigers of the NPC table, the player's school model), the creatures
# coming into view and nothing of the world refused; the world layer must
# still be drawn at the end, and the merchant's dialogue must show its two
# pages when the drive talks to it and follows its link, the level-up
# guide its monster page, and the member frame of the merchant's companion
# once its team invitation is accepted.
#   qvserver_play_test.sh VIREO QVSERVER SHOTCHECK DATA_DIR DRIVE WORLD_CHECKS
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
for line in "s2c_enter_game refused" "(s2c_user_enter_scene) refused" "(s2c_grid_enter) refused" \
            "(s2c_grid_changed) refused"; do
  grep -qF -- "$line" "$clog" && fail "the client refused: $line"
done
# The models of the player's school (school 0: user_em) and of the
# scenario's classes, loaded for the creatures that show them.
for act in user_em npc_merchant wolf tiger; do
  grep -qE "load model.actor.$act\.qva" "$clog" || fail "no creature was made with the model '$act'"
done
# The beasts' blows are shown: their skill has release parameters in the
# skill table the client loads, naming effects of the data set (the target
# mark "eff_point" is the user operation's, not a skill's).
grep -qE "Can not find the skill|LOG_PROCESS_ERROR\((pActionRelease->)?m_pReleaseParam\)" "$clog" &&
  fail "a creature's release was refused: $(grep -m1 -E "Can not find the skill|m_pReleaseParam" "$clog")"
missing=$(grep "Can not find the effect" "$clog" | grep -v "effect eff_point\." | sed -n 1p)
[ -z "$missing" ] || fail "a release names an effect the data set lacks: $missing"
entered=$(grep -c "CGameSystemSyncClt: .*进入视野" "$clog")
[ "$entered" -ge 5 ] || fail "only $entered creatures came into view"
# Every creature that came into view is logged with its name.
grep -qF "CGameSystemSyncClt:  进入视野" "$clog" && fail "a creature came into view without its name"
# A creature whose figure the presentation could not finish is reported.
if grep -qF "nPresentCreInitFlag" "$clog"; then
  echo "note: the presentation did not finish some creatures' figures: $(grep -B1 -F "nPresentCreInitFlag" "$clog" | sed -n 1p)"
fi
[ -n "${QV_WINDOW_SHOTS:-}" ] && mkdir -p "$QV_WINDOW_SHOTS" && cp "$work/run/screenshots/world.jpg" "$QV_WINDOW_SHOTS/"
"$shotcheck" "$work/run/screenshots/world.jpg" "$checks" || fail "the world layer is not drawn"
# The merchant's two pages in the NPC dialogue (the drive talks to it and follows its link),
# the level-up guide's monster page and the companion's member frame.
for page in talk talk2 guide team_play; do
  [ -n "${QV_WINDOW_SHOTS:-}" ] && mkdir -p "$QV_WINDOW_SHOTS" && cp "$work/run/screenshots/$page.jpg" "$QV_WINDOW_SHOTS/"
  "$shotcheck" "$work/run/screenshots/$page.jpg" "$(dirname "$drive")/$page.checks" || fail "the window of $page is not drawn"
done
echo "ok: the player and $entered creature views with their models in the sample world"
exit 0
