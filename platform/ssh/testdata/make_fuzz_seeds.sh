#!/usr/bin/env bash
# Regenerates the seed corpus of ssh_private_key_fuzzer: small throw-away keys of every type that
# the reader takes, as the tools write them, and the decoded body of each OpenSSH-format key.
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)/fuzz/ssh_private_key_fuzzer
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Only the files this script makes: the others are inputs that fuzzing runs found.
rm -f "$out"/*.pem "$out"/*.bin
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
keygen -t dsa -m PKCS8 -f "$tmp/pkcs8-dsa"
openssl ecparam -name prime256v1 -genkey -noout -param_enc explicit -out "$tmp/sec1-ecdsa256-explicit"
openssl ecparam -name secp384r1 -genkey -noout -param_enc explicit |
  openssl pkcs8 -topk8 -nocrypt -out "$tmp/pkcs8-ecdsa384-explicit"
openssl genrsa -primes 3 -traditional -out "$tmp/pkcs1-rsa-three-primes" 1024 2>/dev/null
openssl genpkey -algorithm x25519 -out "$tmp/pkcs8-x25519"
openssl genpkey -algorithm dh -pkeyopt group:ffdhe2048 -out "$tmp/pkcs8-dh" 2>/dev/null
# Keys that no tool makes, each taken from one that a tool made: a DSA generator of order 2q (with
# an even x, y stays g^x), a public point at infinity, an RSA private exponent longer than the
# modulus, a DSA x longer than q, a PKCS #8 key with attributes. Small DER helpers; the lengths are in DER's minimal form.
python3 - "$tmp" <<'PY'
import base64, re, sys
tmp = sys.argv[1]
def unpem(path):
    m = re.search(r"-----BEGIN (.*?)-----\n(.*?)-----END", open(path).read(), re.S)
    return base64.b64decode(m.group(2))
def pem(kind, der):
    text = base64.b64encode(der).decode()
    lines = "".join(text[i:i + 64] + "\n" for i in range(0, len(text), 64))
    return "-----BEGIN %s-----\n%s-----END %s-----\n" % (kind, lines, kind)
def elements(der):
    out, i = [], 0
    while i < len(der):
        tag, n = der[i], der[i + 1]
        i += 2
        if n & 0x80:
            k = n & 0x7f
            n, i = int.from_bytes(der[i:i + k], "big"), i + k
        out.append((tag, der[i:i + n]))
        i += n
    return out
def tlv(tag, body):
    n = len(body)
    size = bytes([n]) if n < 0x80 else bytes([0x80 | (n.bit_length() + 7) // 8]) + n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([tag]) + size + body
def integer(x):
    return tlv(2, x.to_bytes(x.bit_length() // 8 + 1, "big"))
def write(name, kind, der):
    open("%s/%s" % (tmp, name), "w").write(pem(kind, der))
# DSA: version, p, q, g, y, x.
_, p, q, g, _, x = [int.from_bytes(v, "big") for _, v in elements(elements(unpem(tmp + "/pem-dsa"))[0][1])]
g2, x2 = p - g, x - (x & 1)
write("pem-dsa-generator-order-2q", "DSA PRIVATE KEY",
      tlv(0x30, b"".join(map(integer, (0, p, q, g2, pow(g2, x2, p), x2)))))
# SEC 1: version, scalar, [0] curve, [1] point.
version, scalar, curve, _ = elements(elements(unpem(tmp + "/sec1-ecdsa256"))[0][1])
write("sec1-ecdsa256-infinity", "EC PRIVATE KEY",
      tlv(0x30, b"".join(tlv(t, v) for t, v in (version, scalar, curve)) + tlv(0xa1, tlv(3, b"\0\0"))))
# PKCS #1: version, n, e, d, p, q, dp, dq, qinv.
v = [int.from_bytes(b, "big") for _, b in elements(elements(unpem(tmp + "/pkcs1-rsa"))[0][1])]
v[3] += (v[4] - 1) * (v[5] - 1) << 64
rsa = tlv(0x30, b"".join(map(integer, v)))
algorithm = tlv(0x30, tlv(6, bytes.fromhex("2a864886f70d010101")) + tlv(5, b""))
write("pkcs8-rsa-long-d", "PRIVATE KEY", tlv(0x30, integer(0) + algorithm + tlv(4, rsa)))
# PKCS #8 DSA: version, algorithm with p, q and g, x as an INTEGER in the OCTET STRING.
version, algorithm, key = elements(elements(unpem(tmp + "/pkcs8-dsa"))[0][1])
_, params = elements(algorithm[1])
q = int.from_bytes(elements(params[1])[1][1], "big")
x = int.from_bytes(elements(key[1])[0][1], "big") + (q << 64)
write("pkcs8-dsa-long-x", "PRIVATE KEY",
      tlv(0x30, tlv(*version) + tlv(*algorithm) + tlv(4, integer(x))))
# PKCS #8 with an attribute: version, algorithm, key, then [0] SET OF Attribute.
version, algorithm, key = elements(elements(unpem(tmp + "/pkcs8-ed25519"))[0][1])
attribute = tlv(0x30, tlv(6, bytes.fromhex("2a864886f70d010914")) + tlv(0x31, tlv(0x1e, "seed".encode("utf-16-be"))))
write("pkcs8-ed25519-attributes", "PRIVATE KEY",
      tlv(0x30, b"".join(tlv(t, b) for t, b in (version, algorithm, key)) + tlv(0xa0, attribute)))
PY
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
