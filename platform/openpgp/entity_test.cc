#include "platform/openpgp/entity.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <random>
#include <sstream>

#include "platform/openpgp/detached.h"
#include "platform/openpgp/packet.h"
#include "platform/openpgp/testing.h"

namespace platform::openpgp {
namespace {

using testing::JoinKey;
using testing::JoinPackets;
using testing::KeyFixture;
using testing::KeyValues;
using testing::SplitKey;
using testing::SplitPackets;
using Packets = std::vector<std::pair<uint8_t, std::string>>;

// Times the fixtures were made at (see testdata/make_keys.sh).
constexpr int64_t kT0 = 1704067200;   // 2024-01-01
constexpr int64_t kOld = 1577836800;  // 2020-01-01

constexpr uint8_t kSig = 2, kSecretKey = 5, kPublicKey = 6, kSecretSubkey = 7, kUserId = 13,
                  kPublicSubkey = 14;
constexpr PublicKeyAlgorithm kRSA = PublicKeyAlgorithm::kRSA, kDSA = PublicKeyAlgorithm::kDSA;

Entity MustRead(std::string_view data) {
  Entity e;
  Error err = ReadEntity(data, &e);
  EXPECT_FALSE(err) << err.Text();
  return e;
}

std::string Hex(std::string_view b) {
  std::string out;
  for (char c : b) {
    static const char digits[] = "0123456789ABCDEF";
    out.push_back(digits[static_cast<uint8_t>(c) >> 4]);
    out.push_back(digits[static_cast<uint8_t>(c) & 15]);
  }
  return out;
}

TEST(ReadEntityTest, FingerprintsAndKeyIdsAsGpgReportsThem) {
  KORRIN_NEED_GPG();
  testing::GpgHome gpg;
  for (const char* name : {"rsa.pgp", "dsa.pgp", "p256.pgp", "p521.pgp", "subkey.pgp"}) {
    const std::string key = KeyFixture(name);
    const Entity e = MustRead(key);
    std::string want;
    want += "fpr:" + Hex(e.primary.public_key.fingerprint()) + "\n";
    for (const Subkey& s : e.subkeys) want += "fpr:" + Hex(s.key.public_key.fingerprint()) + "\n";

    std::string out;
    ASSERT_EQ(gpg.Gpg({"--with-colons", "--import-options", "show-only", "--import",
                       gpg.Write("pub.pgp", testing::PublicOnly(key))},
                      &out),
              0)
        << out;
    std::string got;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("fpr:", 0) == 0)
        got += "fpr:" + line.substr(line.find_last_of(':', line.size() - 2) + 1, 40) + "\n";
    }
    EXPECT_EQ(got, want) << name;
    const std::string& fpr = e.primary.public_key.fingerprint();
    uint64_t id = 0;
    for (size_t i = 12; i < 20; ++i) id = (id << 8) | static_cast<uint8_t>(fpr[i]);
    EXPECT_EQ(e.primary.public_key.key_id(), id);
  }
}

TEST(ReadEntityTest, SecretParts) {
  struct Case {
    const char* name;
    std::optional<PrivateKey::State> want;
  };
  const Case cases[] = {
      {"ed25519.pgp", PrivateKey::State::kPlain},
      {"rsa.pgp", PrivateKey::State::kPlain},
      {"protected.pgp", PrivateKey::State::kEncrypted},
      {"stub.pgp", PrivateKey::State::kStub},
      {"public.pgp", std::nullopt},
  };
  for (const Case& c : cases) {
    const Entity e = MustRead(KeyFixture(c.name));
    ASSERT_EQ(e.primary.private_key.has_value(), c.want.has_value()) << c.name;
    if (c.want) {
      EXPECT_EQ(e.primary.private_key->state(), *c.want) << c.name;
    }
  }
  // RSA keeps d, p, q and u.
  EXPECT_EQ(MustRead(KeyFixture("rsa.pgp")).primary.private_key->values().size(), 4u);
}

// Which key signs: "primary", "subkey N" or "none".
std::string Signer(const Entity& e, int64_t now) {
  const Key* k = e.SigningKey(now);
  if (!k) return "none";
  if (k == &e.primary) return "primary";
  for (size_t i = 0; i < e.subkeys.size(); ++i) {
    if (k == &e.subkeys[i].key) return "subkey " + std::to_string(i);
  }
  return "?";
}

