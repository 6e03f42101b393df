#!/usr/bin/env bash
# Runs the viewer headless on the sample world (the data folder's scene,
# actor and model folders linked into a scratch data folder, so the log stays out of the
# sources) in a small window for a few frames: it must exit 0, print the path
# of every screenshot, and each printed file must be a BMP of the window's
# size that is not one flat colour. Its "exec=render wireframe" line runs once
# the world is loaded (the scene answers it). A second run with the same
# switches must draw the same pixels: headless, time moves by whole frames.
set -u
qvrun=$1 data=$2 config=$3 frames=$4 every=$5 width=$6 height=$7
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/data"
ln -s "$data/scene" "$dir/data/scene"
ln -s "$data/actor" "$dir/data/actor"
ln -s "$data/model" "$dir/data/model"
run() {
  "$qvrun" "data=$dir/data" "config=$config" tickms=0 "frames=$frames" headless=1 "shotevery=$every" \
    "shots=$dir/$1" "exec=render wireframe" 2>&1
}
out=$(run shots)
status=$?
fail=0
[ "$status" -eq 0 ] || { echo "exit status $status"; fail=1; }
grep -q "main window ran $frames frames (ended by frames)" <<<"$out" || { echo "the run did not end by frames"; fail=1; }
mapfile -t shots < <(sed -n 's/^qvrun: screenshot //p' <<<"$out")
expected=$(( frames / every + (frames % every ? 1 : 0) ))
[ "${#shots[@]}" -eq "$expected" ] || { echo "${#shots[@]} screenshots printed, $expected expected"; fail=1; }
for shot in "${shots[@]}"; do
  case "$shot" in "$dir/shots/"*) ;; *) echo "screenshot outside the shots folder: $shot"; fail=1 ;; esac
  python3 - "$shot" "$width" "$height" <<'PY' || fail=1
import struct, sys
path, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
data = open(path, "rb").read()
if data[:2] != b"BM":
    sys.exit(f"{path}: not a BMP")
w, h = struct.unpack_from("<ii", data, 18)
bits = struct.unpack_from("<H", data, 28)[0]
offset = struct.unpack_from("<I", data, 10)[0]
if (w, abs(h)) != (width, height):
    sys.exit(f"{path}: {w}x{h}, not {width}x{height}")
step = bits // 8
row = (w * step + 3) & ~3
pixels = {data[offset + y * row + x * step: offset + y * row + x * step + 3] for y in range(abs(h)) for x in range(w)}
if len(pixels) < 16:
    sys.exit(f"{path}: only {len(pixels)} colours; the scene was not drawn")
PY
done
again=$(run again)
for shot in "${shots[@]}"; do
  twin="$dir/again/$(basename "$shot")"
  cmp -s "$shot" "$twin" || { echo "a second run drew $twin unlike $shot"; fail=1; }
done
grep -rq "viewer: scene .* loaded" "$dir/data/log" || { echo "the log does not say the scene loaded"; fail=1; }
grep -q "render wireframe 1" <<<"$out" || { echo "exec=render wireframe did not reach the loaded scene"; fail=1; }
[ "$fail" -eq 0 ] || { echo "--- output:"; echo "$out"; }
exit "$fail"
