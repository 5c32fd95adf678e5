#!/usr/bin/env bash
# Start-up cost: the executable on an empty standard input (every package initialised, the
# options parsed, logging configured, then the result "rebase: EOF") against bench/bare_init, a
# program that only initialises libgit2. Once with a correlation ID on the command line, as the
# service passes it, and once without, when the executable makes one (OpenSSL's random source is
# then set up on the way). Whole processes, interleaved, medians.
#
#   bench/startup_bench.sh [build-dir]      KORRIN_BENCH_RUNS (default 300)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
runs=${KORRIN_BENCH_RUNS:-300}
exe=$build/cmd/korrin-wexfold/korrin-wexfold
bare=$build/bench/bare_init
for f in "$exe" "$bare"; do
  [ -x "$f" ] || { echo "missing $f: build first (scripts/build)" >&2; exit 1; }
done
command -v hyperfine >/dev/null || { echo "hyperfine is needed (apt-get install hyperfine)" >&2; exit 1; }

hyperfine --warmup 20 --runs "$runs" --style basic \
  -n bare_init "$bare </dev/null" \
  -n "wexfold (correlation ID given)" "$exe -correlation-id bench rebase </dev/null >/dev/null 2>&1" \
  -n "wexfold (correlation ID made)" "$exe rebase </dev/null >/dev/null 2>&1" \
  --export-json /tmp/startup_bench.$$.json >/dev/null
python3 - /tmp/startup_bench.$$.json <<'PY'
import json, statistics, sys
results = json.load(open(sys.argv[1]))["results"]
base = statistics.median(results[0]["times"])
print(f"{'command':34} {'median ms':>10} {'ratio':>7}")
for r in results:
    m = statistics.median(r["times"])
    print(f"{r['command']:34} {m * 1000:10.2f} {m / base:7.2f}")
PY
rm -f /tmp/startup_bench.$$.json
