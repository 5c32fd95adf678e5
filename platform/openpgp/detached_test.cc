#include "platform/openpgp/detached.h"

#include <gtest/gtest.h>

#include <ctime>

#include "platform/openpgp/armor.h"
#include "platform/openpgp/packet.h"
#include "platform/openpgp/testing.h"

namespace platform::openpgp {
namespace {

using testing::KeyFixture;

Entity MustRead(std::string_view name) {
  Entity e;
  Error err = ReadEntity(KeyFixture(name), &e);
  EXPECT_FALSE(err) << name << ": " << err.Text();
  return e;
}

std::string MustSign(const Entity& e, std::string_view content, int64_t now) {
  std::string text;
  Error err = DetachSignText(e, content, now, &text);
  EXPECT_FALSE(err) << err.Text();
  return text;
}

// The signature packet inside an armoured text.
std::string PacketOf(std::string_view armored) {
  ArmorBlock block;
  EXPECT_FALSE(Dearmor(armored, &block));
  return block.data;
}

std::string Tampered(std::string s) {
  s[s.find("frobnicator")] = 'F';
  return s;
}

struct Algorithm {
  const char* key;
  HashAlgorithm hash;
};

class AlgorithmTest : public ::testing::TestWithParam<Algorithm> {};

// Our signature is good for gpg and for us, and a changed payload is bad for both; gpg's own text
// signature is good for us.
TEST_P(AlgorithmTest, InteroperatesWithGpg) {
  const std::string name = GetParam().key;
  const std::string payload = KeyFixture("payload.txt");
  const int64_t now = std::time(nullptr);
  const Entity e = MustRead(name + ".pgp");
  const std::string sig = MustSign(e, payload, now);

  EXPECT_FALSE(VerifyDetachedSignature(e, sig, payload, now));
  Error bad = VerifyDetachedSignature(e, sig, Tampered(payload), now);
  ASSERT_TRUE(bad);
  EXPECT_TRUE(bad.Text().starts_with("openpgp: invalid signature: ")) << bad.Text();

  const std::string packet = PacketOf(sig);
  PacketReader reader(packet);
  Packet p;
  ASSERT_FALSE(reader.Next(&p));
  Signature parsed;
  ASSERT_FALSE(ParseSignature(p.body, &parsed));
  EXPECT_EQ(parsed.hash, GetParam().hash);

  const std::string gpg_sig = KeyFixture(name + ".txt.asc");
  EXPECT_FALSE(VerifyDetachedSignature(e, gpg_sig, payload, now));
  EXPECT_TRUE(VerifyDetachedSignature(e, gpg_sig, Tampered(payload), now));

  KORRIN_NEED_GPG();
  testing::GpgHome gpg;
  ASSERT_TRUE(gpg.Import(gpg.Write("pub.pgp", testing::PublicOnly(KeyFixture(name + ".pgp")))));
  std::string out;
  EXPECT_TRUE(gpg.GoodSignature(gpg.Write("sig.asc", sig), gpg.Write("payload", payload), &out))
      << out;
  EXPECT_FALSE(gpg.GoodSignature(gpg.Path("sig.asc"), gpg.Write("bad", Tampered(payload))));
}

INSTANTIATE_TEST_SUITE_P(Keys, AlgorithmTest,
                         ::testing::Values(Algorithm{"rsa", HashAlgorithm::kSHA256},
                                           Algorithm{"dsa", HashAlgorithm::kSHA256},
                                           Algorithm{"dsa3072", HashAlgorithm::kSHA256},
                                           Algorithm{"p256", HashAlgorithm::kSHA256},
                                           Algorithm{"p384", HashAlgorithm::kSHA384},
                                           Algorithm{"p521", HashAlgorithm::kSHA512},
                                           Algorithm{"ed25519", HashAlgorithm::kSHA256}),
                         [](const auto& info) { return std::string(info.param.key); });

TEST(SignTextTest, PacketLayout) {
  const Entity e = MustRead("subkey.pgp");
  const PublicKey& signer = e.subkeys[0].key.public_key;
  const int64_t now = 1750000000;  // 0x684EE180
  const std::string packet = PacketOf(MustSign(e, "tree 1\n\nmessage\n", now));

  ByteReader r(packet);
  uint8_t b = 0;
  ASSERT_FALSE(r.Byte(&b));
  EXPECT_EQ(b, 0xc2);  // new format, tag 2
  ASSERT_FALSE(r.Byte(&b));
  EXPECT_EQ(b, packet.size() - 2);  // one-octet body length
  std::string_view fixed;
  ASSERT_FALSE(r.Bytes(4, &fixed));
  // Version 4, canonical text, EdDSA, SHA-256.
  EXPECT_EQ(fixed, std::string_view("\x04\x01\x16\x08", 4));
  uint16_t n = 0;
  ASSERT_FALSE(r.Uint16(&n));
  std::string_view hashed;
  ASSERT_FALSE(r.Bytes(n, &hashed));
  std::string want("\x05\x02\x68\x4e\xe1\x80", 6);  // creation time
  want += std::string("\x09\x10", 2);               // issuer key ID
  for (int shift = 56; shift >= 0; shift -= 8)
    want.push_back(static_cast<char>(signer.key_id() >> shift));
  want += std::string("\x16\x21\x04", 3) + signer.fingerprint();  // issuer fingerprint, version 4
  EXPECT_EQ(hashed, want);
  ASSERT_FALSE(r.Uint16(&n));
  EXPECT_EQ(n, 0);  // no unhashed subpackets

  // The hash tag is the start of the SHA-256 over the canonical text and the trailer.
  std::string_view tag;
  ASSERT_FALSE(r.Bytes(2, &tag));
  Hasher h;
  ASSERT_FALSE(h.Init(HashAlgorithm::kSHA256));
  h.Write("tree 1\r\n\r\nmessage\r\n");
  h.Write(std::string("\x04\x01\x16\x08\x00", 5) + static_cast<char>(want.size()) + want);
  h.Write(std::string("\x04\xff\x00\x00\x00", 5) + static_cast<char>(6 + want.size()));
  EXPECT_EQ(tag, h.Sum().substr(0, 2));

  std::string_view rv, sv;  // EdDSA: R and S
  ASSERT_FALSE(r.MPI(&rv));
  ASSERT_FALSE(r.MPI(&sv));
  EXPECT_EQ(r.size(), 0u);
}

TEST(SignTextTest, ArmourHasNoHeadersAndNoFinalLineFeed) {
  const std::string text = MustSign(MustRead("rsa.pgp"), "x\n", 1750000000);
  EXPECT_TRUE(text.starts_with("-----BEGIN PGP SIGNATURE-----\n\n")) << text;
  EXPECT_TRUE(text.ends_with("\n-----END PGP SIGNATURE-----")) << text;
  const size_t crc = text.rfind("\n=");
  ASSERT_NE(crc, std::string::npos);
  EXPECT_EQ(text.find('\n', crc + 1) - crc - 1, 5u);  // "=" and four characters
  EXPECT_EQ(text, Armor("PGP SIGNATURE", PacketOf(text)));
}

TEST(SignTextTest, CanonicalLineEnds) {
  // Deterministic algorithms give the same packet when only bare line feeds differ.
  for (const char* key : {"rsa.pgp", "ed25519.pgp"}) {
    const Entity e = MustRead(key);
    const std::string lf = MustSign(e, "a\nb \n\nc", 1750000000);
    EXPECT_EQ(lf, MustSign(e, "a\r\nb \r\n\r\nc", 1750000000)) << key;
    EXPECT_EQ(lf, MustSign(e, "a\r\nb \n\r\nc", 1750000000)) << key;
    EXPECT_NE(lf, MustSign(e, "a\nb\n\nc", 1750000000)) << key;     // blanks are kept
    EXPECT_NE(lf, MustSign(e, "a\r\rb \n\nc", 1750000000)) << key;  // lone CR stays
    EXPECT_FALSE(VerifyDetachedSignature(e, lf, "a\r\nb \r\n\r\nc", 1750000000));
  }
}

TEST(SignTextTest, DifferentSecondsDiffer) {
  const Entity e = MustRead("ed25519.pgp");
  Signature a, b;
  ASSERT_FALSE(SignText(e, "content\n", 1750000000, &a));
  ASSERT_FALSE(SignText(e, "content\n", 1750000001, &b));
  EXPECT_NE(a.hashed_subpackets.substr(0, 6), b.hashed_subpackets.substr(0, 6));
  EXPECT_EQ(a.hashed_subpackets.substr(6), b.hashed_subpackets.substr(6));
  EXPECT_NE(a.values, b.values);
}

TEST(SignTextTest, Failures) {
  struct Case {
    const char* key;
    std::string want;
  };
  const Case cases[] = {
      {"cert_only.pgp", "openpgp: invalid argument: no valid signing keys"},
      {"expired.pgp", "openpgp: invalid argument: no valid signing keys"},
      {"revoked.pgp", "openpgp: invalid argument: no valid signing keys"},
      {"public.pgp", "openpgp: invalid argument: signing key doesn't have a private key"},
      {"protected.pgp", "openpgp: invalid argument: signing key is encrypted"},
      {"stub.pgp", "openpgp: s2k GNU dummy key: dummy key found"},
  };
  for (const Case& c : cases) {
    Signature sig;
    EXPECT_EQ(SignText(MustRead(c.key), "x", std::time(nullptr), &sig).Text(), c.want) << c.key;
  }
}

TEST(SignTextTest, SecretThatDoesNotMatchThePublicKeyIsRefused) {
  // The secret part of one key under the public part of another: the checksum holds and the key
  // signs, but the signature would never verify. The check of the key that signs refuses such a
  // key (CheckKeyPair, which CheckSigningKey asks); a key put together after that is refused when
  // it signs.
  const auto ed = testing::SplitPackets(KeyFixture("ed25519.pgp"));
  const auto other = testing::SplitPackets(KeyFixture("stub.pgp"));
  PublicKey pub, other_pub;
  std::string_view secret, unused;
  ASSERT_FALSE(PublicKey::Parse(ed[0].second, &pub, &secret));
  ASSERT_FALSE(PublicKey::Parse(other[0].second, &other_pub, &unused));
  Key swapped;
  ASSERT_FALSE(ParseKey(other_pub.body() + std::string(secret), true, &swapped));
  EvpKey swapped_public;
  ASSERT_FALSE(swapped.public_key.Evp(&swapped_public));
  EXPECT_EQ(
      CheckKeyPair(swapped.public_key.params(), swapped.private_key->values(), swapped_public.get())
          .Text(),
      "openpgp: invalid data: private key does not match public key");
  Entity e = MustRead("ed25519.pgp");  // its self-signature covers the public part: swapped after
  PrivateKey priv;
  ASSERT_FALSE(PrivateKey::Parse(pub, secret, &priv));
  e.primary.public_key = other_pub;
  e.primary.private_key = priv;
  Signature sig;
  EXPECT_EQ(SignText(e, "x", std::time(nullptr), &sig).Text(),
            "openpgp: invalid data: private key does not match public key");

  // RSA factors that do not make up the modulus are refused before any work is done with them.
  const Entity rsa = MustRead("rsa.pgp");
  std::vector<SecretBytes> values = rsa.primary.private_key->values();
  values[1].back() ^= 2;
  EvpKey key;
  EXPECT_EQ(NewPrivateEvp(rsa.primary.public_key.params(), values, &key).Text(),
            "openpgp: invalid data: invalid private key parameters");
}

// Re-signs a signature after its hashed area was changed, with the key that made it.
std::string Resign(const Key& key, Signature sig, std::string_view content) {
  Hasher h;
  EXPECT_FALSE(h.Init(sig.hash));
  HashCanonicalText(&h, content);
  sig.HashTrailer(&h);
  const std::string digest = h.Sum();
  sig.hash_tag = digest.substr(0, 2);
  EvpKey secret;
  EXPECT_FALSE(NewPrivateEvp(key.public_key.params(), key.private_key->values(), &secret));
  EXPECT_FALSE(SignDigest(key.public_key.params(), secret.get(), sig.hash, digest, &sig.values));
  return Armor("PGP SIGNATURE", sig.Serialize());
}

TEST(VerifyTest, Failures) {
  const Entity ed = MustRead("ed25519.pgp");
  const Entity rsa = MustRead("rsa.pgp");
  const int64_t now = std::time(nullptr);
  const std::string content = "content\n";
  const std::string good = MustSign(ed, content, now);
  Signature sig;
  ASSERT_FALSE(SignText(ed, content, now, &sig));

  Signature expiring;  // made an hour ago, for a minute
  ASSERT_FALSE(SignText(ed, content, now - 3600, &expiring));
  expiring.hashed_subpackets += std::string("\x05\x03\x00\x00\x00\x3c", 6);  // 60 seconds
  expiring.lifetime = 60;
  Signature notation = sig;
  const std::string name = "x@example.com";
  notation.hashed_subpackets +=
      std::string("\x19\x94\x80\x00\x00\x00\x00\x0d\x00\x03", 10) + name + "yes";
  Signature no_issuer = sig;
  no_issuer.hashed_subpackets = no_issuer.hashed_subpackets.substr(0, 6);
  std::string user_id_packet;
  AppendPacketHeader(&user_id_packet, PacketTag::kUserId, 1);
  user_id_packet += "u";

  // The subkey of expired_subkey.pgp signed while it was valid; it has expired since.
  const Entity expired = MustRead("expired_subkey.pgp");
  const std::string by_expired = MustSign(expired, content, 1577836800 + 3600);
  // A revoked key still signs when its revocation is set aside.
  const Entity revoked = MustRead("revoked.pgp");
  Entity unrevoked = revoked;
  unrevoked.revocations.clear();

  struct Case {
    std::string name;
    const Entity* entity;
    std::string sig, content, want;
  };
  const Case cases[] = {
      {"by another key", &rsa, good, content, "openpgp: signature made by unknown entity"},
      {"not armoured", &ed, PacketOf(good), content,
       "openpgp: invalid data: armour: no BEGIN line found"},
      {"another block type", &ed, Armor("PGP MESSAGE", PacketOf(good)), content,
       "openpgp: invalid argument: expected armour of type \"PGP SIGNATURE\", found \"PGP "
       "MESSAGE\""},
      {"not a signature packet", &ed, Armor("PGP SIGNATURE", user_id_packet), content,
       "openpgp: invalid data: non signature packet found"},
      {"no issuer", &ed, Resign(ed.primary, no_issuer, content), content,
       "openpgp: invalid data: signature doesn't have an issuer"},
      {"empty", &ed, Armor("PGP SIGNATURE", ""), content,
       "openpgp: signature made by unknown entity"},
      {"changed content", &ed, good, "Content\n",
       "openpgp: invalid signature: hash tag doesn't match"},
      {"expired signature", &ed, Resign(ed.primary, expiring, content), content,
       "openpgp: signature expired"},
      {"expired key", &expired, by_expired, content, "openpgp: key expired"},
      {"revoked key", &revoked, MustSign(unrevoked, content, now), content,
       "openpgp: signature made by revoked key"},
      {"critical notation", &ed, Resign(ed.primary, notation, content), content,
       "openpgp: invalid signature: unknown critical notation: x@example.com"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VerifyDetachedSignature(*c.entity, c.sig, c.content, now).Text(), c.want) << c.name;
  }
  // The same signatures before anything expired.
  EXPECT_FALSE(VerifyDetachedSignature(expired, by_expired, content, 1577836800 + 7200));
  EXPECT_FALSE(
      VerifyDetachedSignature(ed, Resign(ed.primary, expiring, content), content, now - 3600));
}

TEST(VerifyTest, BinarySignatureAndSignaturesByOthersFirst) {
  const Entity ed = MustRead("ed25519.pgp");
  const Entity rsa = MustRead("rsa.pgp");
  const int64_t now = std::time(nullptr);
  Signature binary;
  ASSERT_FALSE(SignText(ed, "x", now, &binary));
  binary.type = SignatureType::kBinary;
  // Binary signatures hash the bytes as they are; SignText's canonical form of "a\nb" differs.
  Hasher h;
  ASSERT_FALSE(h.Init(binary.hash));
  h.Write("a\nb");
  binary.HashTrailer(&h);
  const std::string digest = h.Sum();
  binary.hash_tag = digest.substr(0, 2);
  EvpKey secret;
  ASSERT_FALSE(
      NewPrivateEvp(ed.primary.public_key.params(), ed.primary.private_key->values(), &secret));
  ASSERT_FALSE(SignDigest(ed.primary.public_key.params(), secret.get(), binary.hash, digest,
                          &binary.values));
  Signature other;
  ASSERT_FALSE(SignText(rsa, "a\nb", now, &other));
  // Two packets: one by a key that is not ours, passed over, then ours.
  const std::string text = Armor("PGP SIGNATURE", other.Serialize() + binary.Serialize());
  EXPECT_FALSE(VerifyDetachedSignature(ed, text, "a\nb", now));
  EXPECT_TRUE(VerifyDetachedSignature(ed, text, "a\r\nb", now));
}

}  // namespace
}  // namespace platform::openpgp
