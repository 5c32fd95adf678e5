#!/usr/bin/env bash
# Cost of hostile key files: the executable rebasing one commit onto its upstream and signing it
# with key files built by bench/hostile_keys to cost a key reader as much as possible, every one
# within the 16 MiB read of a key file (`hostile_keys --list` describes them): huge SSH and PEM key
# values, a 12 MB curve name, 8 million PEM header lines, 16 MB of base64, an mpint led by 12 MB of
# zeros; OpenPGP keys with floods of revocations, of self-signatures over a 4 MB user ID, of
# subkeys of every kind the reader knows (unbound, and bound within and beyond its budget of
# checks), of signatures it passes over and of packets it skips. And, as the floor, the same run
# with an ordinary Ed25519 key.
#
# For each: the median wall time in seconds (">T" when a run had to be killed after the time-out),
# the largest peak resident set size in MiB, the size of the result record in bytes, and what the
# run reported. Bounds: any key file, whatever it holds, signs or is refused within a quarter of a
# second beyond the floor and 128 MiB, with less than 4 KiB of result; exits 1 when one is
# exceeded. A run that is killed has no peak figure ("-").
#
#   bench/key_file_bench.sh [build-dir]   KORRIN_BENCH_RUNS (default 3), KORRIN_BENCH_TIMEOUT
#                                         (seconds, default 20)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
runs=${KORRIN_BENCH_RUNS:-3}
limit=${KORRIN_BENCH_TIMEOUT:-20}
exe=$build/cmd/korrin-wexfold/korrin-wexfold
tool=$build/tools/wexfold-request/wexfold-request
rss=$build/bench/peak_rss
hostile=$build/bench/hostile_keys
# shellcheck source=bench/lib.sh
. bench/lib.sh
require_built "$exe" "$tool" "$rss" "$hostile"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/keys"
"$hostile" "$work/keys"
ssh-keygen -q -t ed25519 -N '' -C bench -f "$work/floor-ed25519.key"
generate "$work/repo" 1
upstream=$(git -C "$work/repo" rev-parse main)

# Runs the rebase with key file $1 up to $runs times (once when killed); sets secs, mib, bytes and
# outcome.
measure() {
  local key=$1 i start kib most=0 killed=0
  rm -f "$work/times"
  for ((i = 0; i < runs; i++)); do
    "$tool" encode -zone +0000 -repository "$work/repo" -branch feature -upstream "$upstream" \
      -committer-name Bench -committer-email bench@example.com -time $((1700000000 + i)) \
      -signing-key "$key" >"$work/req"
    start=$(now_us)
    if ! "$rss" "$work/rss" timeout -s KILL "$limit" "$exe" rebase <"$work/req" \
      >"$work/result" 2>/dev/null; then
      killed=1
    fi
    echo $(($(now_us) - start)) >>"$work/times"
    kib=$(cat "$work/rss")
    [ "$kib" -gt "$most" ] && most=$kib
    [ "$killed" -eq 1 ] && break
  done
  mib=$(awk -v kib="$most" 'BEGIN {printf "%.1f", kib / 1024}')
  bytes=$(stat -c %s "$work/result")
  if [ "$killed" -eq 1 ]; then
    secs=">$limit"
    mib=-
    outcome="killed after ${limit} s"
  else
    secs=$(awk -v ms="$(median <"$work/times")" 'BEGIN {printf "%.3f", ms / 1000}')
    "$tool" decode <"$work/result" >"$work/decoded" || true
    outcome=$(head -c 300 "$work/decoded" | tr -d '\n' |
      sed -E 's/^error: commit "[0-9a-f]+": create commit signature: //' | cut -c1-90)
  fi
}

printf "%-28s %8s %8s %9s  %-9s %s\n" case seconds "peak MiB" "result B" verdict outcome
status=0
floor=
for key in "$work/floor-ed25519.key" "$work/keys"/*.key; do
  name=$(basename "$key" .key)
  measure "$key"
  verdict=within
  [ -z "$floor" ] && { floor=$secs; verdict=floor; }
  if [ "$secs" = ">$limit" ] || ! awk -v s="$secs" -v f="$floor" -v m="$mib" -v b="$bytes" \
    'BEGIN {exit !(s - f < 0.25 && m < 128 && b < 4096)}'; then
    verdict=EXCEEDED
    status=1
  fi
  printf "%-28s %8s %8s %9s  %-9s %s\n" "$name" "$secs" "$mib" "$bytes" "$verdict" "$outcome"
done
exit $status
