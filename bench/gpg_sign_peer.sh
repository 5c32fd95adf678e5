#!/usr/bin/env bash
# Times gpg making one detached, armoured text signature per commit, one process per commit (as a
# Git server that calls out to gpg for every commit does), with the agent already running. The
# in-process figure for the same work is gpg_signing_key_benchmark in the build tree.
#
#   bench/gpg_sign_peer.sh [key] [count]
#
# key names a fixture of platform/openpgp/testdata/keys/ without ".pgp" (default ed25519); count is
# the number of signatures (default 100).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
key=${1:-ed25519}
count=${2:-100}

work=$(mktemp -d /tmp/korrin-gpg-bench.XXXXXX)
home=$work/home
mkdir -m 700 "$home"
cleanup() {
  gpgconf --homedir "$home" --kill all >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

gpg --homedir "$home" --batch --quiet --import "$root/platform/openpgp/testdata/keys/$key.pgp" 2>/dev/null

# A commit of about 1 KiB, like the benchmark's.
{
  printf 'tree 4b825dc642cb6eb9a060e54bf8d69288fbee4904\n'
  printf 'parent 9a0a3b1f3c1c4f6c7f1e8c1d2a3b4c5d6e7f8091\n'
  printf 'author Jane Doe <jane@example.com> 1704067200 +0100\n'
  printf 'committer Korrin <korrin@example.com> 1704153600 -0500\n\nAdd the frobnicator\n\n'
  for _ in $(seq 17); do printf 'The frobnicator frobs what needs frobbing, line by line.\n'; done
} >"$work/commit"

sign() {
  gpg --homedir "$home" --batch --yes --quiet --detach-sign --textmode --armor \
    --output "$work/commit.asc" "$work/commit"
}
sign  # starts the agent, outside the measurement

start=$(date +%s%N)
for _ in $(seq "$count"); do sign; done
end=$(date +%s%N)
gpg --homedir "$home" --batch --quiet --verify "$work/commit.asc" "$work/commit" 2>/dev/null

per=$(((end - start) / count / 1000))
echo "gpg --detach-sign --textmode --armor ($key): ${per} us per commit over $count runs"
