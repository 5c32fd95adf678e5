#!/usr/bin/env bash
# Regenerates the seed corpus of ssh_private_key_fuzzer: small throw-away keys of every type that
# the reader takes, as the tools write them, and the decoded body of each OpenSSH-format key.
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)/fuzz/ssh_private_key_fuzzer
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
rm -f "$out"/*
mkdir -p "$out"
keygen() { ssh-keygen -q -N '' -C seed "$@"; }
keygen -t rsa -b 1024 -f "$tmp/openssh-rsa"
keygen -t ed25519 -f "$tmp/openssh-ed25519"
keygen -t ecdsa -b 256 -f "$tmp/openssh-ecdsa256"
keygen -t ecdsa -b 384 -f "$tmp/openssh-ecdsa384"
keygen -t ecdsa -b 521 -f "$tmp/openssh-ecdsa521"
keygen -t dsa -f "$tmp/openssh-dsa"
keygen -t rsa -b 1024 -m PEM -f "$tmp/pkcs1-rsa"
keygen -t ecdsa -b 256 -m PEM -f "$tmp/sec1-ecdsa256"
keygen -t rsa -b 1024 -m PKCS8 -f "$tmp/pkcs8-rsa"
keygen -t ecdsa -b 384 -m PKCS8 -f "$tmp/pkcs8-ecdsa384"
keygen -t dsa -m PEM -f "$tmp/pem-dsa"
openssl genpkey -algorithm ed25519 -out "$tmp/pkcs8-ed25519" 2>/dev/null
ssh-keygen -q -t ed25519 -N secret -C seed -f "$tmp/openssh-ed25519-passphrase"
for key in "$tmp"/*; do
  [[ "$key" == *.pub ]] && continue
  name=$(basename "$key")
  cp "$key" "$out/$name.pem"
  chmod 644 "$out/$name.pem"
  if [[ "$name" == openssh-* ]]; then
    grep -v -- '-----' "$key" | base64 -d >"$out/$name.bin"
  fi
done
