#!/usr/bin/env bash
# Times the peer's way of signing one commit: one `ssh-keygen -Y sign -n git` process per commit,
# per key type, on a commit-sized payload. Then, when the benchmark binary is built, runs the
# in-process equivalent (read and parse the key file, sign) for comparison.
#
#   bench/sign_peer.sh [build-dir]     (default: build)
#
# Uses hyperfine when installed, otherwise a loop timed with date +%s%N.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${KORRIN_BENCH_RUNS:-50}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

payload=$dir/payload
{
  printf 'tree 4b825dc642cb6eb9a060e54bf8d69288fbee4904\n'
  printf 'parent 8a3f2c9e6d1b0a7f5e4c3b2a1908f7e6d5c4b3a2\n'
  printf 'author A U Thor <author@example.com> 1700000000 +0100\n'
  printf 'committer C O Mitter <committer@example.com> 1700000100 +0000\n\n'
  printf 'Replay the branch onto its upstream\n\n'
  for _ in $(seq 16); do printf 'A line of the commit message body, as long as most of them.\n'; done
} >"$payload"

declare -A keys=(
  [rsa]="-t rsa -b 3072" [ed25519]="-t ed25519"
  [ecdsa256]="-t ecdsa -b 256" [ecdsa384]="-t ecdsa -b 384" [ecdsa521]="-t ecdsa -b 521"
)
echo "ssh-keygen -Y sign -n git, one process per commit ($(wc -c <"$payload") byte payload, $runs runs):"
for name in rsa ed25519 ecdsa256 ecdsa384 ecdsa521; do
  # shellcheck disable=SC2086
  ssh-keygen -q -N '' -C bench ${keys[$name]} -f "$dir/$name"
  sign=(ssh-keygen -q -Y sign -n git -f "$dir/$name" "$payload")
  if command -v hyperfine >/dev/null; then
    hyperfine -N --style none --warmup 3 --runs "$runs" --prepare "rm -f $payload.sig" \
      --export-json "$dir/$name.json" "${sign[*]}" >/dev/null 2>&1
    mean=$(python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"][0]; print("%.0f us (+- %.0f)" % (r["mean"]*1e6, r["stddev"]*1e6))' "$dir/$name.json")
  else
    total=0
    for _ in $(seq "$runs"); do
      rm -f "$payload.sig"
      start=$(date +%s%N)
      "${sign[@]}"
      total=$((total + $(date +%s%N) - start))
    done
    mean="$((total / runs / 1000)) us"
  fi
  printf '  %-10s %s\n' "$name" "$mean"
done

bench_bin=$build/internal/signature/internal_signature_benchmark
if [ -x "$bench_bin" ]; then
  echo "in process (read and parse the key file, sign; Google Benchmark):"
  "$bench_bin" --benchmark_filter='BM_ParseAndSign' 2>/dev/null | grep BM_ | awk '{printf "  %-10s %s %s\n", substr($1, 17), $2, $3}'
fi
