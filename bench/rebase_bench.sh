#!/usr/bin/env bash
# Whole-run timings of one rebase of 10, 100 and 1000 commits onto an upstream commit:
#   wexfold      the korrin-wexfold executable, request on standard input, correlation ID on the
#                command line as the service passes it;
#   bare         bench/bare_rebase, the same libgit2 calls and nothing else;
#   short-cut    both again on a request that needs no rebase (the branch contains the upstream);
#   git rebase   git itself, in a worktree of the same repository.
# Runs are interleaved (one of each per round) and every round commits at a new time, so each run
# writes new commits (from the second round on, only commits: every tree and blob exists already).
# The figures are medians in milliseconds. After the table, what a first run of each adds to its own
# copy of the repository: korrin-wexfold one pack with its index, the bare program loose objects.
#
#   bench/rebase_bench.sh [build-dir]      KORRIN_BENCH_ROUNDS (default 21), KORRIN_BENCH_SIZES
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
rounds=${KORRIN_BENCH_ROUNDS:-21}
sizes=${KORRIN_BENCH_SIZES:-"10 100 1000"}

exe=$build/cmd/korrin-wexfold/korrin-wexfold
tool=$build/tools/wexfold-request/wexfold-request
bare=$build/bench/bare_rebase
# shellcheck source=bench/lib.sh
. bench/lib.sh
require_built "$exe" "$tool" "$bare"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every file under the object directory with its size, sorted.
object_files() { (cd "$1/.git/objects" && find . -type f -printf '%p %s\n' | sort); }

# What appeared between two listings: "<files> files, <KiB> KiB (<what>)".
footprint() {
  comm -13 "$1" "$2" | awk '{n++; s+=$2; if ($1 ~ /\/pack\//) p++; else l++}
    END {printf "%d files, %.0f KiB (%d in pack/, %d loose)", n, s / 1024, p, l}'
}


printf "%-6s %9s %9s %7s %11s %11s %7s %11s %7s\n" commits wexfold bare ratio "short wexf" "short bare" ratio "git rebase" ratio
for n in $sizes; do
  dir=$work/repo-$n
  generate "$dir" "$n"
  upstream=$(git -C "$dir" rev-parse main)
  base=$(git -C "$dir" rev-parse main~1)
  wt=$work/wt-$n
  git -C "$dir" worktree add -q --detach "$wt" feature
  : >"$work/t-exe" >"$work/t-bare" >"$work/t-sexe" >"$work/t-sbare" >"$work/t-git"
  cp -a "$dir" "$work/copy-exe-$n"
  cp -a "$dir" "$work/copy-bare-$n"
  object_files "$dir" >"$work/f0-$n"
  "$tool" encode -zone +0000 -repository "$work/copy-exe-$n" -branch feature -upstream "$upstream" \
    -committer-name Bench -committer-email bench@example.com -time 1700000000 |
    "$exe" rebase >/dev/null 2>&1
  "$bare" "$work/copy-bare-$n" feature "$upstream" Bench bench@example.com 1700000000 0 >/dev/null
  object_files "$work/copy-exe-$n" >"$work/f1-$n"
  object_files "$work/copy-bare-$n" >"$work/f2-$n"
  rm -rf "$work/copy-exe-$n" "$work/copy-bare-$n"
  "$tool" encode -zone +0000 -repository "$dir" -branch feature -upstream "$base" -committer-name Bench \
    -committer-email bench@example.com -time 1700000000 >"$work/short.req"
  for r in $(seq 1 "$rounds"); do
    t=$((1700000000 + r * 10))
    "$tool" encode -zone +0000 -repository "$dir" -branch feature -upstream "$upstream" -committer-name Bench \
      -committer-email bench@example.com -time "$t" >"$work/req"

    s=$(now_us); "$exe" -correlation-id "bench-$r" rebase <"$work/req" >/dev/null 2>&1; e=$(now_us)
    echo $((e - s)) >>"$work/t-exe"
    s=$(now_us); "$bare" "$dir" feature "$upstream" Bench bench@example.com $((t + 1)) 0 >/dev/null; e=$(now_us)
    echo $((e - s)) >>"$work/t-bare"
    s=$(now_us); "$exe" -correlation-id "bench-$r" rebase <"$work/short.req" >/dev/null 2>&1; e=$(now_us)
    echo $((e - s)) >>"$work/t-sexe"
    s=$(now_us); "$bare" "$dir" feature "$base" Bench bench@example.com "$t" 0 >/dev/null; e=$(now_us)
    echo $((e - s)) >>"$work/t-sbare"
    git -C "$wt" reset -q --hard feature
    s=$(now_us); GIT_COMMITTER_DATE="$((t + 2)) +0000" git -C "$wt" rebase -q "$upstream" >/dev/null 2>&1; e=$(now_us)
    echo $((e - s)) >>"$work/t-git"
  done
  exe_ms=$(median <"$work/t-exe"); bare_ms=$(median <"$work/t-bare")
  sexe_ms=$(median <"$work/t-sexe"); sbare_ms=$(median <"$work/t-sbare")
  git_ms=$(median <"$work/t-git")
  printf "%-6s %9s %9s %7s %11s %11s %7s %11s %7s\n" "$n" "$exe_ms" "$bare_ms" \
    "$(awk -v a="$exe_ms" -v b="$bare_ms" 'BEGIN {printf "%.2fx", a / b}')" "$sexe_ms" "$sbare_ms" \
    "$(awk -v a="$sexe_ms" -v b="$sbare_ms" 'BEGIN {printf "%.2fx", a / b}')" "$git_ms" \
    "$(awk -v a="$exe_ms" -v b="$git_ms" 'BEGIN {printf "%.2fx", a / b}')"
done
echo "ratio: wexfold / bare, short-cut wexfold / short-cut bare, wexfold / git rebase (medians in ms)"
echo "what a first run adds to the repository:"
for n in $sizes; do
  printf "%-6s wexfold: %s; bare: %s\n" "$n" "$(footprint "$work/f0-$n" "$work/f1-$n")" \
    "$(footprint "$work/f0-$n" "$work/f2-$n")"
done
