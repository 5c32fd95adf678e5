#include "internal/signature/gpg_signing_key.h"

#include <gtest/gtest.h>

#include "platform/openpgp/armor.h"
#include "platform/openpgp/packet.h"
#include "platform/openpgp/signature.h"
#include "platform/openpgp/testing.h"

namespace korrin::signature {
namespace {

namespace pgp = platform::openpgp;
using pgp::testing::KeyFixture;

const char kCommit[] =
    "tree 4b825dc642cb6eb9a060e54bf8d69288fbee4904\n"
    "parent 9a0a3b1f3c1c4f6c7f1e8c1d2a3b4c5d6e7f8091\n"
    "author Jane Doe <jane@example.com> 1704067200 +0100\n"
    "committer Korrin <korrin@example.com> 1704153600 -0500\n"
    "\n"
    "Add the frobnicator\n";

std::unique_ptr<SigningKey> MustParse(std::string_view content) {
  std::unique_ptr<SigningKey> key;
  Error err = parseGpgSigningKey(content, &key);
  EXPECT_FALSE(err) << err.Text();
  return key;
}

// The key ID named as issuer by an armoured signature.
uint64_t Issuer(std::string_view armored) {
  pgp::ArmorBlock block;
  EXPECT_FALSE(pgp::Dearmor(armored, &block));
  pgp::PacketReader reader(block.data);
  pgp::Packet p;
  EXPECT_FALSE(reader.Next(&p));
  pgp::Signature sig;
  EXPECT_FALSE(pgp::ParseSignature(p.body, &sig));
  return sig.issuer_key_id.value_or(0);
}

// The file of a fixture with its first key packet's values changed by f.
std::string Changed(const char* fixture, void (*f)(pgp::testing::KeyValues&)) {
  auto packets = pgp::testing::SplitPackets(KeyFixture(fixture));
  pgp::testing::KeyValues values = pgp::testing::SplitKey(packets[0].second);
  f(values);
  packets[0].second = pgp::testing::JoinKey(values);
  return pgp::testing::JoinPackets(packets);
}

TEST(GpgSigningKeyTest, ReadFailures) {
  struct Case {
    std::string content, want;
  };
  const Case cases[] = {
      // Keys whose secret is another key's, and a DSA generator of order 2 (p-1): refused when the
      // file is read, before anything is signed.
      {Changed("p256.pgp", [](pgp::testing::KeyValues& k) { k.secret_values[0].back() ^= 1; }),
       "read entity: openpgp: invalid data: private key does not match public key"},
      {Changed("ed25519.pgp", [](pgp::testing::KeyValues& k) { k.secret_values[0].back() ^= 1; }),
       "read entity: openpgp: invalid data: private key does not match public key"},
      {Changed("dsa.pgp",
               [](pgp::testing::KeyValues& k) {
                 k.public_values[2] = k.public_values[0];
                 k.public_values[2].back() = static_cast<char>(k.public_values[2].back() - 1);
               }),
       "read entity: openpgp: invalid data: DSA generator g does not have order q"},
      {"", "read entity: EOF"},
      {"\n-----BEGIN OPENSSH PRIVATE KEY-----\n",
       "read entity: openpgp: invalid data: tag byte does not have MSB set"},
      {KeyFixture("armored.asc"),
       "read entity: openpgp: invalid data: tag byte does not have MSB set"},
      {KeyFixture("ed25519.pgp").substr(0, 100), "read entity: unexpected EOF"},
  };
  // Every file is read twice, as the second commit of a run reads its key again: a refusal stands.
  for (const Case& c : cases) {
    for (int round = 0; round < 2; ++round) {
      std::unique_ptr<SigningKey> key;
      Error err = parseGpgSigningKey(c.content, &key);
      EXPECT_EQ(err.Text(), c.want) << "read " << round + 1;
      EXPECT_FALSE(key);
      ASSERT_TRUE(err.Unwrap());  // the reader's error is kept as the cause
    }
  }
}

TEST(GpgSigningKeyTest, SigningFailures) {
  struct Case {
    const char* key;
    std::string want;
  };
  const Case cases[] = {
      {"protected.pgp", "sign commit: openpgp: invalid argument: signing key is encrypted"},
      {"public.pgp",
       "sign commit: openpgp: invalid argument: signing key doesn't have a private key"},
      {"cert_only.pgp", "sign commit: openpgp: invalid argument: no valid signing keys"},
      {"expired.pgp", "sign commit: openpgp: invalid argument: no valid signing keys"},
      {"revoked.pgp", "sign commit: openpgp: invalid argument: no valid signing keys"},
      {"stub.pgp", "sign commit: openpgp: s2k GNU dummy key: dummy key found"},
  };
  for (const Case& c : cases) {
    std::string sig = "untouched";
    EXPECT_EQ(MustParse(KeyFixture(c.key))->CreateSignature(kCommit, &sig).Text(), c.want) << c.key;
    EXPECT_EQ(sig, "untouched");
  }
}

TEST(GpgSigningKeyTest, ChoosesTheSigningKey) {
  struct Case {
    const char* key;
    int subkey;  // -1: the primary key
  };
  const Case cases[] = {
      {"ed25519.pgp", -1},
      {"subkey.pgp", 0},
      {"two_subkeys.pgp", 1},      // the newer of two signing subkeys
      {"expired_subkey.pgp", -1},  // the only signing subkey has expired
  };
  for (const Case& c : cases) {
    auto key = MustParse(KeyFixture(c.key));
    const pgp::Entity& e = static_cast<const GpgSigningKey&>(*key).entity();
    const pgp::Key& want = c.subkey < 0 ? e.primary : e.subkeys[c.subkey].key;
    std::string sig;
    ASSERT_FALSE(key->CreateSignature(kCommit, &sig)) << c.key;
    EXPECT_EQ(Issuer(sig), want.public_key.key_id()) << c.key;
    EXPECT_FALSE(key->Verify(sig, kCommit)) << c.key;
  }
}

TEST(GpgSigningKeyTest, VerifyReturnsTheLibraryErrorUnchanged) {
  auto key = MustParse(KeyFixture("rsa.pgp"));
  std::string sig;
  ASSERT_FALSE(key->CreateSignature(kCommit, &sig));
  EXPECT_TRUE(sig.starts_with("-----BEGIN PGP SIGNATURE-----\n\n"));
  EXPECT_TRUE(sig.ends_with("\n-----END PGP SIGNATURE-----"));
  EXPECT_EQ(key->Verify(sig, std::string(kCommit) + "x").Text(),
            "openpgp: invalid signature: hash tag doesn't match");
  EXPECT_EQ(MustParse(KeyFixture("ed25519.pgp"))->Verify(sig, kCommit).Text(),
            "openpgp: signature made by unknown entity");
}

// A key that the installed gpg makes now, with a signing subkey: gpg accepts our signature, and we
// accept gpg's.
TEST(GpgSigningKeyTest, KeyMadeByGpgNow) {
  KORRIN_NEED_GPG();
  pgp::testing::GpgHome gpg;
  const std::vector<std::string> quiet = {"--pinentry-mode", "loopback", "--passphrase", ""};
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), quiet.begin(), quiet.end());
    std::string out;
    EXPECT_EQ(gpg.Gpg(args, &out), 0) << out;
    return out;
  };
  run({"--quick-gen-key", "Now <now@example.com>", "ed25519", "cert", "never"});
  const std::string colons = run({"--with-colons", "--list-keys", "now@example.com"});
  const size_t fpr = colons.find("\nfpr:");
  ASSERT_NE(fpr, std::string::npos) << colons;
  const std::string primary = colons.substr(fpr + 13, 40);
  run({"--quick-add-key", primary, "ed25519", "sign", "never"});
  run({"--export-secret-keys", "--output", gpg.Path("key.pgp"), primary});

  auto key = MustParse(pgp::testing::ReadFile(gpg.Path("key.pgp")));
  const pgp::Entity& e = static_cast<const GpgSigningKey&>(*key).entity();
  ASSERT_EQ(e.subkeys.size(), 1u);
  std::string sig;
  ASSERT_FALSE(key->CreateSignature(kCommit, &sig));
  EXPECT_EQ(Issuer(sig), e.subkeys[0].key.public_key.key_id());
  const std::string payload = gpg.Write("commit", kCommit);
  std::string out;
  EXPECT_TRUE(gpg.GoodSignature(gpg.Write("commit.asc", sig), payload, &out)) << out;

  run({"--detach-sign", "--textmode", "--armor", "--output", gpg.Path("gpg.asc"), payload});
  EXPECT_FALSE(key->Verify(pgp::testing::ReadFile(gpg.Path("gpg.asc")), kCommit));
  EXPECT_TRUE(key->Verify(pgp::testing::ReadFile(gpg.Path("gpg.asc")), "tree\n"));
}

}  // namespace
}  // namespace korrin::signature
