#!/usr/bin/env bash
# Peak memory of rebases that merge a large text file in every step. A repository holds one text
# file of about 50 MiB; upstream changes its first line, and every commit of the branch changes a
# line further down, so that every step merges cleanly and writes a new merged copy of the file.
# For rebases of 1, 10 and 20 such steps, each on a fresh copy of the repository, it prints the
# peak resident set size of
#   wexfold   the korrin-wexfold executable (new objects held in memory, stored as packs), and
#   bare      bench/bare_rebase, the same libgit2 calls writing loose objects,
# the packs the executable added, and the growth from the fewest to the most steps against the size
# of the file (the bound: twice the file). Each result of the executable is checked: the tip holds
# every step's change, and `git fsck --strict` accepts the repository.
#
# Then the kill check: a run of the most steps is killed with SIGKILL, once as soon as the first
# pack that it stores on the way is in place and once while it is writing a later one; after each,
# `git fsck --strict` must accept the repository.
#
#   bench/large_merge_rss.sh [build-dir]      KORRIN_BENCH_MIB (default 50), KORRIN_BENCH_STEPS
#                                             (default "1 10 20")
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
mib=${KORRIN_BENCH_MIB:-50}
steps=${KORRIN_BENCH_STEPS:-"1 10 20"}

exe=$build/cmd/korrin-wexfold/korrin-wexfold
tool=$build/tools/wexfold-request/wexfold-request
bare=$build/bench/bare_rebase
rss=$build/bench/peak_rss
# shellcheck source=bench/lib.sh
. bench/lib.sh
require_built "$exe" "$tool" "$bare" "$rss"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

most=0
for s in $steps; do [ "$s" -gt "$most" ] && most=$s; done
lines=$((mib * 1024 * 1024 / 64))
stride=$((lines / (most + 1)))
bytes=$((lines * 64))

# The file: lines of 64 bytes, each numbered; line k of the file is "changed" by replacing its text.
awk -v n="$lines" 'BEGIN {
  f = "the quick brown fox jumps over the lazy dog; pack my box with"
  for (i = 1; i <= n; i++) printf "%08d %s\n", i, substr(f, 1, 54)
}' >"$work/base.txt"
change() { printf '%ss/^\\(%08d\\) .*/\\1 %-54s/\n' "$1" "$1" "$2"; }

# main: the file, then upstream's change to line 1; feature: from the first commit of main, one
# commit per step, step i changing line 1 + i * stride on top of the steps before it.
repo=$work/repo
git init -q -b main "$repo"
cp "$work/base.txt" "$work/cur.txt"
{
  echo "commit refs/heads/main"
  echo "mark :1"
  echo "committer Bench <bench@example.com> 1600000000 +0000"
  echo "data 5"; echo "base"
  echo "M 100644 inline big.txt"
  echo "data $bytes"; cat "$work/base.txt"
  for i in $(seq 1 "$most"); do
    sed -i "$(change $((1 + i * stride)) "changed in step $i")" "$work/cur.txt"
    echo "commit refs/heads/feature"
    echo "committer Bench <bench@example.com> $((1600000000 + i)) +0000"
    msg="step $i"
    echo "data ${#msg}"; echo "$msg"
    [ "$i" -eq 1 ] && echo "from :1"
    echo "M 100644 inline big.txt"
    echo "data $bytes"; cat "$work/cur.txt"
  done
  sed "$(change 1 "changed upstream")" "$work/base.txt" >"$work/up.txt"
  echo "commit refs/heads/main"
  echo "committer Bench <bench@example.com> 1700000000 +0000"
  echo "data 8"; echo "upstream"
  echo "from :1"
  echo "M 100644 inline big.txt"
  echo "data $bytes"; cat "$work/up.txt"
} | git -C "$repo" fast-import --quiet
rm -f "$work/base.txt" "$work/cur.txt" "$work/up.txt"
upstream=$(git -C "$repo" rev-parse main)
for s in $steps; do git -C "$repo" branch "steps-$s" "feature~$((most - s))"; done
file_kib=$((bytes / 1024))

request() {
  "$tool" encode -zone +0000 -repository "$1" -branch "steps-$2" -upstream "$upstream" \
    -committer-name Bench -committer-email bench@example.com -time 1700000000
}
packs() { find "$1/.git/objects/pack" -name 'pack-*.idx' | wc -l; }
mib_of() { awk -v k="$1" 'BEGIN {printf "%.0f", k / 1024}'; }

