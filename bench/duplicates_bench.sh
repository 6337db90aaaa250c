#!/usr/bin/env bash
# The cleanup's duplicate finder against jdupes, rdfind and fdupes on one generated tree (thousands of files,
# a few GB, with same-length non-duplicates), warm in the page cache. Prints each tool's best wall time of
# three runs, its peak memory, the bytes it read (rchar of that run) and its time as a ratio to Vorn's.
#   MB=3000 bash bench/duplicates_bench.sh
set -euo pipefail
mb=${MB:-3000}
bin=${BUILD:?set BUILD to the Release build folder}/bench/dup_driver
[ -x "$bin" ] || { echo "duplicates_bench: $bin is not built (make bench)" >&2; exit 1; }
for tool in jdupes rdfind fdupes; do
  command -v "$tool" >/dev/null || { echo "duplicates_bench: $tool is not installed (scripts/install-deps bench)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-dup-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
tree=$work/home/tree
mkdir -p "$work/home"
echo "duplicates_bench: building about $mb MB under $tree"
"$bin" make "$tree" "$mb"
cat $(find "$tree" -type f) >/dev/null  # warm the cache once for every tool

declare -A wall mem bytes
measure() {
  local name=$1; shift
  local best= best_mem= best_bytes=
  for _ in 1 2 3; do
    rm -f "$work/rdfind.txt"
    "$bin" measure "$@" 2>"$work/m" >/dev/null || { cat "$work/m" >&2; exit 1; }
    read -r t m b < <(tail -n 1 "$work/m")
    if [ -z "$best" ] || awk -v a="$t" -v c="$best" 'BEGIN { exit !(a < c) }'; then best=$t; best_mem=$m; best_bytes=$b; fi
  done
  wall[$name]=$best; mem[$name]=$best_mem; bytes[$name]=$best_bytes
}

measure "vorn cleanup.duplicates" "$bin" dups "$tree"
measure "jdupes -r -q" jdupes -r -q "$tree"
measure "rdfind -dryrun true" rdfind -dryrun true -outputname "$work/rdfind.txt" "$tree"
measure "fdupes -r -q" fdupes -r -q "$tree"

printf '\nduplicate finding, %s MB tree\n' "$mb"
printf '  %-26s %9s %10s %12s %14s\n' tool "wall s" "peak MB" "read MB" "time / vorn"
base="vorn cleanup.duplicates"
for name in "$base" "jdupes -r -q" "rdfind -dryrun true" "fdupes -r -q"; do
  awk -v n="$name" -v t="${wall[$name]}" -v m="${mem[$name]}" -v r="${bytes[$name]}" -v b="${wall[$base]}" \
    'BEGIN { printf "  %-26s %9.2f %10.1f %12.1f %13.2fx\n", n, t, m / 1024, r / 1048576, (b > 0 ? t / b : 0) }'
done