TEST(SigningKeyTest, SelectionRule) {
  const int64_t now = std::time(nullptr);
  struct Case {
    const char* name;
    int64_t now;
    std::string want;
  };
  const Case cases[] = {
      {"ed25519.pgp", now, "primary"},
      {"ed25519.pgp", kT0 - 1, "none"},      // the key does not exist yet
      {"public.pgp", now, "primary"},        // secret parts play no part in the choice
      {"subkey.pgp", now, "subkey 0"},       // subkey 1 only encrypts
      {"two_subkeys.pgp", now, "subkey 1"},  // the newer binding signature wins
      {"expired_subkey.pgp", kOld + 3600, "subkey 0"},
      {"expired_subkey.pgp", now, "primary"},  // the primary key's self-signature may sign
      {"expired.pgp", kOld + 3600, "primary"},
      {"expired.pgp", now, "none"},
      {"cert_only.pgp", now, "none"},
      {"revoked.pgp", now, "none"},
      {"revoked_subkey.pgp", now, "primary"},  // its only signing subkey is revoked
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Signer(MustRead(KeyFixture(c.name)), c.now), c.want) << c.name << " at " << c.now;
  }
}

TEST(SigningKeyTest, RevocationThatDoesNotVerifyRevokesNothing) {
  auto packets = SplitPackets(KeyFixture("revoked.pgp"));
  ASSERT_EQ(packets[1].first, kSig);
  packets[1].second.back() ^= 1;
  EXPECT_EQ(Signer(MustRead(JoinPackets(packets)), std::time(nullptr)), "primary");
}

TEST(SigningKeyTest, EqualBindingTimesChooseTheFirstSubkey) {
  Entity e = MustRead(KeyFixture("two_subkeys.pgp"));
  e.subkeys[1].binding->creation_time = e.subkeys[0].binding->creation_time;
  EXPECT_EQ(Signer(e, std::time(nullptr)), "subkey 0");
}

TEST(SigningKeyTest, SelfSignatureWithoutKeyFlagsDoesNotSign) {
  Entity e = MustRead(KeyFixture("ed25519.pgp"));
  e.identities[0].self_signature->key_flags.reset();
  EXPECT_EQ(Signer(e, std::time(nullptr)), "none");
}

TEST(PrimaryIdentityTest, Rule) {
  const Entity base = MustRead(KeyFixture("ed25519.pgp"));
  const Signature self = *base.identities[0].self_signature;
  auto id = [&](const char* name, int revocations, bool signed_, bool primary, uint32_t time) {
    Identity i;
    i.name = name;
    i.revocations.resize(revocations, self);
    if (signed_) {
      i.self_signature = self;
      i.self_signature->primary_user_id = primary;
      i.self_signature->creation_time = time;
    }
    return i;
  };
  struct Case {
    std::vector<Identity> ids;
    std::string want;
  };
  const Case cases[] = {
      {{id("a", 1, true, true, 9), id("b", 0, true, false, 1)}, "b"},    // fewer revocations
      {{id("a", 0, false, false, 0), id("b", 0, true, false, 1)}, "b"},  // has a self-signature
      {{id("a", 0, true, false, 9), id("b", 0, true, true, 1)}, "b"},    // marked primary
      {{id("a", 0, true, false, 1), id("b", 0, true, false, 2)}, "b"},   // later
      {{id("a", 0, true, false, 2), id("b", 0, true, false, 2)}, "a"},   // first among equals
  };
  for (const Case& c : cases) {
    Entity e = base;
    e.identities = c.ids;
    EXPECT_EQ(e.PrimaryIdentity()->name, c.want);
  }
  // A revoked primary identity, or one without a self-signature, leaves nothing to sign with.
  Entity e = base;
  e.identities = {id("a", 1, true, false, kT0)};
  EXPECT_EQ(Signer(e, std::time(nullptr)), "none");
  e.identities = {id("a", 0, false, false, 0)};
  EXPECT_EQ(Signer(e, std::time(nullptr)), "none");
}

