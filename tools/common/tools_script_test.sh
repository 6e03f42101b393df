#!/usr/bin/env bash
# scripts/tools knows every program it is to build: each data generator the
# build registers (given as arguments) is in its list, each listed program
# lies where its folder says, and a name it does not know is refused.
#   tools_script_test.sh SCRIPT SOURCE_DIR GENERATOR_TARGET...
set -u
script=$1
source_dir=$2
shift 2
fail=0
list=$(bash "$script" --list) || { echo "FAIL: --list failed"; exit 1; }
for target in "$@"; do
  awk -v t="$target" '$2 == t { found = 1 } END { exit !found }' <<<"$list" ||
    { echo "FAIL: the data generator '$target' is not among the programs scripts/tools builds"; fail=1; }
done
while read -r name target folder; do
  grep -qE "add_executable\\($target[ )]" "$source_dir/$folder/CMakeLists.txt" 2>/dev/null ||
    { echo "FAIL: '$name': no target '$target' in $folder/CMakeLists.txt"; fail=1; }
done <<<"$list"
bash "$script" nosuch >/dev/null 2>&1
[ $? -eq 2 ] || { echo "FAIL: an unknown program name was not refused"; fail=1; }
[ "$fail" -eq 0 ] && echo "ok: $(wc -l <<<"$list") programs, the $# data generators among them"
exit "$fail"
