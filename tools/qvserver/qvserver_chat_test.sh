#!/usr/bin/env bash
# Chat between two real clients through the scripted server on loopback:
# Bee enters the world first, then Ash; each drive script says and whispers
# through the console ("say", "whisper") and waits for the other's lines in
# the in-game console, where the clients show chat for now. Ash's own
# channel table lets a 250-byte line go, the server's allows 200: the server
# refuses it with a system line. Bee's whisper to a name no one has comes
# back as a system line and reaches no one else.
# Ash also types a line into the chat window; Bee's screenshot must show
# text lit in the first chat tab's display box.
#   qvserver_chat_test.sh VIREO QVSERVER DATA_DIR TESTDATA_DIR [SHOTCHECK]
# Ports are free ones the server picks, every file is in a scratch folder.
set -uo pipefail
vireo=$(realpath "$1")
qvserver=$(realpath "$2")
data=$(realpath "$3")
testdata=$(realpath "$4")
shotcheck=${5:+$(realpath "$5")}
if ! command -v xvfb-run >/dev/null || ! command -v Xvfb >/dev/null; then
  echo "SKIP: Xvfb or xvfb-run is missing (scripts/install-deps installs xvfb and xauth)"
  exit 77
fi
work=$(mktemp -d)
server=
first=
cleanup() {
  if [ -n "$first" ]; then kill "$first" 2>/dev/null; wait "$first" 2>/dev/null; fi
  if [ -n "$server" ]; then kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
# A client's log in UTF-8 (its copy: a grep -q that stops early breaks the pipe).
log() { cat "$work/$1"/log/*.log 2>/dev/null | iconv -f GBK -t UTF-8 -c; }
fail() {
  echo "FAIL: $*"
  [ -f "$work/server.log" ] && { echo "--- server"; tail -20 "$work/server.log"; }
  for who in bee ash; do
    echo "--- $who"
    tail -20 "$work/$who.out" 2>/dev/null
    log "$who" | grep -v "ALSA\|snd_" | grep -E "chat|drive|refused|ERRO" | tail -20
  done
  exit 1
}
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
unset SDL_VIDEODRIVER

for account in bee ash; do
  printf 'secret\nsecret\n' | "$qvserver" adduser "$account" --accounts "$work/accounts.txt" >/dev/null 2>&1 ||
    fail "the account $account could not be added"
done
"$qvserver" --accounts "$work/accounts.txt" --roles "$work/roles.txt" \
  --scenario "$data/server/sample_scenario.lua" --path-map "$data/scene/sample/path.dat" --items "$data" \
  >"$work/server.log" 2>&1 &
server=$!
list_port=
for _ in $(seq 400); do
  list_port=$(sed -n 's/^list server on 127\.0\.0\.1:\([0-9][0-9]*\),.*/\1/p' "$work/server.log")
  [ -n "$list_port" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
[ -n "$list_port" ] || fail "the server did not start"

# Each client in its own copy of the data; Ash's channel table lets nearby
# speech run to 1000 bytes.
long=$(printf 'word %.0s' $(seq 50))
for who in bee ash; do
  mkdir -p "$work/$who"
  cp -r "$data"/. "$work/$who"
  rm -rf "$work/$who/log" "$work/$who/screenshots" "$work/$who/misc/account" "$work/$who/config.ini"
  printf '[network]\nServerIp = "127.0.0.1"\nServerPort = %s\n' "$list_port" >"$work/$who/config.ini"
done
sed -i 's/^1,1,0,200,/1,1,0,1000,/' "$work/ash/local/common/gs_chat/channel_info.csv"
grep -q '^1,1,0,1000,' "$work/ash/local/common/gs_chat/channel_info.csv" || fail "the client's channel table was not changed"
sed 's/@ACCOUNT@/bee/; s/@ROLE@/Bee/' "$testdata/chat_road.drive.in" >"$work/bee.drive"
cat "$testdata/chat_first.drive" >>"$work/bee.drive"
sed 's/@ACCOUNT@/ash/; s/@ROLE@/Ash/' "$testdata/chat_road.drive.in" >"$work/ash.drive"
sed "s/@LONG@/$long/" "$testdata/chat_second.drive" >>"$work/ash.drive"

# run WHO N: the client on its own virtual display (from number N's range),
# its output in WHO.out; paced as qvserver_drive_common.sh says.
run() {
  (cd "$work/$1" && exec timeout -k 5 300 xvfb-run -a -n $((100 + $$ % 400 + $2 * 400)) \
     -s "-screen 0 1024x768x24" "$vireo" ur config=vireo_engine.ini "frame_ms=${QV_DRIVE_FRAME_MS:-100}" \
     "drive=$work/$1.drive") >"$work/$1.out" 2>&1
}
run bee 0 &
first=$!
for _ in $(seq 1800); do
  grep -q "^drive: ready world" "$work/bee.out" 2>/dev/null && break
  kill -0 "$first" 2>/dev/null || fail "Bee's client ended before the world"
  sleep 0.1
done
grep -q "^drive: ready world" "$work/bee.out" || fail "Bee did not reach the world"
run ash 1
[ $? -eq 0 ] || fail "Ash's client ended with an error"
wait "$first"
status=$?
first=
[ "$status" -eq 0 ] || fail "Bee's client ended with $status"

log bee >"$work/bee.log"
log ash >"$work/ash.log"
for line in "chat: [near] Ash: hello from Ash" "chat: [private] Ash: psst" "chat: [system] chat: Ghost is not in the world"; do
  grep -qF -- "$line" "$work/bee.log" || fail "Bee did not see: $line"
done
grep -qF "chat: [near] Ash: hello by hand" "$work/bee.log" || fail "Bee did not see the line Ash typed"
if [ -n "$shotcheck" ]; then
  shot=$(ls "$work"/bee/screenshots/chat_window*.jpg 2>/dev/null | head -1)
  [ -n "$shot" ] || fail "Bee's screenshot of the chat window is missing"
  # The first tab's display box (layout/chat.xml: frMove at 0,356, the box
  # at 4,22 in it, 398 x 170): the lines' glyphs are lit there.
  printf 'lit 6 380 400 546 40\n' >"$work/chat.checks"
  "$shotcheck" "$shot" "$work/chat.checks" || fail "Bee's chat tab shows no text"
fi
for line in "chat: [near] Bee: hello from Bee" "chat: [system] chat: the line is longer than 200 bytes"; do
  grep -qF -- "$line" "$work/ash.log" || fail "Ash did not see: $line"
done
# Bee's whisper went to no one; Ash's long line reached no one.
grep -qF "are you there" "$work/ash.log" && fail "Ash saw Bee's whisper to another"
grep -qF "word word word" "$work/bee.log" && fail "Bee saw the line the server refused"
echo "ok: two clients chatted through the server"
exit 0