TEST(ReadEntityTest, ReadsOnlyTheFirstKeyAndSkipsOtherPackets) {
  const std::string ed = KeyFixture("ed25519.pgp");
  Packets packets = SplitPackets(ed);
  ASSERT_EQ(packets.size(), 3u);
  // A marker packet, a trust packet, and a version-3 signature nobody reads are passed over.
  packets.insert(packets.begin() + 2, {10, "PGP"});
  packets.insert(packets.begin() + 3, {12, std::string("\x00\x00", 2)});
  packets.insert(packets.begin() + 3, {kSig, std::string("\x03\x05\x13", 3)});
  const Entity e = MustRead(JoinPackets(packets) + KeyFixture("rsa.pgp"));
  EXPECT_EQ(e.identities.size(), 1u);
  EXPECT_EQ(e.primary.public_key.algorithm(), PublicKeyAlgorithm::kEdDSA);

  const std::string two = ed + KeyFixture("rsa.pgp");
  PacketReader reader(two);
  Entity first, second;
  ASSERT_FALSE(ReadEntity(&reader, &first));
  ASSERT_FALSE(ReadEntity(&reader, &second));
  EXPECT_EQ(second.primary.public_key.algorithm(), PublicKeyAlgorithm::kRSA);
}

// The body of a version-4 public-key packet of the algorithm whose values are random odd numbers
// (as moduli and exponents are) of the given sizes in bits.
std::string RandomKeyBody(PublicKeyAlgorithm algorithm, std::initializer_list<int> sizes) {
  static std::mt19937 random;
  std::string body("\x04\x65\x92\x00\x00", 5);  // version 4, made 2024-01-01
  body.push_back(static_cast<char>(algorithm));
  for (int bits : sizes) {
    std::string value((bits + 7) / 8, '\0');
    for (char& c : value) c = static_cast<char>(random());
    value[0] = static_cast<char>((static_cast<uint8_t>(value[0]) | 0x80) >> (7 - (bits - 1) % 8));
    value.back() = static_cast<char>(value.back() | 1);
    AppendMPI(&body, value);
  }
  return body;
}

// The public part of a fixture's primary key.
std::string PublicBody(const char* name) {
  return SplitPackets(testing::PublicOnly(KeyFixture(name)))[0].second;
}

// A multiprecision integer with the bit count as given, whatever the value's length.
std::string MPIStated(uint16_t bits, std::string_view value) {
  std::string out;
  AppendUint16(&out, bits);
  return out + std::string(value);
}

std::string FromHex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

