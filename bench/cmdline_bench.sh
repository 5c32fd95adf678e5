#!/usr/bin/env bash
# Cost of long command lines: the executable on an empty standard input (every package
# initialised, the options parsed, the flags put into the request context, then the result
# "rebase: EOF"), with
#   plain     no options, the floor;
#   flags     one -enabled-feature-flags option naming 5,000 flags (about 105 KB, within the
#             128 KiB that one argument may hold);
#   options   80,000 options ("-log-level=", about 1.6 MB of arguments).
# For each: the median wall time in seconds, the median of true(1) started the same way with the
# same arguments (the floor: starting a process with such a command line, which takes a busy
# machine tenths of a second for the options), and the largest peak resident set size in MiB over
# the runs; whether the long ones stay within their bounds (100 MiB, and one second beyond the
# floor); exits 1 when one does not.
#
#   bench/cmdline_bench.sh [build-dir]      KORRIN_BENCH_RUNS (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
runs=${KORRIN_BENCH_RUNS:-5}
exe=$build/cmd/korrin-wexfold/korrin-wexfold
rss=$build/bench/peak_rss
# shellcheck source=bench/lib.sh
. bench/lib.sh
require_built "$exe" "$rss"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

flags=$(printf 'korrin-feature-f%04d,' $(seq 0 4999))
flags=${flags%,}
mapfile -t options < <(yes -- -log-level= | head -n 80000)

seconds() { awk -v ms="$(median <"$1")" 'BEGIN {printf "%.3f", ms / 1000}'; }

# Runs the executable and true with the given arguments; sets secs and floor (medians) and mib
# (the executable's peak).
measure() {
  local i start kib most=0
  rm -f "$work/times" "$work/floor"
  for ((i = 0; i < runs; i++)); do
    start=$(now_us)
    "$rss" "$work/rss" "$exe" "$@" rebase </dev/null >"$work/result" 2>/dev/null
    echo $(($(now_us) - start)) >>"$work/times"
    grep -q 'rebase: EOF' "$work/result" || { echo "unexpected result" >&2; exit 1; }
    kib=$(cat "$work/rss")
    [ "$kib" -gt "$most" ] && most=$kib
    start=$(now_us)
    "$rss" "$work/rss" true "$@" rebase
    echo $(($(now_us) - start)) >>"$work/floor"
  done
  secs=$(seconds "$work/times")
  floor=$(seconds "$work/floor")
  mib=$(awk -v kib="$most" 'BEGIN {printf "%.1f", kib / 1024}')
}

printf "%-8s %8s %8s %9s  %s\n" case seconds floor "peak MiB" "bounds (1 s, 100 MiB)"
status=0
for c in plain flags options; do
  case $c in
    plain) set -- ;;
    flags) set -- -enabled-feature-flags "$flags" ;;
    options) set -- "${options[@]}" ;;
  esac
  measure "$@"
  verdict=
  if [ "$c" != plain ]; then
    verdict=within
    awk -v s="$secs" -v f="$floor" -v m="$mib" 'BEGIN {exit !(s - f < 1 && m < 100)}' ||
      { verdict=EXCEEDED; status=1; }
  fi
  printf "%-8s %8s %8s %9s  %s\n" "$c" "$secs" "$floor" "$mib" "$verdict"
done
exit $status
