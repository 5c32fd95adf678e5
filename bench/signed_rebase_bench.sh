#!/usr/bin/env bash
# Whole-run timings of a signed rebase against the unsigned one: the korrin-wexfold executable
# rebasing a branch of n commits (default 100) onto an upstream commit,
#   unsigned   no signing key;
#   ssh        an Ed25519 OpenSSH key made by ssh-keygen;
#   openpgp    the Ed25519 OpenPGP key of platform/openpgp/testdata/keys/ed25519.pgp.
# The key file is read, parsed and used afresh for every commit, as the executable always does.
# Runs are interleaved (one of each per round, the order turning from round to round) and every
# run commits at a new time, so each one writes new commits. The figures are medians in
# milliseconds of the elapsed time and of the CPU time (user and system) of the runs; "per commit"
# is the signed run's extra time divided by the number of commits. On a busy machine the CPU times
# are the steadier figures.
#
#   bench/signed_rebase_bench.sh [build-dir]    KORRIN_BENCH_ROUNDS (default 31), KORRIN_BENCH_SIZES
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath "${1:-build}")
rounds=${KORRIN_BENCH_ROUNDS:-31}
sizes=${KORRIN_BENCH_SIZES:-100}

exe=$build/cmd/korrin-wexfold/korrin-wexfold
tool=$build/tools/wexfold-request/wexfold-request
# shellcheck source=bench/lib.sh
. bench/lib.sh
require_built "$exe" "$tool"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ssh-keygen -q -t ed25519 -N '' -C bench -f "$work/ssh-ed25519"
declare -A key=([unsigned]="" [ssh]="$work/ssh-ed25519"
  [openpgp]="$root/platform/openpgp/testdata/keys/ed25519.pgp")
modes=(unsigned ssh openpgp)

# request <dir> <upstream> <time> <mode>
request() {
  local args=(encode -zone +0000 -repository "$1" -branch feature -upstream "$2"
    -committer-name Bench -committer-email bench@example.com -time "$3")
  [ -n "${key[$4]}" ] && args+=(-signing-key "${key[$4]}")
  "$tool" "${args[@]}"
}

# Runs one rebase and checks that it succeeded and, when signed, that the tip carries a signature.
check() {
  local dir=$1 mode=$2 out tip
  out=$("$exe" rebase <"$work/req" 2>/dev/null | "$tool" decode)
  case $out in
    "commit "*) tip=${out#commit } ;;
    *) echo "$mode rebase failed: $out" >&2; exit 1 ;;
  esac
  if [ "$mode" != unsigned ] && ! git -C "$dir" cat-file commit "$tip" | grep -q '^gpgsig '; then
    echo "$mode rebase wrote an unsigned tip" >&2
    exit 1
  fi
}

# Medians of column $1 (seconds; "cpu": user + system) of the timings in file $2, in ms.
median_of() {
  awk -v c="$1" '{print (c == "cpu" ? $2 + $3 : $1) * 1e6}' "$2" | median
}

TIMEFORMAT='%3R %3U %3S'
printf "%-7s %-7s %9s %9s %9s %8s %8s %10s %10s\n" commits time unsigned ssh openpgp "ssh/uns" \
  "pgp/uns" "ssh/commit" "pgp/commit"
for n in $sizes; do
  dir=$work/repo-$n
  generate "$dir" "$n"
  upstream=$(git -C "$dir" rev-parse main)
  for mode in "${modes[@]}"; do
    : >"$work/t-$mode"
    request "$dir" "$upstream" 1600000000 "$mode" >"$work/req"
    check "$dir" "$mode"  # also warms the caches
  done
  for r in $(seq 1 "$rounds"); do
    for i in 0 1 2; do
      mode=${modes[$(((r + i) % 3))]}
      request "$dir" "$upstream" $((1700000000 + r * 10 + i)) "$mode" >"$work/req"
      { time "$exe" -correlation-id "bench-$r" rebase <"$work/req" >/dev/null 2>&1; } 2>>"$work/t-$mode"
    done
  done
  for what in elapsed cpu; do
    u=$(median_of $what "$work/t-unsigned")
    s=$(median_of $what "$work/t-ssh")
    p=$(median_of $what "$work/t-openpgp")
    printf "%-7s %-7s %9s %9s %9s %8s %8s %10s %10s\n" "$n" "$what" "$u" "$s" "$p" \
      "$(awk -v a="$s" -v b="$u" 'BEGIN {printf "%.2fx", a / b}')" \
      "$(awk -v a="$p" -v b="$u" 'BEGIN {printf "%.2fx", a / b}')" \
      "$(awk -v a="$s" -v b="$u" -v n="$n" 'BEGIN {printf "%.0f us", (a - b) * 1000 / n}')" \
      "$(awk -v a="$p" -v b="$u" -v n="$n" 'BEGIN {printf "%.0f us", (a - b) * 1000 / n}')"
  done
done
echo "medians of $rounds interleaved whole runs in ms; per commit: (signed - unsigned) / commits"