TEST(ReadEntityTest, Failures) {
  const Packets ed = SplitPackets(KeyFixture("ed25519.pgp"));  // key, user ID, self-signature
  const Packets sub =
      SplitPackets(KeyFixture("subkey.pgp"));  // ..., subkey, binding, subkey, binding
  const Packets cert = SplitPackets(KeyFixture("cert_only.pgp"));
  const Packets revoked = SplitPackets(KeyFixture("revoked.pgp"));  // key, revocation, user ID, ...
  ASSERT_EQ(sub.size(), 7u);
  ASSERT_EQ(sub[3].first, kSecretSubkey);
  ASSERT_EQ(revoked.size(), 4u);

  auto with = [](Packets p, size_t i, std::string body) {
    p[i].second = std::move(body);
    return JoinPackets(p);
  };
  auto flip_last = [](std::string s) {
    s.back() ^= 1;
    return s;
  };
  // A revocation that names some other key as its issuer.
  Signature alien;
  ASSERT_FALSE(ParseSignature(revoked[1].second, &alien));
  alien.hashed_subpackets = std::string("\x05\x02\x65\x92\x00\x80", 6);  // creation time only
  alien.unhashed_subpackets = std::string(
      "\x09\x10"
      "ABCDEFGH",
      10);
  const std::string alien_packet = alien.Serialize();

  struct Case {
    std::string name, data, want;
  };
  const Case cases[] = {
      {"empty", "", "EOF"},
      {"armoured", KeyFixture("armored.asc"),
       "openpgp: invalid data: tag byte does not have MSB set"},
      {"user ID first", JoinPackets({ed[1], ed[2]}),
       "openpgp: invalid data: first packet was not a public/private key"},
      {"primary key that only encrypts", JoinPackets({{kSecretKey, cert[3].second}, ed[1], ed[2]}),
       "openpgp: invalid data: primary key cannot be used for signatures"},
      {"no user ID", JoinPackets({ed[0]}), "openpgp: invalid data: entity without any identities"},
      {"user ID without self-signature", JoinPackets({ed[0], ed[1]}),
       "openpgp: invalid data: entity without any identities"},
      {"user ID changed", with(ed, 1, "Mallory <ed25519@example.com>"),
       "openpgp: invalid data: user ID self-signature invalid: openpgp: invalid signature: hash "
       "tag "
       "doesn't match"},
      {"self-signature value changed", with(ed, 2, flip_last(ed[2].second)),
       "openpgp: invalid data: user ID self-signature invalid: openpgp: invalid signature: EdDSA "
       "verification failure"},
      {"binding signature after a user ID", JoinPackets({ed[0], ed[1], sub[4]}),
       "openpgp: invalid data: user ID signature with wrong type"},
      {"subkey at the end", JoinPackets({sub[0], sub[1], sub[2], sub[3]}),
       "openpgp: invalid data: subkey packet not followed by signature"},
      {"subkey before a user ID", JoinPackets({sub[0], sub[3], sub[1], sub[2]}),
       "openpgp: invalid data: subkey packet not followed by signature"},
      {"certification after a subkey", JoinPackets({sub[0], sub[1], sub[2], sub[3], sub[2]}),
       "openpgp: invalid data: subkey signature with wrong type"},
      {"binding of another subkey", JoinPackets({sub[0], sub[1], sub[2], sub[3], sub[6]}),
       "openpgp: invalid data: subkey signature invalid: openpgp: invalid signature: hash tag "
       "doesn't match"},
      {"revocation by another key", with(revoked, 1, alien_packet.substr(2)),
       "openpgp: invalid data: revocation signature signed by alternate key"},
      {"secret checksum", with(ed, 0, flip_last(ed[0].second)),
       "openpgp: invalid data: private key checksum failure"},
      {"truncated", KeyFixture("rsa.pgp").substr(0, 700), "unexpected EOF"},
      {"public key version 3", with(ed, 0, "\x03" + ed[0].second.substr(1)),
       "openpgp: unsupported feature: public key version 3"},
      // Sizes beyond what real keys use are refused before any arithmetic; one bit less passes.
      {"RSA modulus of 16385 bits", JoinPackets({{kPublicKey, RandomKeyBody(kRSA, {16385, 17})}}),
       "openpgp: unsupported feature: RSA modulus of 16385 bits"},
      {"RSA modulus of 16384 bits", JoinPackets({{kPublicKey, RandomKeyBody(kRSA, {16384, 17})}}),
       "openpgp: invalid data: entity without any identities"},
      {"RSA public exponent of 65 bits",
       JoinPackets({{kPublicKey, RandomKeyBody(kRSA, {2048, 65})}}),
       "openpgp: unsupported feature: RSA public exponent of 65 bits exceeds the limit of 64 bits"},
      {"RSA public exponent of 64 bits",
       JoinPackets({{kPublicKey, RandomKeyBody(kRSA, {2048, 64})}}),
       "openpgp: invalid data: entity without any identities"},
      {"DSA prime p of 3073 bits",
       JoinPackets({{kPublicKey, RandomKeyBody(kDSA, {3073, 256, 3072, 3072})}}),
       "openpgp: unsupported feature: DSA prime p of 3073 bits exceeds the limit of 3072 bits"},
      {"DSA prime p of 3072 bits", JoinPackets({{kPublicKey, PublicBody("dsa3072.pgp")}}),
       "openpgp: invalid data: entity without any identities"},
  };
  for (const Case& c : cases) {
    Entity e;
    EXPECT_EQ(ReadEntity(c.data, &e).Text(), c.want) << c.name;
  }
}

// Reads a key to sign with it, as the signer does: ReadEntity, then CheckSigningKey now.
Error ReadToSign(std::string_view data) {
  Entity e;
  Error err = ReadEntity(data, &e);
  if (!err) err = CheckSigningKey(&e, std::time(nullptr));
  return err;
}

