#!/usr/bin/env bash
# Regenerates the key fixtures in keys/ with the real gpg (see README.md). Every key is made in a
# throw-away GNUPGHOME at a frozen, faked time so that creation and expiry times are fixed.
set -euo pipefail
cd "$(dirname "$0")/keys"
export GNUPGHOME
GNUPGHOME=$(mktemp -d /tmp/korrin-gpg.XXXXXX)
trap 'gpgconf --kill gpg-agent >/dev/null 2>&1 || true; rm -rf "$GNUPGHOME"' EXIT

g() { gpg --batch --yes --quiet --no-greeting --pinentry-mode loopback --passphrase '' "$@"; }
at() { local t=$1; shift; g --faked-system-time "$t!" "$@"; }
fpr() { gpg --batch --with-colons --list-keys "$1" | awk -F: '/^fpr/ {print $10; exit}'; }

t0=20240101T000000
t1=20240102T000000
t2=20240103T000000
old=20200101T000000

# One primary key per algorithm that may sign, with a detached text signature by gpg itself.
# dsa3072 is the largest DSA key read (a 3072-bit prime p).
for entry in rsa:rsa2048 dsa:dsa2048 dsa3072:dsa3072 p256:nistp256 p384:nistp384 p521:nistp521 \
  ed25519:ed25519; do
  name=${entry%%:*} algo=${entry#*:}
  at $t0 --quick-gen-key "$name <$name@example.com>" "$algo" sign never
  f=$(fpr "$name@example.com")
  g --export-secret-keys "$f" >"$name.pgp"
  at $t1 --local-user "$f" --detach-sign --textmode --armor --output "$name.txt.asc" payload.txt
done

# A certify-only primary key with a signing and an encryption subkey.
at $t0 --quick-gen-key "Subkey <subkey@example.com>" ed25519 cert never
f=$(fpr subkey@example.com)
at $t1 --quick-add-key "$f" ed25519 sign never
at $t1 --quick-add-key "$f" cv25519 encr never
g --export-secret-keys "$f" >subkey.pgp

# Two signing subkeys; the second one's binding signature is the newer.
at $t0 --quick-gen-key "Two <two@example.com>" ed25519 cert never
f=$(fpr two@example.com)
at $t1 --quick-add-key "$f" nistp256/ecdsa sign never
at $t2 --quick-add-key "$f" ed25519 sign never
g --export-secret-keys "$f" >two_subkeys.pgp

# A signing primary key whose signing subkey expired long ago.
at $old --quick-gen-key "Expired subkey <expired-subkey@example.com>" ed25519 cert,sign never
f=$(fpr expired-subkey@example.com)
at $old --quick-add-key "$f" ed25519 sign 1d
g --export-secret-keys "$f" >expired_subkey.pgp

# A signing primary key that expired long ago.
at $old --quick-gen-key "Expired <expired@example.com>" ed25519 cert,sign 1d
g --export-secret-keys "$(fpr expired@example.com)" >expired.pgp

# Neither the primary key nor any subkey may sign.
at $t0 --quick-gen-key "Cert only <cert-only@example.com>" ed25519 cert never
f=$(fpr cert-only@example.com)
at $t1 --quick-add-key "$f" cv25519 encr never
g --export-secret-keys "$f" >cert_only.pgp

# A signing key protected by a pass phrase.
gpg --batch --quiet --pinentry-mode loopback --passphrase secret --faked-system-time "$t0!" \
  --quick-gen-key "Protected <protected@example.com>" ed25519 sign never
gpg --batch --quiet --pinentry-mode loopback --passphrase secret \
  --export-secret-keys "$(fpr protected@example.com)" >protected.pgp

# A signing key revoked by its own revocation certificate.
at $t0 --quick-gen-key "Revoked <revoked@example.com>" ed25519 sign never
f=$(fpr revoked@example.com)
sed 's/^:-----/-----/' "$GNUPGHOME/openpgp-revocs.d/$f.rev" | at $t1 --import
g --export-secret-keys "$f" >revoked.pgp

# A signing primary key whose signing subkey is revoked on its own, a day after it was made.
at $t0 --quick-gen-key "Revoked subkey <revoked-subkey@example.com>" ed25519 cert,sign never
f=$(fpr revoked-subkey@example.com)
at $t1 --quick-add-key "$f" ed25519 sign never
printf 'key 1\nrevkey\ny\n0\n\ny\nsave\n' | at $t2 --command-fd 0 --edit-key "$f" >/dev/null
g --export-secret-keys "$f" >revoked_subkey.pgp

# Other forms of the ed25519 key: public parts only, armoured, and with the primary key's secret
# part replaced by a stub (a key with an encryption subkey, so that the stub is what must sign).
f=$(fpr ed25519@example.com)
g --export "$f" >public.pgp
g --armor --export-secret-keys "$f" >armored.asc
at $t0 --quick-gen-key "Stub <stub@example.com>" ed25519 sign never
f=$(fpr stub@example.com)
at $t1 --quick-add-key "$f" cv25519 encr never
g --export-secret-subkeys "$f" >stub.pgp
