#!/usr/bin/env bash
# The files scan with duplicate hashing (job kind 1) against jdupes, rdfind, fdupes and duff on four trees,
# one at a time (dup_driver make: small, medium, large, same), warm in the page cache. ROUNDS rounds (7) run
# every tool once each, in turn; the table gives each tool's median wall time as a ratio to the engine's
# (above 1 the engine is faster) and its median peak memory, and checks that every tool found the same sets
# of identical files as the engine. The peers are installed here when missing (Debian packages).
#   BUILD=build-bench ROUNDS=7 TREES="small medium large same" bash bench/duplicates_bench.sh
# TREE_DIR=DIR keeps the trees in DIR and reuses them (otherwise each is made under /tmp and removed after its
# rounds); VORN_NATIVE_LIB=path/libvorn_native.so measures another build's engine.
set -euo pipefail
export LC_ALL=C
rounds=${ROUNDS:-7}
trees=${TREES:-small medium large same}
bin=${BUILD:?set BUILD to the Release build folder}/bench/dup_driver
[ -x "$bin" ] || { echo "duplicates_bench: $bin is not built (make bench)" >&2; exit 1; }
missing=()
for tool in jdupes rdfind fdupes duff; do command -v "$tool" >/dev/null || missing+=("$tool"); done
if [ ${#missing[@]} -gt 0 ]; then
  echo "duplicates_bench: installing ${missing[*]}"
  sudo=; [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-dup-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

tools=(vorn jdupes rdfind fdupes duff)
run() {  # run TOOL DIR: the tool's command over DIR
  local tool=$1 dir=$2
  case $tool in
    vorn) echo "$bin dups $dir" ;;
    jdupes) echo "jdupes -r -q $dir" ;;
    rdfind) echo "rdfind -dryrun true -outputname $work/rdfind.txt $dir" ;;
    fdupes) echo "fdupes -r -q $dir" ;;
    duff) echo "duff -r -q -f # $dir" ;;
  esac
}

# sets TOOL DIR: the sets the tool found, each a line of its sorted paths (tab-separated), the lines sorted
sets() {
  local tool=$1 dir=$2
  case $tool in
    vorn) "$bin" sets "$dir" | sort ;;
    # Sets as blocks of paths between blank lines.
    jdupes | fdupes) $(run "$tool" "$dir") | perl -e 'local $/ = ""; while (<>) {
        my @p = grep { length } split /\n/; print join("\t", sort @p), "\n" if @p > 1 }' | sort ;;
    # Sets after a header line "#" each.
    duff) $(run duff "$dir") | perl -ne 'chomp; if ($_ eq "#") { $n++ } else { push @{$s{$n}}, $_ }
        END { print join("\t", sort @$_), "\n" for grep { @$_ > 1 } values %s }' | sort ;;
    # "duptype id depth size device inode priority name": a set shares the id's magnitude.
    rdfind)
      rm -f "$work/rdfind.txt"
      $(run rdfind "$dir") >/dev/null
      perl -ne 'next if /^#/; chomp; my @f = split / /, $_, 8; push @{$s{abs $f[1]}}, $f[7];
        END { print join("\t", sort @$_), "\n" for grep { @$_ > 1 } values %s }' "$work/rdfind.txt" | sort ;;
  esac
}

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

declare -A title=([small]="100,000 small files, a tenth copies" [medium]="2,000 files of 1-4 MiB, a third copies"
  [large]="240 files of 1-50 MiB" [same]="one 64 KiB file 10,000 times")
declare -A table mems
for tree in $trees; do
  dir=${TREE_DIR:-$work}/$tree
  [ -e "$dir.done" ] || { rm -rf "$dir"; "$bin" make "$tree" "$dir"; [ -z "${TREE_DIR:-}" ] || touch "$dir.done"; }
  find "$dir" -type f -print0 | xargs -0 cat >/dev/null  # every file's content into the cache, for all alike

  # The sets found: the engine's against each peer's.
  sets vorn "$dir" >"$work/sets.vorn"
  same="same sets"
  for tool in jdupes rdfind fdupes duff; do
    sets "$tool" "$dir" >"$work/sets.$tool"
    if ! cmp -s "$work/sets.vorn" "$work/sets.$tool"; then
      same="DIFFERENT SETS"
      echo "duplicates_bench: $tool found other sets than the engine on the $tree tree:" >&2
      diff "$work/sets.vorn" "$work/sets.$tool" | head -5 >&2 || true
    fi
  done
  echo "duplicates_bench: $tree: $(wc -l <"$work/sets.vorn") sets, $same for every peer"

  for tool in "${tools[@]}"; do : >"$work/t.$tool"; : >"$work/m.$tool"; done
  for _ in $(seq "$rounds"); do
    for tool in "${tools[@]}"; do
      rm -f "$work/rdfind.txt"
      # shellcheck disable=SC2046
      "$bin" measure $(run "$tool" "$dir") 2>"$work/err" >/dev/null || { cat "$work/err" >&2; exit 1; }
      read -r t m _ < <(tail -n 1 "$work/err")
      echo "$t" >>"$work/t.$tool"
      echo "$m" >>"$work/m.$tool"
    done
  done
  declare -A wall=() mem=()
  for tool in "${tools[@]}"; do
    wall[$tool]=$(median <"$work/t.$tool")
    mem[$tool]=$(median <"$work/m.$tool")
  done
  row=$(printf '| %s |' "${title[$tree]}")
  memrow=$(printf '| %s |' "${title[$tree]}")
  least=
  for tool in jdupes rdfind fdupes duff; do
    row+=$(awk -v t="${wall[$tool]}" -v b="${wall[vorn]}" 'BEGIN { printf " %.2fx |", t / b }')
    [ -z "$least" ] || [ "${mem[$tool]}" -lt "$least" ] && least=${mem[$tool]}
  done
  row+=$(awk -v b="${wall[vorn]}" 'BEGIN { printf " %.3f s |", b }')
  for tool in "${tools[@]}"; do memrow+=$(awk -v m="${mem[$tool]}" 'BEGIN { printf " %.1f |", m / 1024 }'); done
  memrow+=$(awk -v m="${mem[vorn]}" -v l="$least" 'BEGIN { printf " %.2fx |", m / l }')
  table[$tree]=$row
  mems[$tree]=$memrow
  if [ -n "${TREE_DIR:-}" ]; then "$bin" evict "$dir"; else rm -rf "$dir"; fi
done

printf '\nfiles scan with duplicate hashing: median of %s interleaved rounds, time relative to the engine (above 1 the engine is faster)\n' "$rounds"
echo "| tree | jdupes | rdfind | fdupes | duff | engine |"
echo "|---|---|---|---|---|---|"
for tree in small medium large same; do [ -z "${table[$tree]:-}" ] || echo "${table[$tree]}"; done
printf '\npeak memory, MB (median)\n'
echo "| tree | engine | jdupes | rdfind | fdupes | duff | engine / least peer |"
echo "|---|---|---|---|---|---|---|"
for tree in small medium large same; do [ -z "${mems[$tree]:-}" ] || echo "${mems[$tree]}"; done
