#!/usr/bin/env bash
# The storage walk against du, gdu and ncdu, and the duplicate-hashing files scan against jdupes, rdfind and
# fdupes, in one run on the same warm tree of synthetic files. Prints wall time, peak memory and the ratio of
# each tool's time to Vorn's. Then the walk's peak memory at half and at the full file count.
#   FILES=500000 bash bench/scan_bench.sh
set -euo pipefail
files=${FILES:-500000}
bin=${BUILD:?set BUILD to the Release build folder}/bench/scan_driver
[ -x "$bin" ] || { echo "scan_bench: $bin is not built (make bench)" >&2; exit 1; }
for tool in du gdu ncdu jdupes rdfind fdupes; do
  command -v "$tool" >/dev/null || { echo "scan_bench: $tool is not installed (scripts/install-deps bench)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "scan_bench: /usr/bin/time is not installed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-scan-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
tree=$work/tree
echo "scan_bench: building $files files under $tree"
"$bin" make "$tree" "$files"

# measure NAME CMD...: best wall time of 3 runs (seconds) and the peak memory of that run (KB)
declare -A wall mem
measure() {
  local name=$1; shift
  local best= best_mem=
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
    read -r t m < "$work/time"
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; best_mem=$m; fi
  done
  wall[$name]=$best
  mem[$name]=$best_mem
}

report() {
  local title=$1 base=$2; shift 2
  printf '\n%s\n' "$title"
  printf '  %-34s %9s %12s %14s\n' tool "wall s" "peak MB" "time / vorn"
  for name in "$base" "$@"; do
    awk -v n="$name" -v t="${wall[$name]}" -v m="${mem[$name]}" -v b="${wall[$base]}" \
      'BEGIN { printf "  %-34s %9.2f %12.1f %13.2fx\n", n, t, m / 1024, (b > 0 ? t / b : 0) }'
  done
}

du -s --apparent-size "$tree" >/dev/null  # warm the cache once for every tool

measure "vorn storage walk" "$bin" xray "$tree"
measure "vorn storage walk (8 threads)" env VORN_SCAN_THREADS=8 "$bin" xray "$tree"
measure "du -s --apparent-size" du -s --apparent-size "$tree"
measure "gdu -n" gdu -n "$tree"
measure "ncdu -o" ncdu -o "$work/ncdu.out" "$tree"
report "storage walk, $files files" "vorn storage walk" "vorn storage walk (8 threads)" \
  "du -s --apparent-size" "gdu -n" "ncdu -o"

measure "vorn files scan + hashing" "$bin" dups "$tree"
measure "jdupes -r" jdupes -r "$tree"
measure "rdfind -dryrun true" rdfind -dryrun true -outputname "$work/rdfind.txt" "$tree"
measure "fdupes -r" fdupes -r "$tree"
report "duplicate finding, $files files" "vorn files scan + hashing" "jdupes -r" "rdfind -dryrun true" "fdupes -r"

# Hashing throughput on large files: two equal files of BIG_MB each, hashed whole by the files scan.
big=$work/big
mkdir -p "$big"
head -c "$(( ${BIG_MB:-512} * 1024 * 1024 ))" /dev/urandom > "$big/one.bin"
cp "$big/one.bin" "$big/two.bin"
cat "$big/one.bin" "$big/two.bin" > /dev/null
measure "vorn files scan + hashing" "$bin" dups "$big"
measure "b3sum --num-threads 1" b3sum --num-threads 1 "$big/one.bin" "$big/two.bin"
measure "b3sum" b3sum "$big/one.bin" "$big/two.bin"
report "hashing, 2 files of ${BIG_MB:-512} MiB" "vorn files scan + hashing" "b3sum --num-threads 1" "b3sum"
rm -rf "$big"

measure "vorn storage walk, half the files" "$bin" xray "$tree/half-a"
printf '\nstorage walk peak memory: %.1f MB at %d files, %.1f MB at %d files\n' \
  "$(awk -v m="${mem[vorn storage walk, half the files]}" 'BEGIN { print m / 1024 }')" $((files / 2)) \
  "$(awk -v m="${mem[vorn storage walk]}" 'BEGIN { print m / 1024 }')" "$files"
"$bin" xray "$tree" 2>&1 | sed 's/^/  /'
"$bin" dups "$tree" 2>&1 | sed 's/^/  /'
