#!/usr/bin/env bash
# The client in a real window on a virtual X display (Xvfb), on a copy of the
# sample data: it shows the loading picture, then the first stage; a
# screenshot taken through the console is a JPEG of the window holding the
# loading picture's pixels; closing the window ends it with 0
# and the settings file rewritten in place (no temporary left). Then the X
# server killed under a running client ends it with 1 and a message.
#   window_test.sh VIREO SHOTCHECK DATA_DIR
set -uo pipefail
vireo=$1
shotcheck=$2
data=$3
if ! command -v xvfb-run >/dev/null; then
  echo "xvfb-run is missing (scripts/install-deps installs xvfb)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; cat "$work"/run/log/*.log 2>/dev/null | tail -40; exit 1; }

mkdir -p "$work/run"
cp -r "$data/local" "$data/script" "$data/ui" "$data/misc" "$work/run/"
(cd "$data" && cp --parents model/actor/ui_mapself.qva minimap/minimap_arrow.tga "$work/run/")   # the world map's
cp "$data/client_game.ini" "$data/vireo_engine.ini" "$work/run/"
printf '[Graph]\nW = 640\nH = 480\n' >"$work/run/config.ini"
old_config=$(stat -c %i "$work/run/config.ini")

# The X11 and D-Bus libraries keep blocks to the end of the process: the leak
# check of the client's own code runs headless (entry_test.sh).
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
(cd "$work/run" && env -u SDL_VIDEODRIVER xvfb-run -a -s "-screen 0 1024x768x24" \
   "$vireo" ur config=vireo_engine.ini frames=30 "exec=SnapShot 0") >"$work/out" 2>&1
status=$?
[ "$status" -eq 0 ] || { cat "$work/out"; fail "exit status $status"; }

log=$(cat "$work"/run/log/*.log)
loading=$(grep -n "loading picture 'login_loading' shown" <<<"$log" | head -1 | cut -d: -f1)
stage=$(grep -n "stage 'gs_start' entered" <<<"$log" | head -1 | cut -d: -f1)
[ -n "$loading" ] && [ -n "$stage" ] && [ "$loading" -lt "$stage" ] || fail "loading picture, then the first stage"
grep -q "loading picture 'login_loading' not found" <<<"$log" && fail "the loading picture was not found"
echo "ok: the loading picture, then the first stage"

shot=$(ls "$work"/run/screenshots/DOVudeRave_*.jpg 2>/dev/null | head -1)
[ -n "$shot" ] || fail "no screenshot"
read -r width height r g b < <("$shotcheck" "$shot") || fail "the screenshot is not a JPEG"
[ "$width" -gt 0 ] && [ "$height" -gt 0 ] || fail "screenshot size $width x $height"
# Taken at once after the start, the shot holds the last frame shown: the
# loading picture, whose middle is its diagonal band 0xF0D060 drawn with the
# vertex colour 0x303030 (each channel times 0x30 / 255): about 45 39 18.
near() { [ "$1" -ge $(($2 - 10)) ] && [ "$1" -le $(($2 + 10)) ]; }
near "$r" 45 && near "$g" 39 && near "$b" 18 || fail "the middle of the screenshot is $r $g $b, not the picture's band"
echo "ok: a ${width}x${height} JPEG screenshot holding the loading picture"

[ "$(stat -c %i "$work/run/config.ini")" != "$old_config" ] || fail "config.ini not rewritten by a new file"
grep -q "ServerPort" "$work/run/config.ini" || fail "config.ini lacks the merged settings"
grep -q "^W = 640" "$work/run/config.ini" || fail "the player's own value was not kept"
[ -z "$(ls "$work/run" | grep -v -x -e config.ini -e log -e local -e script -e ui -e misc -e screenshots \
        -e client_game.ini -e vireo_engine.ini -e model -e minimap)" ] || fail "files left beside config.ini: $(ls "$work/run")"
echo "ok: exit 0 with config.ini replaced"

# The display going away under the running client (the X server killed): it
# ends by its usual road with a clear message and status 1, not by Xlib's
# exit from inside the frame (whose static destructors ran under it).
command -v Xvfb >/dev/null || { echo "SKIP: Xvfb is missing for the display's loss"; exit 0; }
rm -rf "$work/run/log"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" 2>"$work/xvfb.out" &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=$(head -1 "$work/display")
[ -n "$display" ] || { kill "$xvfb" 2>/dev/null; fail "Xvfb did not start"; }
(cd "$work/run" && DISPLAY=":$display" timeout -k 5 120 env -u SDL_VIDEODRIVER "$vireo" ur config=vireo_engine.ini) \
  >"$work/out" 2>&1 &
client=$!
for _ in $(seq 600); do
  grep -qs "stage 'gs_start' entered" "$work"/run/log/*.log && break
  kill -0 "$client" 2>/dev/null || break
  sleep 0.1
done
grep -qs "stage 'gs_start' entered" "$work"/run/log/*.log || { kill "$xvfb"; wait "$client"; cat "$work/out"; fail "the first stage was not entered"; }
kill "$xvfb"
wait "$xvfb" 2>/dev/null
wait "$client"
status=$?
grep -q "AddressSanitizer" "$work/out" && { cat "$work/out"; fail "the sanitizer spoke when the display went away"; }
[ "$status" -eq 1 ] || { cat "$work/out"; fail "exit status $status when the display went away, not 1"; }
grep -q "vireo: the display went away; the client ends" "$work/out" || { cat "$work/out"; fail "no message for the display's loss"; }
grep -q "the display went away" "$work"/run/log/*.log || fail "the log does not say the display went away"
# The whole teardown ran: the last line of the client's exit.
grep -q "^log written to " "$work/out" || { cat "$work/out"; fail "the client did not end by its usual road"; }
echo "ok: the display's loss ends the client with status 1 and says so"