// Keys whose values are refused when they are read to sign, each with the text of its refusal.
// Reading checks every key without arithmetic; the checks with arithmetic are made of the primary
// key, which verifies the self-signatures, and of the key that signs.
TEST(ReadEntityTest, KeyValuesThatAreRefused) {
  const Packets p256 = SplitPackets(KeyFixture("p256.pgp"));
  const Packets ed = SplitPackets(KeyFixture("ed25519.pgp"));
  const Packets rsa = SplitPackets(KeyFixture("rsa.pgp"));
  const Packets dsa = SplitPackets(KeyFixture("dsa.pgp"));
  const Packets sub = SplitPackets(KeyFixture("subkey.pgp"));
  ASSERT_EQ(sub[3].first, kSecretSubkey);  // the subkey that signs
  // The keys as they are before they are changed: each is read and checked in full first.
  for (const Packets* key : {&p256, &ed, &rsa, &dsa, &sub}) {
    EXPECT_FALSE(ReadToSign(JoinPackets(*key)));
  }
  // The file with packet i's key values changed by f.
  auto change = [](Packets p, size_t i, const std::function<void(KeyValues&)>& f) {
    KeyValues k = SplitKey(p[i].second);
    f(k);
    p[i].second = JoinKey(k);
    return JoinPackets(p);
  };
  // The file with the stated bit count of packet i's first public value replaced.
  auto state = [](Packets p, size_t i, uint16_t bits) {
    const size_t at = SplitKey(p[i].second).head.size();
    p[i].second[at] = static_cast<char>(bits >> 8);
    p[i].second[at + 1] = static_cast<char>(bits);
    return JoinPackets(p);
  };
  const KeyValues rsa_key = SplitKey(rsa[0].second);
  const std::string& n = rsa_key.public_values[0];
  const std::string& e = rsa_key.public_values[1];
  std::string encoded_e;
  AppendMPI(&encoded_e, e);
  auto public_rsa = [&](const std::string& values) {
    return JoinPackets({{kPublicKey, rsa_key.head + values}, rsa[1], rsa[2]});
  };
  const std::string p256_order =
      FromHex("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551");
  const std::string p256_public = testing::PublicOnly(KeyFixture("p256.pgp"));
  const std::string over_256_bits = "\x01" + std::string(32, '\0');

  struct Case {
    std::string name, data, want;
  };
  const Case cases[] = {
      // The fingerprint covers the public values as stored; verifiers count their bits afresh.
      {"P-256 point stated as 520 bits", state(p256, 0, 520),
       "openpgp: invalid data: MPI of 515 bits stated as 520 bits"},
      {"RSA modulus after a zero byte", public_rsa(MPIStated(2056, '\0' + n) + encoded_e),
       "openpgp: invalid data: MPI of 2048 bits stated as 2056 bits"},
      {"RSA modulus stated a bit short", public_rsa(MPIStated(2047, n) + encoded_e),
       "openpgp: invalid data: MPI of 2048 bits stated as 2047 bits"},
      {"subkey point stated as 264 bits", state(sub, 3, 264),
       "openpgp: invalid data: MPI of 263 bits stated as 264 bits"},
      // ECDSA points, of keys with or without a secret part.
      {"P-256 point at infinity", change(p256, 0, [](KeyValues& k) { k.public_values[0] = ""; }),
       "openpgp: invalid data: ECDSA public key is the point at infinity"},
      {"P-256 point at infinity, public key",
       change(SplitPackets(p256_public), 0, [](KeyValues& k) { k.public_values[0] = ""; }),
       "openpgp: invalid data: ECDSA public key is the point at infinity"},
      {"P-256 point compressed",
       change(p256, 0,
              [](KeyValues& k) { k.public_values[0] = "\x02" + k.public_values[0].substr(1, 32); }),
       "openpgp: invalid data: ECDSA public key is not an uncompressed point of P-256"},
      {"P-256 point off the curve",
       change(SplitPackets(p256_public), 0, [](KeyValues& k) { k.public_values[0].back() ^= 1; }),
       "openpgp: invalid data: ECDSA public key is not a point of P-256"},
      // Secrets that do not give the public point.
      {"P-256 scalar of another key",
       change(p256, 0, [](KeyValues& k) { k.secret_values[0].back() ^= 1; }),
       "openpgp: invalid data: private key does not match public key"},
      {"P-256 scalar 0", change(p256, 0, [](KeyValues& k) { k.secret_values[0] = ""; }),
       "openpgp: invalid data: private key does not match public key"},
      {"P-256 scalar equal to the order",
       change(p256, 0, [&](KeyValues& k) { k.secret_values[0] = p256_order; }),
       "openpgp: invalid data: private key does not match public key"},
      {"Ed25519 seed of another key",
       change(ed, 0, [](KeyValues& k) { k.secret_values[0].back() ^= 1; }),
       "openpgp: invalid data: private key does not match public key"},
      {"signing subkey's seed of another key",
       change(sub, 3, [](KeyValues& k) { k.secret_values[0].back() ^= 1; }),
       "openpgp: invalid data: private key does not match public key"},
      // Secrets longer than the numbers they belong to.
      {"P-256 scalar of 257 bits",
       change(p256, 0, [&](KeyValues& k) { k.secret_values[0] = over_256_bits; }),
       "openpgp: invalid data: ECDSA secret value longer than the curve order"},
      {"Ed25519 seed of 257 bits",
       change(ed, 0, [&](KeyValues& k) { k.secret_values[0] = over_256_bits; }),
       "openpgp: invalid data: EdDSA secret value longer than 256 bits"},
      {"RSA prime longer than the modulus",
       change(rsa, 0,
              [&](KeyValues& k) { k.secret_values[1] = '\x01' + std::string(n.size(), '\0'); }),
       "openpgp: invalid data: RSA secret value longer than the modulus"},
      {"DSA exponent longer than q",
       change(dsa, 0,
              [](KeyValues& k) {
                k.secret_values[0] = '\x01' + std::string(k.public_values[1].size(), '\0');
              }),
       "openpgp: invalid data: DSA secret value longer than q"},
      // Weak RSA keys.
      {"RSA modulus of 768 bits", public_rsa(RandomKeyBody(kRSA, {768, 17}).substr(6)),
       "openpgp: unsupported feature: RSA modulus of 768 bits is below the minimum of 1024 bits"},
      {"RSA public exponent 1", change(rsa, 0, [](KeyValues& k) { k.public_values[1] = "\x01"; }),
       "openpgp: unsupported feature: RSA public exponent 1 is below 3"},
      {"RSA public exponent 65536",
       change(rsa, 0, [](KeyValues& k) { k.public_values[1] = std::string("\x01\x00\x00", 3); }),
       "openpgp: unsupported feature: RSA public exponent is even"},
      // DSA values: a generator of order 2 (p-1), values longer than p.
      {"DSA generator p-1",
       change(dsa, 0,
              [](KeyValues& k) {
                k.public_values[2] = k.public_values[0];
                k.public_values[2].back() = static_cast<char>(k.public_values[2].back() - 1);
              }),
       "openpgp: invalid data: DSA generator g does not have order q"},
      {"DSA generator longer than p",
       change(dsa, 0,
              [](KeyValues& k) {
                k.public_values[2] = '\x01' + std::string(k.public_values[0].size(), '\0');
              }),
       "openpgp: invalid data: DSA generator g longer than p"},
      {"DSA y longer than p",
       change(dsa, 0,
              [](KeyValues& k) {
                k.public_values[3] = '\x01' + std::string(k.public_values[0].size(), '\0');
              }),
       "openpgp: invalid data: DSA public value y longer than p"},
  };
  // Each is read twice, as the second commit of a run reads its key again: a refusal stands.
  for (const Case& c : cases) {
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(ReadToSign(c.data).Text(), c.want) << c.name << ", read " << round + 1;
    }
  }
}

