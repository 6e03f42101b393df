#!/usr/bin/env bash
# Checks the project's documents: every relative link of a Markdown file
# names a file or folder that exists, and the top README stays short enough
# to read in a few minutes (under 12 KB; the rest belongs in docs/ or beside
# the folder it describes).
#   docs/check-docs.sh [SOURCE_DIR]      (default: this checkout)
set -uo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root" || exit 2
status=0
while IFS= read -r doc; do
  dir=$(dirname "$doc")
  while IFS= read -r target; do
    case "$target" in http://* | https://* | mailto:* | \#*) continue ;; esac
    path=${target%%#*}
    if [ ! -e "$dir/$path" ]; then
      echo "check-docs: $doc links to $target, which does not exist" >&2
      status=1
    fi
  done < <(grep -o '](\([^)]*\))' "$doc" | sed 's/^](\(.*\))$/\1/')
done < <(find . -name '*.md' -not -path './build*' -not -path './.git/*' -not -path './Testing/*' | sort)
size=$(wc -c <README.md)
if [ "$size" -ge 12288 ]; then
  echo "check-docs: README.md is $size bytes; keep it under 12288 and move detail into docs/" >&2
  status=1
fi
exit $status
