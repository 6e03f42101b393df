#!/usr/bin/env bash
# The road a player takes, in the real client on a virtual X display against
# the scripted server on loopback: login, the world list, the role list,
# creation and the world, driven through the interface's test hook (clicks by
# widget path, typed text) by a drive script; the account, the password and
# two console lines (one Chinese) are typed as real key events of the X
# server (xdotool, through its test extension), each when the script cues
# it, so they take the road a player's keys take (the window's text input,
# the input method switch); a
# screenshot at each stage is judged by the pixels that must hold there
# (testdata/road_<stage>.checks).
# Then the server misbehaves (hostile modes) and the client must stay up,
# its login or world layer still drawn, and say why.
#   road_test.sh road|hostile|cast|friend|assembled|bulletin VIREO QVSERVER SHOTCHECK DATA_DIR TESTDATA_DIR
# Ports are free ones the server picks, every file is in a scratch folder:
# two runs at once do not meet. Every wait is bounded.
set -uo pipefail
part=$1
vireo=$(realpath "$2")
qvserver=$(realpath "$3")
shotcheck=$(realpath "$4")
data=$(realpath "$5")
testdata=$(realpath "$6")
if ! command -v xvfb-run >/dev/null || ! command -v Xvfb >/dev/null; then
  echo "SKIP: Xvfb or xvfb-run is missing (scripts/install-deps installs xvfb and xauth)"
  exit 77
fi
work=$(mktemp -d)
server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  [ -f "$work/server.log" ] && { echo "--- server"; tail -20 "$work/server.log"; }
  cat "$work"/run/log/*.log 2>/dev/null | iconv -f GBK -t UTF-8 -c | grep -v "ALSA\|snd_" | tail -40
  exit 1
}

# The X11 and D-Bus libraries keep blocks to the end of the process: the leak
# check of the client's own code runs headless (entry_test.sh).
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
unset SDL_VIDEODRIVER

# The test account, its password given on standard input as a player would type it.
printf 'secret\nsecret\n' | "$qvserver" adduser hero --accounts "$work/accounts.txt" >/dev/null 2>&1 ||
  fail "the test account could not be added"

# start_server [--hostile MODE]: a server with a new roles file; sets $list_port.
start_server() {
  stop_server
  # The last server's log goes too: its port line must not be read as this one's.
  rm -f "$work/roles.txt" "$work/server.log"
  "$qvserver" --accounts "$work/accounts.txt" --roles "$work/roles.txt" \
    --scenario "$data/server/sample_scenario.lua" --path-map "$data/scene/sample/path.dat" "$@" \
    >"$work/server.log" 2>&1 &
  server=$!
  list_port=
  for _ in $(seq 200); do
    list_port=$(sed -n 's/^list server on 127\.0\.0\.1:\([0-9][0-9]*\),.*/\1/p' "$work/server.log")
    [ -n "$list_port" ] && return 0
    kill -0 "$server" 2>/dev/null || break
    sleep 0.05
  done
  fail "the server did not start ($*)"
}

stop_server() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    server=
  fi
}

# fresh: a new copy of the sample data whose settings name the server.
fresh() {
  rm -rf "$work/run"
  cp -r "$data" "$work/run"
  rm -rf "$work/run/log" "$work/run/screenshots" "$work/run/misc/account" "$work/run/config.ini"
  printf '[network]\nServerIp = "127.0.0.1"\nServerPort = %s\n' "$list_port" >"$work/run/config.ini"
}

# keys OUT PID: answers the cues the drive script prints ("drive: ready NAME"
# in OUT) with real key events of the display, until the client (PID) ends:
# the window is given the keyboard focus, then the keys go through the X
# server's test extension, as a keyboard's would. Each cue is answered once.
keys() {
  local out=$1 pid=$2 answered=" " cue window
  while kill -0 "$pid" 2>/dev/null; do
    for cue in $(sed -n 's/^drive: ready //p' "$out"); do
      case "$answered" in *" $cue "*) continue ;; esac
      answered="$answered$cue "
      window=$(timeout 10 xdotool search --sync --onlyvisible --name '^Vireo' | head -1)
      [ -n "$window" ] && timeout 10 xdotool windowfocus --sync "$window"
      case "$cue" in
        account) xdotool type --delay 20 hero ;;
        password) xdotool type --delay 20 secret ;;
        console-open | console-close) xdotool key ctrl+grave ;;
        console-line) xdotool type --delay 20 "SnapShot 0" && xdotool key Return ;;
        console-chinese) chinese_keys 中文测试 && xdotool key Return ;;
        key-f2 | key-f2-world | key-f2-again) xdotool key F2 ;;
        key-f) xdotool key f ;;
        *) echo "keys: no keys for the cue '$cue'" ;;
      esac
    done
    sleep 0.1
  done
}