// Arithmetic is spent on the keys whose answer is used: a subkey that does not sign is not checked
// beyond its sizes and forms, and a subkey without a binding signature that verified is not kept,
// since it can never sign.
TEST(ReadEntityTest, OnlyTheKeysThatMaySignAreCheckedAndKept) {
  Packets two = SplitPackets(KeyFixture("two_subkeys.pgp"));  // subkey 1 signs
  size_t first = 0;
  while (two[first].first != kSecretSubkey) ++first;
  KeyValues k = SplitKey(two[first].second);
  k.secret_values[0].back() ^= 1;  // the older subkey's secret no longer gives its public key
  two[first].second = JoinKey(k);
  EXPECT_FALSE(ReadToSign(JoinPackets(two)));
  Signature sig;
  EXPECT_FALSE(SignText(MustRead(JoinPackets(two)), "x\n", std::time(nullptr), &sig));

  // The signing subkey followed by a signature this reader passes over (version 3) instead of its
  // binding signature; the encryption subkey after it keeps its own.
  const Packets sub = SplitPackets(KeyFixture("subkey.pgp"));
  const Entity whole = MustRead(JoinPackets(sub));
  ASSERT_EQ(whole.subkeys.size(), 2u);
  const Entity e =
      MustRead(JoinPackets({sub[0], sub[1], sub[2], sub[3], {kSig, "\x03"}, sub[5], sub[6]}));
  ASSERT_EQ(e.subkeys.size(), 1u);
  EXPECT_EQ(e.subkeys[0].key.public_key.fingerprint(),
            whole.subkeys[1].key.public_key.fingerprint());
  EXPECT_EQ(Signer(e, std::time(nullptr)), "none");  // this primary key only certifies
}

