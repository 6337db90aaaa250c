#!/usr/bin/env bash
# The storage walk against du, gdu and ncdu, and the duplicate-hashing files scan against jdupes, rdfind and
# fdupes, in one run on the same warm trees: realistic trees of each size in SIZES, a skewed tree (one
# level-3 folder holding 5/6 of the files) and a shallow one (nothing below level 2). Prints the best wall
# time of REPEAT runs, the peak memory of that run and each tool's time as a multiple of Vorn's.
#   SIZES="100000 1000000" REPEAT=3 bash bench/scan_bench.sh
# TREES=DIR keeps the generated trees in DIR and reuses them (they are otherwise made under /tmp and
# removed at the end); BASE_LIB=path/libvorn_native.so adds another build's engine to every table;
# PARTS="walk dups hash threads" chooses the tables. The threads table sets the walk at each worker count in
# WORKERS against the yardstick walker of the same thread count (scan_driver limit), on the realistic tree of
# the largest size, the skewed, shallow and chain trees and /usr (THREAD_TREES overrides the list of folders).
set -euo pipefail
sizes=${SIZES:-100000 1000000}
repeat=${REPEAT:-3}
bin=${BUILD:?set BUILD to the Release build folder}/bench/scan_driver
[ -x "$bin" ] || { echo "scan_bench: $bin is not built (make bench)" >&2; exit 1; }
for tool in du gdu ncdu jdupes rdfind fdupes b3sum; do
  command -v "$tool" >/dev/null || { echo "scan_bench: $tool is not installed (scripts/install-deps bench)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "scan_bench: /usr/bin/time is not installed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-scan-bench.XXXXXX")
trees=${TREES:-$work/trees}
trap 'rm -rf "$work"' EXIT
mkdir -p "$trees"

tree() {  # tree SHAPE FILES: the path of that tree, made when missing
  local dir=$trees/$1-$2
  [ -e "$dir/.done" ] || { rm -rf "$dir"; "$bin" make "$1" "$dir" "$2" && touch "$dir/.done"; }
  echo "$dir"
}

# measure NAME CMD...: best wall time of REPEAT runs (seconds) and the peak memory of that run (KB); with
# STAT=median, the median run instead (on a busy machine)
declare -A wall mem
measure() {
  local name=$1; shift
  local runs=()
  for _ in $(seq "$repeat"); do
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
    runs+=("$(cat "$work/time")")
  done
  local pick
  pick=$(printf '%s\n' "${runs[@]}" | sort -n | if [ "${STAT:-best}" = median ]; then
    awk '{ a[NR] = $0 } END { print a[int((NR + 1) / 2)] }'; else head -1; fi)
  read -r wall[$name] mem[$name] <<< "$pick"
}

report() {
  local title=$1 base=$2; shift 2
  printf '\n%s\n' "$title"
  printf '  %-34s %9s %10s %13s\n' tool "wall s" "peak MB" "time / vorn"
  for name in "$base" "$@"; do
    [ -n "${wall[$name]:-}" ] || continue
    awk -v n="$name" -v t="${wall[$name]}" -v m="${mem[$name]}" -v b="${wall[$base]}" \
      'BEGIN { printf "  %-34s %9.2f %10.1f %12.2fx\n", n, t, m / 1024, (b > 0 ? t / b : 0) }'
  done
}

walk() {  # walk TITLE DIR
  local dir=$2
  du -s --apparent-size "$dir" >/dev/null  # warm the cache once for every tool
  wall=(); mem=()
  measure "vorn storage walk" "$bin" xray "$dir"
  [ -z "${BASE_LIB:-}" ] || measure "vorn storage walk (base build)" env VORN_NATIVE_LIB="$BASE_LIB" "$bin" xray "$dir"
  measure "vorn storage walk (15 threads)" env VORN_SCAN_THREADS=15 "$bin" xray "$dir"
  measure "du -s --apparent-size" du -s --apparent-size "$dir"
  measure "gdu -n" gdu -n "$dir"
  measure "ncdu -o" ncdu -o "$work/ncdu.out" "$dir"
  report "storage walk, $1" "vorn storage walk" "vorn storage walk (base build)" "vorn storage walk (15 threads)" \
    "du -s --apparent-size" "gdu -n" "ncdu -o"
  walk_mem[$1]=${mem[vorn storage walk]}
}

dups() {  # dups TITLE DIR
  local dir=$2
  # Every file's content into the cache once, for every tool alike.
  find "$dir" -type f -print0 | xargs -0 cat > /dev/null
  wall=(); mem=()
  measure "vorn files scan + hashing" "$bin" dups "$dir"
  [ -z "${BASE_LIB:-}" ] || measure "vorn files scan (base build)" env VORN_NATIVE_LIB="$BASE_LIB" "$bin" dups "$dir"
  measure "jdupes -r" jdupes -r "$dir"
  measure "rdfind -dryrun true" rdfind -dryrun true -outputname "$work/rdfind.txt" "$dir"
  measure "fdupes -r" fdupes -r "$dir"
  report "duplicate finding, $1" "vorn files scan + hashing" "vorn files scan (base build)" "jdupes -r" \
    "rdfind -dryrun true" "fdupes -r"
  awk -v v="${mem[vorn files scan + hashing]}" -v j="${mem[jdupes -r]}" \
    'BEGIN { printf "  vorn peak memory / jdupes peak memory: %.2f\n", v / j }'
}

# threads TITLE DIR: the walk and the yardstick at each worker count, and gdu at its default.
threads() {
  local dir=$2 n
  du -s --apparent-size "$dir" >/dev/null
  printf '\n%s\n' "worker counts, $1"
  printf '  %7s %10s %10s %9s %10s %10s' workers "vorn s" "limit s" "vorn/lim" "vorn MB" "limit MB"
  [ -z "${BASE_LIB:-}" ] && printf '\n' || printf ' %10s %9s %10s\n' "base s" "base/lim" "base MB"
  for n in ${WORKERS:-$(seq 1 15)}; do
    wall=(); mem=()
    measure vorn env VORN_SCAN_THREADS="$n" "$bin" xray "$dir"
    measure limit "$bin" limit "$dir" "$n"
    [ -z "${BASE_LIB:-}" ] || measure base env VORN_NATIVE_LIB="$BASE_LIB" VORN_SCAN_THREADS="$n" "$bin" xray "$dir"
    awk -v n="$n" -v a="${wall[vorn]}" -v b="${wall[limit]}" -v ma="${mem[vorn]}" -v mb="${mem[limit]}" \
      'BEGIN { printf "  %7d %10.3f %10.3f %8.2fx %10.1f %10.1f", n, a, b, (b > 0 ? a / b : 0), ma / 1024, mb / 1024 }'
    if [ -z "${BASE_LIB:-}" ]; then printf '\n'; else
      awk -v c="${wall[base]}" -v b="${wall[limit]}" -v mc="${mem[base]}" \
        'BEGIN { printf " %10.3f %8.2fx %10.1f\n", c, (b > 0 ? c / b : 0), mc / 1024 }'
    fi
  done
  wall=(); mem=()
  measure vorn "$bin" xray "$dir"
  measure gdu gdu -n "$dir"
  awk -v a="${wall[vorn]}" -v b="${wall[gdu]}" -v m="${mem[vorn]}" \
    'BEGIN { printf "  default workers: vorn %.3f s (%.1f MB), gdu -n %.3f s: gdu / vorn %.2fx\n", a, m / 1024, b, (a > 0 ? b / a : 0) }'
}

parts=${PARTS:-walk dups hash}
part() { [[ " $parts " == *" $1 "* ]]; }
declare -A walk_mem
for n in $sizes; do
  dir=$(tree realistic "$n")
  if part walk; then walk "realistic tree, $n files" "$dir"; fi
  if part dups; then dups "realistic tree, $n files" "$dir"; fi
done
if part walk; then
  walk "skewed tree, 300000 files (one level-3 folder holds 250000)" "$(tree skewed 300000)"
  walk "shallow tree, 100000 files (20 x 10 folders of 500)" "$(tree shallow 100000)"
fi

if part threads; then
  if [ -n "${THREAD_TREES:-}" ]; then
    for dir in $THREAD_TREES; do threads "$dir" "$dir"; done
  else
    largest=$(printf '%s\n' $sizes | sort -n | tail -1)
    threads "realistic tree, $largest files" "$(tree realistic "$largest")"
    threads "skewed tree, 300000 files" "$(tree skewed 300000)"
    threads "shallow tree, 100000 files" "$(tree shallow 100000)"
    threads "chain of 300 folders, 30000 files" "$(tree chain 30000)"
    threads "/usr" /usr
  fi
fi

if part hash; then
# Hashing throughput on large files: two equal files of BIG_MB each, hashed whole by the files scan.
big=$work/big
mkdir -p "$big"
head -c "$(( ${BIG_MB:-512} * 1024 * 1024 ))" /dev/urandom > "$big/one.bin"
cp "$big/one.bin" "$big/two.bin"
cat "$big/one.bin" "$big/two.bin" > /dev/null
wall=(); mem=()
measure "vorn files scan + hashing" "$bin" dups "$big"
measure "b3sum --num-threads 1" b3sum --num-threads 1 "$big/one.bin" "$big/two.bin"
measure "b3sum" b3sum "$big/one.bin" "$big/two.bin"
report "hashing, 2 files of ${BIG_MB:-512} MiB" "vorn files scan + hashing" "b3sum --num-threads 1" "b3sum"
rm -rf "$big"
fi

if part walk; then
  printf '\nstorage walk peak memory by tree:\n'
  for k in "${!walk_mem[@]}"; do awk -v k="$k" -v m="${walk_mem[$k]}" 'BEGIN { printf "  %-60s %8.1f MB\n", k, m / 1024 }'; done
fi
