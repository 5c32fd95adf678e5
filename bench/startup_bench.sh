#!/usr/bin/env bash
# Start-up cost: the executable on an empty standard input (every package initialised, the
# options parsed, logging configured, then the result "rebase: EOF") against bench/bare_init, a
# program that only initialises libgit2. Once with a correlation ID on the command line, as the
# service passes it, and once without, when the executable makes one. Whole processes, started
# directly (no shell), interleaved: every round runs each command once, in a fresh random order,
# so a machine whose speed drifts slows all of them alike. Medians, and the median of the per-round
# ratios to bare_init.
#
#   bench/startup_bench.sh [build-dir]      KORRIN_BENCH_RUNS (rounds, default 300)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
runs=${KORRIN_BENCH_RUNS:-300}
exe=$build/cmd/korrin-wexfold/korrin-wexfold
bare=$build/bench/bare_init
for f in "$exe" "$bare"; do
  [ -x "$f" ] || { echo "missing $f: build first (scripts/build)" >&2; exit 1; }
done

python3 - "$runs" "$bare" "$exe" <<'PY'
import os, random, statistics, sys, time

runs, bare, exe = int(sys.argv[1]), sys.argv[2], sys.argv[3]
commands = [
    ("bare_init", [bare]),
    ("wexfold (correlation ID given)", [exe, "-correlation-id", "bench", "rebase"]),
    ("wexfold (correlation ID made)", [exe, "rebase"]),
]
null = os.open(os.devnull, os.O_RDWR)
actions = [(os.POSIX_SPAWN_DUP2, null, fd) for fd in (0, 1, 2)]

def once(argv):
    start = time.perf_counter_ns()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    os.waitpid(pid, 0)
    return time.perf_counter_ns() - start

for _ in range(20):  # warm-up: page cache, dynamic loader
    for _, argv in commands:
        once(argv)
times = {name: [] for name, _ in commands}
for _ in range(runs):
    order = list(commands)
    random.shuffle(order)
    for name, argv in order:
        times[name].append(once(argv))

base = times["bare_init"]
print(f"{'command':34} {'median ms':>10} {'ratio':>7}")
for name, _ in commands:
    t = times[name]
    ratio = statistics.median(a / b for a, b in zip(t, base))
    print(f"{name:34} {statistics.median(t) / 1e6:10.2f} {ratio:7.2f}")
PY