// Secret values do not enter the fingerprint: their stated bit counts are taken as they come.
TEST(ReadEntityTest, SecretValuesWithLongerStatedCountsSign) {
  for (const char* name : {"ed25519.pgp", "rsa.pgp"}) {
    Packets packets = SplitPackets(KeyFixture(name));
    KeyValues k = SplitKey(packets[0].second);
    std::string secret;
    for (const std::string& v : k.secret_values) {
      secret += MPIStated(static_cast<uint16_t>(BitLength(v) + 8), '\0' + v);
    }
    uint16_t sum = 0;
    for (char c : secret) sum = static_cast<uint16_t>(sum + static_cast<uint8_t>(c));
    k.secret = false;
    packets[0].second = JoinKey(k) + '\0' + secret;
    AppendUint16(&packets[0].second, sum);
    const Entity e = MustRead(JoinPackets(packets));
    Signature sig;
    ASSERT_FALSE(SignText(e, "x\n", kT0 + 1, &sig)) << name;
    Hasher h;
    ASSERT_FALSE(h.Init(sig.hash));
    h.Write("x\r\n");
    EXPECT_FALSE(VerifyHashed(e.primary.public_key, sig, &h)) << name;
  }
}

// A subkey beyond those sizes, or too weak, is passed over with its signatures, as any subkey of a
// kind this reader does not work with: it never signs.
TEST(ReadEntityTest, SubkeyBeyondTheSizeLimitsIsPassedOver) {
  KeyValues exponent_1 = SplitKey(PublicBody("rsa.pgp"));
  exponent_1.public_values[1] = "\x01";
  for (const std::string& body :
       {RandomKeyBody(kRSA, {2048, 65535}), RandomKeyBody(kRSA, {768, 17}), JoinKey(exponent_1)}) {
    Packets packets = SplitPackets(KeyFixture("rsa.pgp"));
    const Packets sub = SplitPackets(KeyFixture("subkey.pgp"));
    packets.push_back({kPublicSubkey, body});
    packets.push_back(sub[4]);  // a binding signature, here of some other key
    const Entity e = MustRead(JoinPackets(packets));
    EXPECT_TRUE(e.subkeys.empty());
    EXPECT_EQ(Signer(e, std::time(nullptr)), "primary");
  }
}

// The self-signatures a key file asks to check are bounded in number, more tightly for keys whose
// verifications cost more, and in the bytes they hash. Revocations count whether they verify or
// not; these have a wrong hash tag, so that the bound is met without public-key arithmetic.
TEST(ReadEntityTest, SelfSignatureChecksAreBounded) {
  std::string rsa16384(2048, '\xa5');
  rsa16384.back() = '\x01';
  std::string rsa_body("\x04\x65\x92\x00\x00\x01", 6);
  AppendMPI(&rsa_body, rsa16384);
  AppendMPI(&rsa_body, std::string(8, '\xff'));  // the public exponent 2^64-1
  struct Case {
    std::string name;
    std::pair<uint8_t, std::string> key;
    int limit;
  };
  const Case cases[] = {
      {"Ed25519", SplitPackets(KeyFixture("ed25519.pgp"))[0], 512},
      {"P-384", SplitPackets(KeyFixture("p384.pgp"))[0], 200},
      {"P-521", SplitPackets(KeyFixture("p521.pgp"))[0], 200},
      {"DSA 3072", SplitPackets(KeyFixture("dsa3072.pgp"))[0], 169},
      {"RSA 16384 with a 64-bit exponent", {kPublicKey, rsa_body}, 23},
  };
  for (const Case& c : cases) {
    Signature revocation;
    ASSERT_FALSE(ParseSignature(SplitPackets(testing::BogusRevocation(c.key.second))[0].second,
                                &revocation));
    revocation.hash_tag[0] ^= 1;
    std::string file = JoinPackets({c.key});
    for (int i = 0; i < c.limit; ++i) file += revocation.Serialize();
    Entity e;
    EXPECT_EQ(ReadEntity(file, &e).Text(), "openpgp: invalid data: entity without any identities")
        << c.name;
    EXPECT_EQ(ReadEntity(file + revocation.Serialize(), &e).Text(),
              "openpgp: unsupported feature: more than " + std::to_string(c.limit) +
                  " self-signatures to check")
        << c.name;
  }

  // Binding signatures count as well: the binding of a subkey, repeated until the Ed25519 primary
  // key's 512 checks (the user ID's self-signature among them) are used up.
  const Packets sub = SplitPackets(KeyFixture("subkey.pgp"));
  std::string bound = JoinPackets({sub[0], sub[1], sub[2], sub[3]});
  for (int i = 0; i < 511; ++i) bound += JoinPackets({sub[4]});
  EXPECT_EQ(MustRead(bound).subkeys.size(), 1u);
  Entity refused;
  EXPECT_EQ(ReadEntity(bound + JoinPackets({sub[4]}), &refused).Text(),
            "openpgp: unsupported feature: more than 512 self-signatures to check");

  // A user ID of 6 MiB with copies of its self-signature: two are hashed, the third would pass
  // 16 MiB.
  const Packets ed = SplitPackets(KeyFixture("ed25519.pgp"));
  const std::string user_id(6 << 20, 'u');
  std::string file = JoinPackets({ed[0], {kUserId, user_id}});
  const std::string self = testing::SelfSignature(ed[0].second, user_id);
  file += self + self;
  EXPECT_EQ(MustRead(file).identities.size(), 1u);
  Entity e;
  EXPECT_EQ(ReadEntity(file + self, &e).Text(),
            "openpgp: unsupported feature: self-signatures to check cover more than 16 MiB");
}

