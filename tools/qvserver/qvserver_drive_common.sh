# Shared by the tests that drive the real client against qvserver on a virtual
# X display: sourced after the caller has set vireo, qvserver, data, drive and
# scenario. It skips (77) without Xvfb, makes the scratch folder $work (removed
# at exit, the server stopped), and gives log (the client's log in UTF-8),
# $clog, fail MESSAGE and drive_client: qvserver with the scenario on free
# ports and a test account, then the client on a copy of the data driven by
# the drive script into the world; its log is copied to $clog.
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
# The client's log in UTF-8. The checks grep its copy: a grep -q that stops
# early would break the pipe of a reader, which pipefail takes as a failure.
log() { cat "$work"/run/log/*.log 2>/dev/null | iconv -f GBK -t UTF-8 -c; }
clog="$work/client.log"
fail() {
  echo "FAIL: $*"
  # QV_WINDOW_SHOTS=DIR keeps the screenshots a failed run took and the
  # client's log, to see why.
  if [ -n "${QV_WINDOW_SHOTS:-}" ] && mkdir -p "$QV_WINDOW_SHOTS"; then
    cp "$work"/run/screenshots/*.jpg "$QV_WINDOW_SHOTS/" 2>/dev/null
    log >"$QV_WINDOW_SHOTS/client.log"
  fi
  [ -f "$work/server.log" ] && { echo "--- server"; tail -20 "$work/server.log"; }
  echo "--- client"
  log | grep -v "ALSA\|snd_" | tail -40
  exit 1
}
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
unset SDL_VIDEODRIVER

drive_client() {
  printf 'secret\nsecret\n' | "$qvserver" adduser hero --accounts "$work/accounts.txt" >/dev/null 2>&1 ||
    fail "the test account could not be added"
  start_server
  cp -r "$data" "$work/run"
  rm -rf "$work/run/log" "$work/run/screenshots" "$work/run/misc/account" "$work/run/config.ini"
  printf '[network]\nServerIp = "127.0.0.1"\nServerPort = %s\n' "$list_port" >"$work/run/config.ini"
  drive_again "$drive"
}

# qvserver on the scratch folder's stores; list_port is its list server's port.
start_server() {
  "$qvserver" --accounts "$work/accounts.txt" --roles "$work/roles.txt" \
    --scenario "$scenario" --path-map "$data/scene/sample/path.dat" --items "$data" \
    >>"$work/server.log" 2>&1 &
  server=$!
  list_port=
  for _ in $(seq 400); do
    list_port=$(sed -n 's/^list server on 127\.0\.0\.1:\([0-9][0-9]*\),.*/\1/p' "$work/server.log" | tail -1)
    [ -n "$list_port" ] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.05
  done
  [ -n "$list_port" ] || fail "the server did not start"
}

# The server stopped and started again on the same stores (what it keeps
# only in memory is gone); the client's settings follow its new port.
restart_server() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  server=
  : >"$work/server.log"
  start_server
  sed -i "s/^ServerPort *=.*/ServerPort = $list_port/" "$work/run/config.ini"
  grep -q "^ServerPort = $list_port\$" "$work/run/config.ini" || fail "the client's settings name no server port"
}

# The client once more on the same copy of the data and the same server,
# driven by another script (a second session of the same account).
# The client draws at most a frame every QV_DRIVE_FRAME_MS milliseconds (100
# unless set; 0: as fast as it can). Uncapped, it kept a core busy through
# the drive's pauses, which are most of a run: these runs, two at a time,
# used 1.7 cores unpaced and 1.05 paced, and ctest lets two of them share a
# processor (label "drive"). The steps are timed by the clock, not by
# frames, and a world frame under the sanitizers takes some 140 ms anyway.
drive_again() {
  (cd "$work/run" && timeout -k 5 300 xvfb-run -a -n $((100 + $$ % 800)) -s "-screen 0 1024x768x24" \
     "$vireo" ur config=vireo_engine.ini "frame_ms=${QV_DRIVE_FRAME_MS:-100}" "drive=$1") >"$work/out" 2>&1
  status=$?
  [ "$status" -eq 0 ] || { cat "$work/out"; fail "the client ended with $status"; }

  log >"$clog"
  grep -qF "stage 'gs_game' entered" "$clog" || fail "the world was not entered"
}
