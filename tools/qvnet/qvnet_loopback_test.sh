#!/usr/bin/env bash
# Runs "qvnet serve" and "qvnet send" against each other on loopback, with and
# without compression, with seed 0 and a non-zero seed. Every wait is bounded.
set -u
qvnet=$1
dir=$(mktemp -d)
trap 'kill $server 2>/dev/null; rm -rf "$dir"' EXIT
status=0
for seed in 0 99991; do
  for compress in 0 1; do
    "$qvnet" serve --port 0 --seed "$seed" --compress "$compress" > "$dir/serve.log" 2>&1 &
    server=$!
    port=
    for _ in $(seq 1 200); do
      port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$dir/serve.log")
      [ -n "$port" ] && break
      sleep 0.05
    done
    if [ -z "$port" ]; then echo "server did not start"; cat "$dir/serve.log"; exit 1; fi
    out=$(timeout 60 "$qvnet" send --host 127.0.0.1 --port "$port" --count 200 --size 1500 \
          --compress "$compress" --timeout 30000)
    rc=$?
    echo "seed $seed compress $compress: $out"
    if [ $rc -ne 0 ] || [ "$out" != "200 sent, 200 echoed" ]; then status=1; fi
    kill -TERM $server
    wait $server
    src=$?
    if [ $src -ne 0 ] || ! grep -q '^stopped$' "$dir/serve.log" || ! grep -q '^connect 127.0.0.1:' "$dir/serve.log"; then
      echo "server did not stop cleanly ($src)"; cat "$dir/serve.log"; status=1
    fi
  done
done
# A refused port is an error with exit status 1.
out=$(timeout 60 "$qvnet" send --host 127.0.0.1 --port "$port" --count 1 --size 10 --timeout 5000)
rc=$?
echo "closed port: $out"
if [ $rc -ne 1 ]; then status=1; fi
exit $status