// Reading a key again (a signing key file is read for every commit) skips the verifications that
// already succeeded; a signature that differs in anything the verification depends on is still
// checked, and refused.
TEST(VerifyHashedTest, OnlyTheSameVerificationIsTakenAsKnown) {
  const Entity ed = MustRead(KeyFixture("ed25519.pgp"));
  const Entity other = MustRead(KeyFixture("subkey.pgp"));  // another Ed25519 primary key
  ASSERT_EQ(ed.identities.size(), 1u);
  const Identity& identity = ed.identities[0];
  ASSERT_TRUE(identity.self_signature);
  const Signature& good = *identity.self_signature;
  // The data of ed's self-signature, whoever is named as the signer.
  auto verify = [&](const PublicKey& signer, const Signature& sig) {
    Hasher h;
    EXPECT_FALSE(h.Init(sig.hash));
    ed.primary.public_key.Hash(&h);
    HashUserId(&h, identity.name);
    return VerifyHashed(signer, sig, &h);
  };
  Signature changed = good;
  changed.values.back().back() ^= 1;
  const std::string failure = "openpgp: invalid signature: EdDSA verification failure";
  for (int round = 0; round < 2; ++round) {
    EXPECT_FALSE(verify(ed.primary.public_key, good)) << round;
    EXPECT_EQ(verify(other.primary.public_key, good).Text(), failure) << round;
    EXPECT_EQ(verify(ed.primary.public_key, changed).Text(), failure) << round;
  }
}

// What a verification is remembered by includes its digest: a signature that verified is not
// taken as good for other data whose digest merely begins with the same two bytes (its hash tag).
TEST(VerifyHashedTest, TheDigestIsPartOfWhatIsRemembered) {
  const Packets ed = SplitPackets(KeyFixture("ed25519.pgp"));
  MustRead(JoinPackets(ed));  // its self-signature verifies and is remembered
  PublicKey key;
  std::string_view rest;
  Signature self;
  ASSERT_FALSE(PublicKey::Parse(ed[0].second, &key, &rest));
  ASSERT_FALSE(ParseSignature(ed[2].second, &self));
  // Another user ID under which the self-signature's hash tag still matches.
  std::string name;
  for (int i = 0;; ++i) {
    ASSERT_LT(i, 1 << 22);
    name = ed[1].second + std::to_string(i);
    Hasher h;
    ASSERT_FALSE(h.Init(self.hash));
    key.Hash(&h);
    HashUserId(&h, name);
    self.HashTrailer(&h);
    if (h.Sum().compare(0, 2, self.hash_tag) == 0) break;
  }
  Packets forged = ed;
  forged[1].second = name;
  Entity e;
  EXPECT_EQ(ReadEntity(JoinPackets(forged), &e).Text(),
            "openpgp: invalid data: user ID self-signature invalid: openpgp: invalid signature: "
            "EdDSA verification failure")
      << name;
}

}  // namespace
}  // namespace platform::openpgp