printf "file: %d lines, %s MiB; peak RSS in MiB\n" "$lines" "$(mib_of "$file_kib")"
printf "%-6s %9s %9s %12s\n" steps wexfold bare "packs added"
first_exe=; first_bare=; last_exe=; last_bare=
for s in $steps; do
  copy=$work/copy
  cp -a "$repo" "$copy"
  before=$(packs "$copy")
  request "$copy" "$s" | "$rss" "$work/rss" "$exe" rebase >"$work/result" 2>"$work/stderr" ||
    { cat "$work/stderr" >&2; exit 1; }
  exe_kib=$(cat "$work/rss")
  tip=$("$tool" decode <"$work/result")
  [ "${tip#commit }" != "$tip" ] || { echo "wexfold: $tip" >&2; exit 1; }
  tip=${tip#commit }
  [ "$(git -C "$copy" rev-list --count "$upstream..$tip")" -eq "$s" ] &&
    [ "$(git -C "$copy" show "$tip:big.txt" | grep -c ' changed ')" -eq $((s + 1)) ] ||
    { echo "wexfold: $tip is not $s merged steps on upstream" >&2; exit 1; }
  git -C "$copy" fsck --strict --no-dangling >&2 || { echo "wexfold: git fsck failed" >&2; exit 1; }
  added=$(($(packs "$copy") - before))
  rm -rf "$copy"

  cp -a "$repo" "$copy"
  "$rss" "$work/rss" "$bare" "$copy" "steps-$s" "$upstream" Bench bench@example.com 1700000000 0 \
    >/dev/null
  bare_kib=$(cat "$work/rss")
  rm -rf "$copy"

  printf "%-6s %9s %9s %12s\n" "$s" "$(mib_of "$exe_kib")" "$(mib_of "$bare_kib")" "$added"
  [ -n "$first_exe" ] || { first_exe=$exe_kib; first_bare=$bare_kib; first=$s; }
  last_exe=$exe_kib; last_bare=$bare_kib
done
growth=$((last_exe - first_exe))
printf "growth from %s to %s steps: wexfold %s MiB (%s x the file), bare %s MiB; bound %s MiB: %s\n" \
  "$first" "$most" "$(mib_of "$growth")" \
  "$(awk -v g="$growth" -v f="$file_kib" 'BEGIN {printf "%.2f", g / f}')" \
  "$(mib_of $((last_bare - first_bare)))" "$(mib_of $((2 * file_kib)))" \
  "$([ "$growth" -le $((2 * file_kib)) ] && echo within || echo EXCEEDED)"

# Kill checks: wait for the named moment, SIGKILL, then fsck.
kill_check() {
  local what=$1 copy=$work/killed before pid i
  cp -a "$repo" "$copy"
  before=$(packs "$copy")
  request "$copy" "$most" >"$work/req"
  "$exe" rebase <"$work/req" >/dev/null 2>&1 &
  pid=$!
  for ((i = 0; i < 30000; i++)); do
    case $what in
      first) [ "$(packs "$copy")" -gt "$before" ] && break ;;
      writing) [ "$(packs "$copy")" -gt "$before" ] &&
        compgen -G "$copy/.git/objects/pack/tmp_wexfold_*" >/dev/null && break ;;
    esac
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
  done
  if ! kill -KILL "$pid" 2>/dev/null; then
    wait "$pid" || true
    echo "kill check ($what): the run ended before the moment came" >&2
    rm -rf "$copy"
    return 1
  fi
  wait "$pid" 2>/dev/null || true
  local left out status=0
  left="$(($(packs "$copy") - before)) packs, $(find "$copy/.git/objects/pack" -mindepth 1 \
    -maxdepth 1 -name 'tmp_wexfold_*' | wc -l) work directories"
  out=$(git -C "$copy" fsck --strict --no-dangling 2>&1) || status=$?
  if [ "$status" -eq 0 ] && [ -z "$out" ]; then
    echo "kill check ($what): killed with $left left behind; git fsck --strict: clean"
  else
    echo "kill check ($what): killed with $left left behind; git fsck --strict: FAILED ($status)"
    echo "$out"
  fi
  rm -rf "$copy"
}
kill_check first
kill_check writing
