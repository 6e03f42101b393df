#!/usr/bin/env bash
# qvserver end to end as a program: "adduser" reads the password and the PIN
# from a pipe, stores only their digests and refuses what it must; the server
# started with --record (and the data folder's tables) serves a login over a
# raw loopback socket, and both capture files decode with qvnet. Every wait is
# bounded.
#   qvserver_cli_test.sh QVSERVER QVNET DATA_DIR
set -u
qvserver=$(realpath "$1")
qvnet=$(realpath "$2")
data=$(realpath "$3")
dir=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir" || exit 1
status=0
fail() { echo "FAIL: $*"; status=1; }
md5() { printf '%s' "$1" | md5sum | cut -d' ' -f1; }

# Adding accounts: the digests are stored, never the texts.
printf 'secret\nsecret\n' | "$qvserver" adduser hero --accounts a.txt > out.txt 2> err.txt || fail "adduser hero"
grep -qx "hero $(md5 secret) -" a.txt || fail "hero's line: $(cat a.txt)"
printf 'other\nother\n1234\n1234\n' | "$qvserver" adduser pinned --accounts a.txt --pin >> out.txt 2>> err.txt ||
  fail "adduser pinned --pin"
grep -qx "pinned $(md5 other) $(md5 1234)" a.txt || fail "pinned's line: $(cat a.txt)"
if grep -q -e secret -e other -e 1234 out.txt err.txt; then fail "a secret reached the terminal"; fi
cp a.txt before.txt
# Refusals: the name taken (by case too), passwords that differ, a PIN with
# letters, a bad name, no input; the file stays as it was.
for input in "HERO|x\nx\n|" "new|a\nb\n|" "new|a\na\n12a\n12a\n|--pin" "a/b|x\nx\n|" "new||"; do
  name=${input%%|*}; rest=${input#*|}; text=${rest%%|*}; extra=${rest#*|}
  # shellcheck disable=SC2086
  if printf "$text" | "$qvserver" adduser "$name" --accounts a.txt $extra > /dev/null 2> err.txt; then
    fail "adduser $name $extra was accepted"
  fi
  [ "$(wc -l < err.txt)" -ge 1 ] || fail "adduser $name: no reason given"
  cmp -s a.txt before.txt || fail "adduser $name changed the file"
done

# Serving with a record: a refused login over a raw socket.
"$qvserver" --accounts a.txt --roles r.txt --record rec --items "$data" > log.txt 2>&1 &
server=$!
port=
for _ in $(seq 1 200); do
  port=$(sed -n 's/.*login server on port \([0-9][0-9]*\),.*/\1/p' log.txt)
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || { echo "server did not start"; cat log.txt; exit 1; }
# An unscrambled frame: flags 0x40, no bits, 35 bytes, sequence 0; message
# 5001 with seven values and the account "hx".
exec 3<>"/dev/tcp/127.0.0.1/$port"
printf '\x40\x00\x00\x23\x00\x00\x00\x89\x13\x01\x00\x00\x00\x02\x00\x00\x00\x03\x00\x00\x00\x03\x00hx\x00\x04\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' >&3
for _ in $(seq 1 200); do
  grep -q "login refused" log.txt && break
  sleep 0.05
done
exec 3>&-
kill -TERM "$server"
wait "$server"
rc=$?
server=
[ $rc -eq 0 ] || fail "server exit status $rc"
grep -qx stopped log.txt || fail "server did not stop cleanly: $(cat log.txt)"
"$qvnet" decode --from client --file rec.client > client.txt || fail "client capture: $(cat client.txt)"
grep -q "message 5001, 33 bytes" client.txt || fail "client capture: $(cat client.txt)"
"$qvnet" decode --from server --file rec.server > server.txt || fail "server capture: $(cat server.txt)"
grep -q "message 5005, 18 bytes: 10 00" server.txt || fail "server capture: $(cat server.txt)"
grep -q "seq 1, message 5001, 1 bytes: 0B" server.txt || fail "server capture: $(cat server.txt)"
exit $status
