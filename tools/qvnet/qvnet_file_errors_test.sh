#!/usr/bin/env bash
# "qvnet decode --file" on what is no capture file: a directory, a device, a
# file over the size limit (sparse, so nothing is written) and a missing file
# each end with exit status 1 and one line on the error output, at once.
set -u
qvnet=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
truncate -s 67108865 "$dir/huge.bin"
status=0
for path in "$dir" /dev/zero "$dir/huge.bin" "$dir/missing.bin"; do
  timeout 20 "$qvnet" decode --file "$path" > "$dir/out" 2> "$dir/err"
  rc=$?
  lines=$(wc -l < "$dir/err")
  if [ $rc -ne 1 ] || [ "$lines" -ne 1 ] || [ -s "$dir/out" ]; then
    echo "decode --file $path: status $rc, $lines error lines"; cat "$dir/err"; status=1
  else
    echo "decode --file $path: $(cat "$dir/err")"
  fi
done
exit $status
