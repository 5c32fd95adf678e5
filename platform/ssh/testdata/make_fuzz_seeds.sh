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
# An RSA key that no tool makes: n = pq with d and iqmp consistent with p and q, but p and q are each
# a product of two numbers, so its signatures do not verify. Seeded: the same file every time.
python3 - "$tmp/openssh-rsa-composite" <<'PY'
import base64, math, random, struct, sys
rng = random.Random(14)
odd = lambda bits: rng.getrandbits(bits) | 1 << (bits - 1) | 1
e = 65537
while True:
    p, q = odd(256) * odd(256), odd(256) * odd(256)
    if math.gcd(p, q) == 1 and math.gcd(e, (p - 1) * (q - 1)) == 1:
        break
d = pow(e, -1, (p - 1) * (q - 1) // math.gcd(p - 1, q - 1))
s = lambda b: struct.pack(">I", len(b)) + b
mpint = lambda x: s(x.to_bytes((x.bit_length() + 8) // 8, "big"))
rsa = s(b"ssh-rsa")
private = struct.pack(">II", 1, 1) + rsa + b"".join(map(mpint, (p * q, e, d, pow(q, -1, p), p, q)))
private += s(b"seed")
private += bytes(range(1, 8 - len(private) % 8 + 1)) if len(private) % 8 else b""
body = b"openssh-key-v1\0" + s(b"none") * 2 + s(b"") + struct.pack(">I", 1)
body += s(rsa + mpint(e) + mpint(p * q)) + s(private)
text = base64.b64encode(body).decode()
with open(sys.argv[1], "w") as f:
    f.write("-----BEGIN OPENSSH PRIVATE KEY-----\n")
    f.write("".join(text[i:i + 70] + "\n" for i in range(0, len(text), 70)))
    f.write("-----END OPENSSH PRIVATE KEY-----\n")
PY
for key in "$tmp"/*; do
  [[ "$key" == *.pub ]] && continue
  name=$(basename "$key")
  cp "$key" "$out/$name.pem"
  chmod 644 "$out/$name.pem"
  if [[ "$name" == openssh-* ]]; then
    grep -v -- '-----' "$key" | base64 -d >"$out/$name.bin"
  fi
done