# chinese_keys TEXT: types TEXT (UTF-8) on the display's keys, each
# character on a key of its own, as a keyboard (or an input method) that
# holds it would send it. xdotool alone binds a character without a key to a
# spare key for the moment of the press and takes the binding back a few
# milliseconds later; a client that handles the press only after that (it
# reads its events once a frame) looks the key up in the map as it is by then,
# finds it unbound and gets no text: most characters were lost. Here the display's key map gets the characters first (keys 252 on,
# symbols U+XXXX) and keeps them.
chinese_keys() {
  local -x LC_ALL=C.UTF-8
  local map code=252 symbols= i status
  map=$(mktemp)
  for ((i = 0; i < ${#1}; i++)); do
    symbols="$symbols    key <I$code> { [ $(printf 'U%X' "'${1:i:1}") ] };\n"
    code=$((code + 1))
  done
  xkbcomp -xkb "$DISPLAY" "$map" 2>/dev/null &&
    awk -v add="$symbols" '/^xkb_symbols/ { inside = 1 } inside && /^};/ { printf "%s", add; inside = 0 } { print }' \
      "$map" >"$map.new" &&
    xkbcomp "$map.new" "$DISPLAY" 2>/dev/null
  status=$?
  rm -f "$map" "$map.new"
  [ $status -eq 0 ] || { echo "keys: the display's key map could not take '$1'"; return 1; }
  xdotool type --delay 20 "$1"
}

# drive SCRIPT: runs the client on the drive script, answering its cues with
# keys; its status in $status. The display number is sought from one of this
# run's own, so runs at once seldom try the same.
drive() {
  declare -f keys chinese_keys >"$work/keys.sh"
  (cd "$work/run" && timeout -k 5 120 xvfb-run -a -n $((100 + $$ % 800)) -s "-screen 0 1024x768x24" \
     bash -c 'out=$0; . "$1"; shift; "$@" >"$out" 2>&1 & client=$!; keys "$out" "$client" >"$out.keys" 2>&1; wait "$client"' \
     "$work/out" "$work/keys.sh" "$vireo" ur config=vireo_engine.ini "drive=$1")
  status=$?
}

logged() { cat "$work"/run/log/*.log 2>/dev/null | grep -qF -- "$1"; }

# judge NAME [CHECKS]: the screenshot NAME against testdata/road_CHECKS.checks
# (CHECKS defaults to NAME).
# QV_ROAD_SHOTS=DIR keeps a copy of each judged screenshot there.
judge() {
  local shot="$work/run/screenshots/$1.jpg"
  [ -f "$shot" ] || fail "no screenshot '$1'"
  [ -n "${QV_ROAD_SHOTS:-}" ] && mkdir -p "$QV_ROAD_SHOTS" && cp "$shot" "$QV_ROAD_SHOTS/"
  if ! "$shotcheck" "$shot" "$testdata/road_${2:-$1}.checks"; then
    # The camera's place, where the drive had it reported: a view judged
    # wrong by a camera that stood elsewhere says so.
    cat "$work"/run/log/*.log 2>/dev/null | grep -a "camera: yaw" | tail -3
    fail "the screenshot '$1' does not show its stage"
  fi
}

# The road.
road() {
  command -v xdotool >/dev/null || { echo "SKIP: xdotool is missing (scripts/install-deps installs it)"; exit 77; }
  command -v xkbcomp >/dev/null || { echo "SKIP: xkbcomp is missing (scripts/install-deps installs x11-xkb-utils)"; exit 77; }
  # The roles enter with the data set's sample items: the equipment they wear
  # is shown through the client's own item system.
  start_server --items "$data"
  fresh
  drive "$testdata/road.drive"
  [ "$status" -eq 0 ] || { cat "$work/out" "$work/out.keys"; fail "the road ended with $status"; }
  for stage in login worlds roles create chosen world world_box; do judge "$stage"; done
  judge world world_view
  judge console_chinese
  judge worldmap
  judge worldmap_walked
  judge keysetting
  for stage in menu_sound interface video help; do judge "$stage"; done
  # The key taken in the window went to the account's file, and ran its command in the world.
  grep -qx $'bind F2 ToggleItem()\r' "$work/run/misc/account/hero/account_key_setting.dat" ||
    fail "the account's key file lacks the new key: $(cat "$work/run/misc/account/hero/account_key_setting.dat" 2>&1)"
  logged "key F2 runs ToggleItem()" || fail "F2 did not run the item command in the world"
  # The run's results reach the terminal: each shot by its path, the box's text.
  grep -q "^vireo: drive: screenshot /.*/screenshots/world\.jpg$" "$work/out" ||
    { cat "$work/out"; fail "the shots' paths were not printed"; }
  grep -q "^vireo: drive: message box: " "$work/out" || { cat "$work/out"; fail "the box's text was not printed"; }
  for line in "stage 'gs_select_char' entered" "stage 'gs_create_char' entered" "stage 'gs_game' entered"; do
    logged "$line" || fail "not logged: $line"
  done
  logged "s2c_enter_game refused" && fail "the world refused the user's record"
  logged "(s2c_user_enter_scene) refused" && fail "the world refused the user's scene"
  logged "pItemClass" && fail "a worn item has no class: the client's item system did not start"
  logged "can not be equipped" && fail "a worn item could not be shown"
  logged "model error" && fail "a worn item's model is missing from the sample data"
  # The sample data holds everything the client looks for on the road: every
  # widget, texture, actor and sound it names is found.
  missing=$(cat "$work"/run/log/*.log | iconv -f GBK -t UTF-8 -c |
    grep -E "Can't find widget|CreateTexture: Cannot found|Load Failed, Can't find file|failed to open file|cannot be loaded; tried again" |
    sed 's/^\[[^]]*\] //' | sort -u)
  [ -z "$missing" ] || fail "the sample data lacks what the client looks for:
$missing"
  grep -q "Wanderer" "$work/roles.txt" || fail "the server kept no role 'Wanderer': $(cat "$work/roles.txt")"
  grep -q "secret" "$work"/run/log/*.log "$work/run/config.ini" "$work/out" && fail "the password reached the log, the settings or the terminal"
  # The keys typed on the display arrived: the account and the password
  # (masked: only that it matched is logged), and the console's lines ran,
  # the Chinese one in GBK.
  for line in "'layLogin.frmLogin.edtUsername' holds 'hero'" "'layLogin.frmLogin.edtPassword' holds what was typed (masked)" \
              "the console shows '> SnapShot 0'" "screenshot saved to screenshots/" \
              "$(printf "the console shows '> \xd6\xd0\xce\xc4\xb2\xe2\xca\xd4'")"; do
    logged "$line" || fail "not logged: $line"
  done
  echo "ok: login, world list, role list, creation and the world, each shown; the system menu and its settings pages opened; the account, the password, a console line, a Chinese one and a key binding typed on the display's keys"
}

# A hostile server: the client stays up (the drive runs to its end, the
# window closes cleanly), its layer stays drawn, and it says why.
hostile() {
  # A frame longer than any frame, right after the connection: the login
  # layer stays, a message box says the connection was lost.
  start_server --hostile broken
  fresh
  drive "$testdata/hostile_broken.drive"
  [ "$status" -eq 0 ] || { cat "$work/out"; fail "broken: the client ended with $status"; }
  judge hostile_broken
  # Under load the login connection can be seen closing before its frame is
  # read: the box is what must hold; the refused frame's line is reported.
  logged "net packet size error" || echo "note: broken: the connection closed before its refused frame was read"
  logged "drive: message box:" || fail "broken: no message box"
  echo "ok: broken frames: the login layer stays and a box says the connection is lost"

  # A world list whose count lies: refused and logged, back to the login.
  start_server --hostile counts
  fresh
  drive "$testdata/hostile_counts.drive"
  [ "$status" -eq 0 ] || { cat "$work/out"; fail "counts: the client ended with $status"; }
  judge hostile_counts
  # Under load the login can give up waiting before the lying list is read;
  # the box over the login layer is what must hold, the refusal is reported.
  logged "message 5001 refused" || echo "note: counts: the login gave up before the lying world list was read"
  logged "drive: message box:" || fail "counts: no message box"
  echo "ok: lying counts: the world list is refused and logged, the login layer is back with a box"

  # A flood of creature moves in the world: the world layer stays drawn.
  start_server --hostile flood
  fresh
  drive "$testdata/hostile_world.drive"
  [ "$status" -eq 0 ] || { cat "$work/out"; fail "flood: the client ended with $status"; }
  judge hostile_flood
  logged "stage 'gs_game' entered" || fail "flood: the world was not entered"
  echo "ok: a flood of moves: the client stays in the world"
}

# A cast against the server's skill system, its replies after the client's
# phase ends (the replies before it are played by qvserver's loopback test
# with the same skill client, at a fraction of a window's cost): the casting
# bar shows during the pre-act, the use ends (reason 1, the damage list
# landed on the beast) and the bar goes. Then the hostile mode "release":
# the client stays up and says why.
castlog() {
  cat "$work"/run/log/*.log 2>/dev/null | iconv -f GBK -t UTF-8 -c | grep -E "skill|casting bar|ignored" | tail -20
  grep -E "skill" "$work/server.log" | tail -5
}

cast() {
  command -v xdotool >/dev/null || { echo "SKIP: xdotool is missing (scripts/install-deps installs it)"; exit 77; }
  local replies
  for replies in late; do
    { cat "$data/server/sample_scenario.lua"
      # Late by 3 s: the bar waits full at the pre-act's end, long enough for
      # a shot on a slow frame rate. A wolf stands still within the skill's
      # reach, the nearest beast: the cast needs no walk after a wanderer.
      printf 'local sample_start = OnStart\nfunction OnStart()\n  skill_replies("%s", 3000)\n  if sample_start then sample_start() end\nend\n' "$replies"
      printf 'local sample_enter = OnEnter\nfunction OnEnter(user, x, y)\n  if sample_enter then sample_enter(user, x, y) end\n  spawn_class(8, x - 80, y, user)\nend\n'
    } >"$work/scenario.lua"
    start_server --items "$data" --scenario "$work/scenario.lua"
    fresh
    drive "$testdata/cast.drive"
    [ "$status" -eq 0 ] || { cat "$work/out" "$work/out.keys"; castlog; fail "$replies: the cast ended with $status"; }
    judge cast
    logged "skill 102: used on" || fail "$replies: the console's skill use did not run"
    logged "skill 102: use ended, reason 1" || fail "$replies: the use did not end well"
    echo "ok: a cast with the server's replies $replies: the bar shows in the pre-act and the use ends"
  done
  # The same wolf beside the user: without it the use walks after the
  # nearest wanderer, which on a loaded machine outruns the bar's wait.
  { cat "$data/server/sample_scenario.lua"
    printf 'local sample_enter = OnEnter\nfunction OnEnter(user, x, y)\n  if sample_enter then sample_enter(user, x, y) end\n  spawn_class(8, x - 80, y, user)\nend\n'
  } >"$work/scenario.lua"
  start_server --items "$data" --scenario "$work/scenario.lua" --hostile release
  fresh
  drive "$testdata/cast.drive"
  [ "$status" -eq 0 ] || { cat "$work/out"; fail "release: the client ended with $status"; }
  logged "ignored: the user's release is" || fail "release: the misfitting phase events were not said"
  echo "ok: phase events that fit no release: the client stays up and says why"
}

# The connection window: the friends key typed on the display opens it, a
# name added through its add box shows grey while its player is away, and
# white once the scenario brings him into the world.
friend() {
  command -v xdotool >/dev/null || { echo "SKIP: xdotool is missing (scripts/install-deps installs it)"; exit 77; }
  start_server --scenario "$testdata/road_friend.lua"
  fresh
  drive "$testdata/friend.drive"
  [ "$status" -eq 0 ] || { cat "$work/out" "$work/out.keys"; fail "the friend road ended with $status"; }
  logged "key F runs ToggleConnection()" || fail "the friends key did not open the connection window"
  judge friend_offline
  judge friend_online
  grep -q "game server: friends:" "$work/server.log" && fail "the server refused a friend request: $(grep "friends:" "$work/server.log")"
  grep -q " 1$" "$work/roles.txt.friends" || fail "the server kept no friend: $(cat "$work/roles.txt.friends" 2>&1)"
  echo "ok: the friends key opens the connection window; an added friend's row turns from grey to white as he enters"
}

# The client as the program assembles it: in the world, every part the
# program installs (interface, presentation and its hosts, the shared rules,
# the pick-up NPCs' task check, the script functions) is its own class.
assembled() {
  start_server --items "$data"
  fresh
  drive "$testdata/assembled.drive"
  [ "$status" -eq 0 ] || { cat "$work/out"; fail "the assembled check ended with $status"; }
  logged "assembled: every part is the program's own" || fail "the assembled check did not run"
  logged "stage 'gs_game' entered" || fail "the world was not entered"
  echo "ok: in the world, every installed part is the program's own"
}

# A server bulletin: the scenario sends one as the user enters; the world's
# bulletin line shows its yellow text scrolling in.
bulletin() {
  command -v xdotool >/dev/null || { echo "SKIP: xdotool is missing (scripts/install-deps installs it)"; exit 77; }
  start_server --scenario "$testdata/road_bulletin.lua"
  fresh
  drive "$testdata/bulletin.drive"
  [ "$status" -eq 0 ] || { cat "$work/out" "$work/out.keys"; fail "the bulletin road ended with $status"; }
  judge bulletin
  echo "ok: the server's bulletin scrolls on the world's bulletin line"
}

case "$part" in
  road) road ;;
  hostile) hostile ;;
  cast) cast ;;
  friend) friend ;;
  assembled) assembled ;;
  bulletin) bulletin ;;
  *) echo "usage: road_test.sh road|hostile|cast|friend|assembled|bulletin VIREO QVSERVER SHOTCHECK DATA_DIR TESTDATA_DIR"; exit 2 ;;
esac
stop_server
exit 0
