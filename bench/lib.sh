# Shared by the whole-run benchmarks: a generated repository, a microsecond clock and medians.
# Sourced, not run; it sets a neutral git environment.
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null LC_ALL=C
export GIT_AUTHOR_NAME=Bench GIT_AUTHOR_EMAIL=bench@example.com
export GIT_COMMITTER_NAME=Bench GIT_COMMITTER_EMAIL=bench@example.com

# Stops the benchmark unless every file named is a built executable.
require_built() {
  local f
  for f in "$@"; do
    [ -x "$f" ] || { echo "missing $f: build first (scripts/build)" >&2; exit 1; }
  done
}

# A repository with 100 files on main, a branch "feature" of n commits from main's first commit,
# each changing one file, and one upstream commit on main that changes another.
generate() {
  local dir=$1 n=$2 i
  git init -q -b main "$dir"
  {
    echo "commit refs/heads/main"
    echo "mark :1"
    echo "committer Bench <bench@example.com> 1600000000 +0000"
    echo "data 5"; echo "base"
    for i in $(seq 0 99); do
      echo "M 100644 inline src/f$i.txt"
      echo "data 6"; echo "base$((i % 10))"
    done
    for i in $(seq 1 "$n"); do
      echo "commit refs/heads/feature"
      echo "mark :$((i + 1))"
      echo "committer Bench <bench@example.com> $((1600000000 + i)) +0000"
      local msg="change $i"
      echo "data ${#msg}"; echo "$msg"
      [ "$i" -eq 1 ] && echo "from :1"
      local content="base$(((i % 100) % 10))
change $i"
      echo "M 100644 inline src/f$((i % 100)).txt"
      echo "data ${#content}"; echo "$content"
    done
    echo "commit refs/heads/main"
    echo "committer Bench <bench@example.com> 1700000000 +0000"
    echo "data 8"; echo "upstream"
    echo "from :1"
    echo "M 100644 inline README"
    echo "data 7"; echo "readme"
  } | git -C "$dir" fast-import --quiet
}

now_us() { local t=$EPOCHREALTIME; echo "${t/./}"; }

median() { sort -n | awk '{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)] / 1000}'; }

