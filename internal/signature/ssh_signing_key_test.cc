#include "internal/signature/ssh_signing_key.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/rsa.h>

#include <map>

#include "platform/ossl/ossl.h"
#include "platform/ssh/pem.h"
#include "platform/ssh/testing_keys.h"
#include "platform/ssh/wire.h"

namespace korrin::signature {
namespace {

namespace ssh = platform::ssh;
using ssh::testing::KeySpec;
using ssh::testing::ReadFile;
using ssh::testing::Shell;
using ssh::testing::WriteFile;

// A serialised commit, as the submitter hands it over.
constexpr std::string_view kPayload =
    "tree 4b825dc642cb6eb9a060e54bf8d69288fbee4904\n"
    "parent 8a3f2c9e6d1b0a7f5e4c3b2a1908f7e6d5c4b3a2\n"
    "author A U Thor <author@example.com> 1700000000 +0100\n"
    "committer C O Mitter <committer@example.com> 1700000100 -0230\n"
    "\n"
    "Rebase step\n\nWith a body line.\n";

class SSHSigningKeyTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::string(ssh::testing::MakeTempDir());
    paths_ = new std::map<std::string, std::string>();
    for (const KeySpec& spec : ssh::testing::AllKeySpecs()) {
      (*paths_)[spec.name] = ssh::testing::Generate(*dir_, spec);
    }
  }
  static void TearDownTestSuite() {
    ssh::testing::RemoveAll(*dir_);
    delete dir_;
    delete paths_;
  }

  static std::string Path(const std::string& name) { return paths_->at(name); }

  // A further key file made by the command, which gets "-q -f <path>" and, for ssh-keygen, an
  // empty pass phrase unless it names one.
  static std::string Extra(std::string command) {
    const std::string path = *dir_ + "/extra" + std::to_string(++extra_);
    if (command.starts_with("ssh-keygen") && command.find(" -N ") == std::string::npos) {
      command += " -N ''";
    }
    std::string output;
    EXPECT_EQ(Shell(command + " -q -f " + path, &output), 0) << output;
    return path;
  }

  static std::unique_ptr<SigningKey> Parse(const std::string& content) {
    std::unique_ptr<SigningKey> key;
    Error err = parseSSHSigningKey(content, &key);
    EXPECT_FALSE(err) << err.Text();
    return key;
  }

  static std::string Sign(const SigningKey& key, std::string_view content) {
    std::string sig;
    Error err = key.CreateSignature(content, &sig);
    EXPECT_FALSE(err) << err.Text();
    return sig;
  }

  // Runs ssh-keygen -Y verify for the signer whose public line is given; true when it accepts.
  static bool PeerVerifies(const std::string& public_line, const std::string& signature,
                           std::string_view content, std::string* output) {
    WriteFile(*dir_ + "/allowed_signers", "signer namespaces=\"git\" " + public_line + "\n");
    WriteFile(*dir_ + "/payload", std::string(content));
    WriteFile(*dir_ + "/payload.sig", signature);
    return Shell("ssh-keygen -Y verify -n git -f " + *dir_ + "/allowed_signers -I signer -s " +
                     *dir_ + "/payload.sig < " + *dir_ + "/payload",
                 output) == 0;
  }

  // ssh-keygen -Y sign of content with the key file; options come before -f.
  static std::string PeerSign(const std::string& key_path, std::string_view content,
                              const std::string& options = "-n git") {
    const std::string payload = *dir_ + "/peer-payload";
    WriteFile(payload, std::string(content));
    std::string output;
    EXPECT_EQ(Shell("rm -f " + payload + ".sig && ssh-keygen -q -Y sign " + options + " -f " +
                        key_path + " " + payload,
                    &output),
              0)
        << output;
    return ReadFile(payload + ".sig");
  }

  // The blob inside an armoured signature.
  static sshSignature Blob(const std::string& text) {
    ssh::PemBlock block;
    std::string_view rest;
    sshSignature blob;
    EXPECT_TRUE(ssh::PemDecode(text, &block, &rest));
    EXPECT_FALSE(sshSignature::Unmarshal(ssh::View(block.bytes), &blob));
    return blob;
  }

  static std::string* dir_;
  static int extra_;
  static std::map<std::string, std::string>* paths_;
};

std::string* SSHSigningKeyTest::dir_;
int SSHSigningKeyTest::extra_;
std::map<std::string, std::string>* SSHSigningKeyTest::paths_;

std::string Algorithm(const sshSignature& blob) {
  ssh::Reader r(blob.Signature);
  std::string_view name;
  r.String(&name);
  return std::string(name);
}

std::string KeyType(const sshSignature& blob) {
  ssh::Reader r(blob.PublicKey);
  std::string_view name;
  r.String(&name);
  return std::string(name);
}

// Hostile RSA keys, made here rather than by the tools, which refuse to make them.
namespace hostile {

namespace ossl = platform::ossl;

ossl::Bn Random(int bits) {
  ossl::Bn bn(BN_new());
  EXPECT_TRUE(bn && BN_rand(bn.get(), bits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD));
  return bn;
}

// A number as the wire's mpint holds it.
std::string Mpint(const BIGNUM* bn) {
  ssh::Writer w;
  w.Mpint(ossl::ToBytes(bn));
  return w.Take().substr(4);
}

// A PEM file of the type and DER structure ("type-specific" for PKCS #1, "PrivateKeyInfo" for
// PKCS #8) with an RSA key of random values: a modulus and an exponent of the given sizes, the
// other values of half the modulus's size.
std::string RandomRSAKey(std::string_view pem_type, const char* structure, int modulus_bits,
                         int exponent_bits) {
  ossl::ParamBld bld(OSSL_PARAM_BLD_new());
  std::vector<ossl::Bn> keep;
  for (auto [name, bits] : std::initializer_list<std::pair<const char*, int>>{
           {OSSL_PKEY_PARAM_RSA_N, modulus_bits},
           {OSSL_PKEY_PARAM_RSA_E, exponent_bits},
           {OSSL_PKEY_PARAM_RSA_D, modulus_bits},
           {OSSL_PKEY_PARAM_RSA_FACTOR1, modulus_bits / 2},
           {OSSL_PKEY_PARAM_RSA_FACTOR2, modulus_bits / 2},
           {OSSL_PKEY_PARAM_RSA_EXPONENT1, modulus_bits / 2},
           {OSSL_PKEY_PARAM_RSA_EXPONENT2, modulus_bits / 2},
           {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, modulus_bits / 2}}) {
    keep.push_back(Random(bits));
    EXPECT_TRUE(OSSL_PARAM_BLD_push_BN(bld.get(), name, keep.back().get()));
  }
  ossl::Pkey key = ossl::KeyFromParams("RSA", EVP_PKEY_KEYPAIR, bld.get());
  EXPECT_TRUE(key);
  OSSL_ENCODER_CTX* ectx =
      OSSL_ENCODER_CTX_new_for_pkey(key.get(), EVP_PKEY_KEYPAIR, "DER", structure, nullptr);
  unsigned char* der = nullptr;
  size_t len = 0;
  EXPECT_TRUE(ectx && OSSL_ENCODER_to_data(ectx, &der, &len));
  OSSL_ENCODER_CTX_free(ectx);
  std::string pem = ssh::PemEncode(pem_type, std::string_view(reinterpret_cast<char*>(der), len));
  OPENSSL_free(der);
  return pem;
}

ossl::Bn Param(const EVP_PKEY* pkey, const char* name) {
  BIGNUM* bn = nullptr;
  EXPECT_TRUE(EVP_PKEY_get_bn_param(pkey, name, &bn)) << name;
  return ossl::Bn(bn);
}

// a + b * 2^shift, or a - b with shift < 0.
ossl::Bn Plus(const BIGNUM* a, const BIGNUM* b, int shift) {
  ossl::Bn t(BN_dup(b)), r(BN_new());
  if (shift < 0) {
    EXPECT_TRUE(BN_sub(r.get(), a, b));
    return r;
  }
  EXPECT_TRUE(BN_lshift(t.get(), t.get(), shift) && BN_add(r.get(), a, t.get()));
  return r;
}

ossl::Bn Word(BN_ULONG w) {
  ossl::Bn bn(BN_new());
  EXPECT_TRUE(BN_set_word(bn.get(), w));
  return bn;
}

// DER, in its minimal form.
std::string Tlv(unsigned char tag, std::string_view contents) {
  std::string out(1, static_cast<char>(tag)), length;
  for (size_t n = contents.size(); n > 0; n >>= 8) length.insert(0, 1, static_cast<char>(n & 0xff));
  if (contents.size() >= 0x80) out.push_back(static_cast<char>(0x80 | length.size()));
  out += contents.size() >= 0x80 ? length : std::string(1, static_cast<char>(contents.size()));
  return out.append(contents);
}

std::string Seq(std::initializer_list<std::string> items) {
  std::string body;
  for (const std::string& item : items) body += item;
  return Tlv(0x30, body);
}

std::string Int(const BIGNUM* bn) {
  std::string m = ossl::ToBytes(bn);
  if (m.empty() || (static_cast<unsigned char>(m[0]) & 0x80)) m.insert(0, 1, '\0');
  return Tlv(0x02, m);
}

const std::string kZero = Tlv(0x02, std::string(1, '\0'));
const std::string kOidRSA = Tlv(0x06, "\x2a\x86\x48\x86\xf7\x0d\x01\x01\x01");
const std::string kOidDSA = Tlv(0x06, "\x2a\x86\x48\xce\x38\x04\x01");
const std::string kOidEC = Tlv(0x06, "\x2a\x86\x48\xce\x3d\x02\x01");
const std::string kOidP256 = Tlv(0x06, "\x2a\x86\x48\xce\x3d\x03\x01\x07");

// The values of an RSA key, to be changed and written in each file form.
struct RSAValues {
  ossl::Bn n, e, d, p, q, dp, dq, qinv;

  static RSAValues Of(const EVP_PKEY* key) {
    return {
        Param(key, OSSL_PKEY_PARAM_RSA_N),         Param(key, OSSL_PKEY_PARAM_RSA_E),
        Param(key, OSSL_PKEY_PARAM_RSA_D),         Param(key, OSSL_PKEY_PARAM_RSA_FACTOR1),
        Param(key, OSSL_PKEY_PARAM_RSA_FACTOR2),   Param(key, OSSL_PKEY_PARAM_RSA_EXPONENT1),
        Param(key, OSSL_PKEY_PARAM_RSA_EXPONENT2), Param(key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1)};
  }
  // A fresh key of that size.
  static RSAValues Generate(size_t bits) {
    ossl::Pkey key(EVP_RSA_gen(bits));
    EXPECT_TRUE(key);
    return Of(key.get());
  }
  RSAValues With(ossl::Bn RSAValues::*field, ossl::Bn value) const {
    RSAValues v{ossl::Bn(BN_dup(n.get())),  ossl::Bn(BN_dup(e.get())),   ossl::Bn(BN_dup(d.get())),
                ossl::Bn(BN_dup(p.get())),  ossl::Bn(BN_dup(q.get())),   ossl::Bn(BN_dup(dp.get())),
                ossl::Bn(BN_dup(dq.get())), ossl::Bn(BN_dup(qinv.get()))};
    v.*field = std::move(value);
    return v;
  }

  std::string PKCS1Der() const {
    return Seq({kZero, Int(n.get()), Int(e.get()), Int(d.get()), Int(p.get()), Int(q.get()),
                Int(dp.get()), Int(dq.get()), Int(qinv.get())});
  }
  std::string PKCS1() const { return ssh::PemEncode("RSA PRIVATE KEY", PKCS1Der()); }
  std::string PKCS8() const {
    return ssh::PemEncode("PRIVATE KEY",
                          Seq({kZero, Seq({kOidRSA, Tlv(0x05, "")}), Tlv(0x04, PKCS1Der())}));
  }
  // In OpenSSH's format, in the file of another key, which does not check the public key there.
  std::string OpenSSH(const ssh::testing::OpenSSHKeyFile& file) const {
    ssh::testing::OpenSSHKeyFile f = file;
    f.keys[0] = {"ssh-rsa",         Mpint(n.get()), Mpint(e.get()), Mpint(d.get()),
                 Mpint(qinv.get()), Mpint(p.get()), Mpint(q.get())};
    f.padding.reset();
    return f.Pem();
  }
};

}  // namespace hostile

// Every key type and file form: ssh-keygen accepts what we sign, we accept what ssh-keygen signs,
// and neither accepts a changed payload.
TEST_F(SSHSigningKeyTest, SignaturesAgreeWithSshKeygen) {
  for (const KeySpec& spec : ssh::testing::AllKeySpecs()) {
    SCOPED_TRACE(spec.name);
    const std::string path = Path(spec.name);
    std::unique_ptr<SigningKey> key = Parse(ReadFile(path));
    ASSERT_TRUE(key);
    const std::string public_line = ssh::testing::PublicLine(path);
    const std::string tampered = std::string(kPayload) + " ";

    const std::string ours = Sign(*key, kPayload);
    std::string output;
    EXPECT_TRUE(PeerVerifies(public_line, ours, kPayload, &output)) << output << ours;
    EXPECT_FALSE(PeerVerifies(public_line, ours, tampered, &output));
    EXPECT_FALSE(key->Verify(ours, kPayload)) << key->Verify(ours, kPayload).Text();
    EXPECT_EQ(key->Verify(ours, tampered).Text(), "ssh: signature did not verify");

    const sshSignature blob = Blob(ours);
    EXPECT_EQ(blob.MagicHeader, "SSHSIG");
    EXPECT_EQ(blob.Version, 1u);
    EXPECT_EQ(blob.Namespace, "git");
    EXPECT_EQ(blob.HashAlgorithm, "sha512");
    EXPECT_EQ(KeyType(blob), spec.key_type);
    EXPECT_EQ(Algorithm(blob), spec.key_type == "ssh-rsa" ? "rsa-sha2-512" : spec.key_type);

    if (!spec.peer_reads) continue;
    const std::string theirs = PeerSign(path, kPayload);
    EXPECT_FALSE(key->Verify(theirs, kPayload)) << key->Verify(theirs, kPayload).Text();
    EXPECT_TRUE(key->Verify(theirs, tampered));
  }
}

TEST_F(SSHSigningKeyTest, ArmourLayout) {
  const std::string sig = Sign(*Parse(ReadFile(Path("rsa"))), kPayload);
  ASSERT_TRUE(sig.starts_with("-----BEGIN SSH SIGNATURE-----\n")) << sig;
  ASSERT_TRUE(sig.ends_with("\n-----END SSH SIGNATURE-----\n")) << sig;
  size_t lines = 0, start = 0;
  for (size_t nl; (nl = sig.find('\n', start)) != std::string::npos; start = nl + 1, ++lines) {
    const size_t len = nl - start;
    EXPECT_GT(len, 0u);
    EXPECT_LE(len, 64u);
  }
  EXPECT_EQ(start, sig.size());
  EXPECT_GT(lines, 3u);
}

TEST_F(SSHSigningKeyTest, Ed25519SignsDeterministicallyAndECDSARandomly) {
  std::unique_ptr<SigningKey> ed = Parse(ReadFile(Path("ed25519")));
  EXPECT_EQ(Sign(*ed, kPayload), Sign(*ed, kPayload));
  for (const char* name : {"ecdsa256", "ecdsa384", "ecdsa521"}) {
    std::unique_ptr<SigningKey> ec = Parse(ReadFile(Path(name)));
    const std::string a = Sign(*ec, kPayload), b = Sign(*ec, kPayload);
    EXPECT_NE(a, b) << name;
    EXPECT_FALSE(ec->Verify(a, kPayload)) << name;
    EXPECT_FALSE(ec->Verify(b, kPayload)) << name;
  }
}

TEST_F(SSHSigningKeyTest, VerifyFailures) {
  std::unique_ptr<SigningKey> key = Parse(ReadFile(Path("ed25519")));
  std::unique_ptr<SigningKey> other = Parse(ReadFile(Path("ecdsa256")));
  std::unique_ptr<SigningKey> same_type = Parse(ReadFile(Extra("ssh-keygen -t ed25519")));
  const std::string good = Sign(*key, kPayload);

  const std::string other_namespace = PeerSign(Path("ed25519"), kPayload, "-n file");
  const std::string sha256 = PeerSign(Path("ed25519"), kPayload, "-n git -O hashalg=sha256");

  ssh::Writer short_blob;
  short_blob.Raw("SSHSIG");
  short_blob.Uint32(1);
  sshSignature bad_sig = Blob(good);
  bad_sig.Signature = "\x00\x00\x00\x0bssh-ed25519";
  const std::string long_type(40, 't');
  sshSignature long_type_sig = Blob(good);
  long_type_sig.Signature = ssh::MarshalSignature({long_type, "x"});

  struct Case {
    std::string name, signature, text;
  } cases[] = {
      {"extra empty line", good + "\n", "invalid signature text"},
      {"no block", "ssh signature", "invalid signature text"},
      {"other block type", ssh::PemEncode("SSH SIGNATUR", "x"), "invalid signature text"},
      {"no end line", good.substr(0, good.size() - 20), "invalid signature text"},
      {"truncated blob", ssh::PemEncode("SSH SIGNATURE", short_blob.bytes()),
       "parse signature text: ssh: truncated signature blob"},
      {"undecodable signature", ssh::PemEncode("SSH SIGNATURE", bad_sig.Marshal()),
       "parse signature: ssh: truncated signature"},
      {"made with another key", Sign(*same_type, kPayload), "ssh: signature did not verify"},
      {"made with another type of key", Sign(*other, kPayload),
       "ssh: signature type \"ecdsa-sha2-nistp256\" for key type \"ssh-ed25519\""},
      {"hash other than sha512", sha256, "ssh: signature did not verify"},
      {"long signature type", ssh::PemEncode("SSH SIGNATURE", long_type_sig.Marshal()),
       "ssh: signature type \"" + long_type.substr(0, 32) + "\"... for key type \"ssh-ed25519\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(key->Verify(c.signature, kPayload).Text(), c.text) << c.name;
  }
  // Text before the block is skipped; any namespace verifies when its signature covers it.
  EXPECT_FALSE(key->Verify("leading words\n" + good, kPayload));
  EXPECT_FALSE(key->Verify(other_namespace, kPayload));
}

TEST_F(SSHSigningKeyTest, ParseErrors) {
  using ssh::testing::OpenSSHKeyFile;
  const OpenSSHKeyFile ed = OpenSSHKeyFile::FromPem(ReadFile(Path("ed25519")));
  const OpenSSHKeyFile ed_other = OpenSSHKeyFile::FromPem(ReadFile(Extra("ssh-keygen -t ed25519")));
  const OpenSSHKeyFile ec = OpenSSHKeyFile::FromPem(ReadFile(Path("ecdsa256")));
  const OpenSSHKeyFile ec_other =
      OpenSSHKeyFile::FromPem(ReadFile(Extra("ssh-keygen -t ecdsa -b 256")));
  const OpenSSHKeyFile rsa = OpenSSHKeyFile::FromPem(ReadFile(Path("rsa")));
  auto output_of = [](const std::string& command) {
    std::string out;
    EXPECT_EQ(Shell(command, &out), 0) << out;
    return out;
  };
  const std::string public_pem = output_of("openssl pkey -pubout -in " + Path("rsa-pkcs8"));
  const std::string encrypted_pkcs8 =
      output_of("openssl pkcs8 -topk8 -v2 aes256 -passout pass:secret -in " + Path("rsa-pkcs1"));

  // Each changes a copy of a real key file.
  auto edit = [](OpenSSHKeyFile f, auto change) {
    change(f);
    return f.Pem();
  };
  // The RSA key with its value at index (1 n, 2 e) replaced by a random number of that size.
  auto random_rsa_value = [&](size_t index, int bits) {
    return edit(rsa, [&](auto& f) {
      f.keys[0][index] = hostile::Mpint(hostile::Random(bits).get());
      f.padding.reset();
    });
  };
  struct Case {
    std::string name, content, text;
  } cases[] = {
      {"empty", "", "ssh: no key found"},
      {"public key line", ReadFile(Path("ed25519") + ".pub"), "ssh: no key found"},
      {"public key block", public_pem, "ssh: unsupported key type \"PUBLIC KEY\""},
      {"parameters block first",
       "-----BEGIN EC PARAMETERS-----\nBggqhkjOPQMBBw==\n"
       "-----END EC PARAMETERS-----\n" +
           ReadFile(Path("ecdsa256")),
       "ssh: unsupported key type \"EC PARAMETERS\""},
      {"pass phrase", ReadFile(Extra("ssh-keygen -t ed25519 -N secret")),
       "ssh: this private key is passphrase protected"},
      {"pass phrase, PEM", ReadFile(Extra("ssh-keygen -t ecdsa -m PEM -N secret")),
       "ssh: this private key is passphrase protected"},
      {"pass phrase, PKCS #8", encrypted_pkcs8,
       "ssh: unsupported key type \"ENCRYPTED PRIVATE KEY\""},
      {"DSA in OpenSSH's format", ReadFile(Extra("ssh-keygen -t dsa")), "ssh: unhandled key type"},
      {"wrong magic", edit(ed, [](auto& f) { f.magic[13] = '2'; }),
       "ssh: invalid openssh private key format"},
      {"truncated header", ssh::PemEncode("OPENSSH PRIVATE KEY", ed.Binary().substr(0, 40)),
       "ssh: truncated openssh private key header"},
      {"truncated private section",
       ssh::PemEncode("OPENSSH PRIVATE KEY", ed.Binary().substr(0, ed.Binary().size() - 20)),
       "ssh: truncated openssh private key header"},
      {"trailing data", ssh::PemEncode("OPENSSH PRIVATE KEY", ed.Binary() + "x"),
       "ssh: trailing data after openssh private key"},
      {"two keys",
       edit(ed,
            [&](auto& f) {
              f.declared_keys = 2;
              f.public_keys.push_back(ed_other.public_keys[0]);
              f.keys.push_back(ed_other.keys[0]);
              f.comments.push_back("second");
              f.padding.reset();
            }),
       "ssh: multi-key files are not supported"},
      {"no key", edit(ed, [](auto& f) { f.declared_keys = 0; }),
       "ssh: multi-key files are not supported"},
      {"cipher", edit(ed, [](auto& f) { f.cipher = "aes256-ctr"; }),
       "ssh: this private key is passphrase protected"},
      {"key derivation", edit(ed, [](auto& f) { f.kdf = "bcrypt"; }),
       "ssh: this private key is passphrase protected"},
      {"key derivation options", edit(ed, [](auto& f) { f.kdf_options = "salt"; }),
       "ssh: invalid openssh private key"},
      {"check numbers differ", edit(ed, [](auto& f) { f.check2 ^= 1; }),
       "ssh: malformed OpenSSH key"},
      {"private values missing",
       edit(ed,
            [](auto& f) {
              f.keys[0].resize(1);
              f.padding.reset();
            }),
       "ssh: malformed OpenSSH key"},
      {"Ed25519 private part of 63 bytes",
       edit(ed,
            [](auto& f) {
              f.keys[0][2].pop_back();
              f.padding.reset();
            }),
       "ssh: private key unexpected length"},
      {"Ed25519 public key of another key",
       edit(ed, [&](auto& f) { f.keys[0][1] = ed_other.keys[0][1]; }),
       "ssh: public key does not match private key"},
      {"ECDSA scalar of another key",
       edit(ec,
            [&](auto& f) {
              f.keys[0][3] = ec_other.keys[0][3];
              f.padding.reset();
            }),
       "ssh: public key does not match private key"},
      {"ECDSA point not on the curve", edit(ec, [](auto& f) { f.keys[0][2][10] ^= 1; }),
       "ssh: invalid ECDSA public key"},
      {"ECDSA curve of another type", edit(ec, [](auto& f) { f.keys[0][1] = "nistp384"; }),
       "ssh: curve \"nistp384\" does not match key type \"ecdsa-sha2-nistp256\""},
      {"RSA private exponent changed", edit(rsa, [](auto& f) { f.keys[0][3].back() ^= 2; }),
       "ssh: invalid RSA private key"},
      // Sizes are refused before any arithmetic: the values are random numbers, which the checks
      // that follow refuse as well.
      {"RSA modulus of 16385 bits", random_rsa_value(1, 16385),
       "ssh: RSA modulus of 16385 bits exceeds the limit of 16384 bits"},
      {"RSA modulus of 16384 bits", random_rsa_value(1, 16384), "ssh: invalid RSA private key"},
      {"RSA public exponent of 65 bits", random_rsa_value(2, 65),
       "ssh: RSA public exponent of 65 bits exceeds the limit of 64 bits"},
      {"RSA public exponent of 64 bits", random_rsa_value(2, 64), "ssh: invalid RSA private key"},
      {"PKCS #1 RSA modulus of 20000 bits",
       hostile::RandomRSAKey("RSA PRIVATE KEY", "type-specific", 20000, 17),
       "ssh: RSA modulus of 20000 bits exceeds the limit of 16384 bits"},
      {"PKCS #8 RSA modulus of 16385 bits",
       hostile::RandomRSAKey("PRIVATE KEY", "PrivateKeyInfo", 16385, 17),
       "ssh: RSA modulus of 16385 bits exceeds the limit of 16384 bits"},
      {"PKCS #8 RSA public exponent of 65535 bits",
       hostile::RandomRSAKey("PRIVATE KEY", "PrivateKeyInfo", 2048, 65535),
       "ssh: RSA public exponent of 65535 bits exceeds the limit of 64 bits"},
      {"padding", edit(ed, [](auto& f) { f.padding = std::string("\x01\x02\x04", 3); }),
       "ssh: padding not as expected"},
      {"RSA PRIVATE KEY not DER", ssh::PemEncode("RSA PRIVATE KEY", "not DER"),
       "ssh: malformed PKCS #1 RSA private key"},
      {"PRIVATE KEY not DER", ssh::PemEncode("PRIVATE KEY", "not DER"),
       "ssh: malformed PKCS #8 private key"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<SigningKey> key;
    EXPECT_EQ(parseSSHSigningKey(c.content, &key).Text(), "parse private key: " + c.text) << c.name;
    EXPECT_FALSE(key) << c.name;
  }

  // The unchanged pieces put together again, padding rebuilt, make a working key; so does a file
  // whose first block is damaged and whose second one is the key.
  std::unique_ptr<SigningKey> key;
  EXPECT_FALSE(parseSSHSigningKey(edit(ed, [](auto& f) { f.padding.reset(); }), &key));
  const std::string damaged_first = "-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n";
  EXPECT_FALSE(parseSSHSigningKey(damaged_first + ReadFile(Path("ed25519")), &key));
}

// RSA factors that are not prime pass every check of the reader, which does not test them for
// primality: the key signs, and what it signs does not verify.
TEST_F(SSHSigningKeyTest, RSAFactorsThatAreNotPrimeMakeSignaturesThatDoNotVerify) {
  ssh::testing::OpenSSHKeyFile f = ssh::testing::OpenSSHKeyFile::FromPem(ReadFile(Path("rsa")));
  const std::vector<std::string> values = ssh::testing::CompositeFactorRSAValues();
  std::copy(values.begin(), values.end(), f.keys[0].begin() + 1);
  f.padding.reset();
  std::unique_ptr<SigningKey> key = Parse(f.Pem());
  ASSERT_TRUE(key);
  int refused = 0;
  for (int i = 0; i < 4; ++i) {
    const std::string content = std::string(kPayload) + std::to_string(i);
    refused += key->Verify(Sign(*key, content), content).Text() == "ssh: signature did not verify";
  }
  EXPECT_GT(refused, 0);
}

// Keys that no tool makes, refused when they are read: weak public keys, DSA generators of the
// wrong order, points at infinity, values longer than their role allows (before any arithmetic
// with them), strings from the file quoted at a bounded length, DER that is not strict.
TEST_F(SSHSigningKeyTest, HostileKeys) {
  using hostile::Int;
  using hostile::Plus;
  using hostile::RSAValues;
  using hostile::Seq;
  using hostile::Tlv;
  using ssh::testing::OpenSSHKeyFile;
  const OpenSSHKeyFile rsa_file = OpenSSHKeyFile::FromPem(ReadFile(Path("rsa")));
  const OpenSSHKeyFile ec_file = OpenSSHKeyFile::FromPem(ReadFile(Path("ecdsa256")));
  auto decode = [](const std::string& pem) {
    ssh::PemBlock block;
    std::string_view rest;
    EXPECT_TRUE(ssh::PemDecode(pem, &block, &rest));
    EVP_PKEY* key = nullptr;
    OSSL_DECODER_CTX* dctx = OSSL_DECODER_CTX_new_for_pkey(&key, "DER", nullptr, nullptr,
                                                           EVP_PKEY_KEYPAIR, nullptr, nullptr);
    const auto* data = reinterpret_cast<const unsigned char*>(block.bytes.data());
    size_t left = block.bytes.size();
    EXPECT_TRUE(dctx && OSSL_DECODER_from_data(dctx, &data, &left) == 1) << pem;
    OSSL_DECODER_CTX_free(dctx);
    return hostile::ossl::Pkey(key);
  };

  // RSA: the values of a real key, changed one at a time. Adding a multiple of p-1 and q-1 to d,
  // or of p to the coefficient, leaves a key that works but whose value is longer than its role.
  const RSAValues key = RSAValues::Generate(1024);
  hostile::ossl::BnCtx ctx(BN_CTX_new());
  hostile::ossl::Bn phi(BN_new()), pm1 = Plus(key.p.get(), BN_value_one(), -1),
                                   qm1 = Plus(key.q.get(), BN_value_one(), -1);
  ASSERT_TRUE(BN_mul(phi.get(), pm1.get(), qm1.get(), ctx.get()));
  // The coefficient and dp plus 2^8 times p or p-1, dq plus 2^8 times q-1: 520 bits, or 521 when
  // the addition carries, as it does for some keys (the keys are made afresh for every run); the
  // texts name the length.
  const hostile::ossl::Bn long_qinv = Plus(key.qinv.get(), key.p.get(), 8),
                          long_dp = Plus(key.dp.get(), pm1.get(), 8),
                          long_dq = Plus(key.dq.get(), qm1.get(), 8);
  auto bits = [](const hostile::ossl::Bn& v) { return std::to_string(BN_num_bits(v.get())); };
  auto dup = [](const hostile::ossl::Bn& v) { return hostile::ossl::Bn(BN_dup(v.get())); };
  const RSAValues e1 = key.With(&RSAValues::e, hostile::Word(1))
                           .With(&RSAValues::d, hostile::Word(1))
                           .With(&RSAValues::dp, hostile::Word(1))
                           .With(&RSAValues::dq, hostile::Word(1));

  // DSA: a real key; g' = p - g has order 2q, and with an even x, y = g'^x is the same as g^x.
  hostile::ossl::Pkey dsa = decode(ReadFile(Path("dsa-pem")));
  hostile::ossl::Bn p = hostile::Param(dsa.get(), OSSL_PKEY_PARAM_FFC_P),
                    q = hostile::Param(dsa.get(), OSSL_PKEY_PARAM_FFC_Q),
                    g = hostile::Param(dsa.get(), OSSL_PKEY_PARAM_FFC_G),
                    y = hostile::Param(dsa.get(), OSSL_PKEY_PARAM_PUB_KEY),
                    x = hostile::Param(dsa.get(), OSSL_PKEY_PARAM_PRIV_KEY);
  hostile::ossl::Bn g2 = Plus(p.get(), g.get(), -1),
                    x2 = BN_is_odd(x.get()) ? Plus(x.get(), BN_value_one(), -1)
                                            : hostile::ossl::Bn(BN_dup(x.get())),
                    y2(BN_new());
  ASSERT_TRUE(BN_mod_exp(y2.get(), g2.get(), x2.get(), p.get(), ctx.get()));
  const hostile::ossl::Bn long_g = Plus(g.get(), p.get(), 8);  // 1032 bits, or 1033 with a carry
  auto dsa_pem = [](const BIGNUM* p, const BIGNUM* q, const BIGNUM* g, const BIGNUM* y,
                    const BIGNUM* x) {
    return ssh::PemEncode("DSA PRIVATE KEY",
                          Seq({hostile::kZero, Int(p), Int(q), Int(g), Int(y), Int(x)}));
  };
  auto dsa_pkcs8 = [](const BIGNUM* p, const BIGNUM* q, const BIGNUM* g, const BIGNUM* x) {
    return ssh::PemEncode(
        "PRIVATE KEY", Seq({hostile::kZero, Seq({hostile::kOidDSA, Seq({Int(p), Int(q), Int(g)})}),
                            Tlv(0x04, Int(x))}));
  };

  // ECDSA on P-256: a real scalar, and the point at infinity as the public key.
  hostile::ossl::Pkey ec = decode(ReadFile(Path("ecdsa256-sec1-openssl")));
  hostile::ossl::Bn d = hostile::Param(ec.get(), OSSL_PKEY_PARAM_PRIV_KEY);
  const std::string scalar = hostile::ossl::ToBytes(d.get());
  hostile::ossl::Bn long_d = Plus(d.get(), BN_value_one(), 300);
  const std::string infinity = Tlv(0xa1, Tlv(0x03, std::string(2, '\0')));
  auto sec1 = [&](const std::string& scalar, const std::string& point) {
    return Seq({Tlv(0x02, "\x01"), Tlv(0x04, scalar), Tlv(0xa0, hostile::kOidP256), point});
  };
  auto edit_ec = [&](auto change) {
    OpenSSHKeyFile f = ec_file;
    change(f.keys[0]);
    f.padding.reset();
    return f.Pem();
  };
  const std::string long_name(40, 'n');

  struct Case {
    std::string name, content, text;
  } cases[] = {
      {"OpenSSH RSA of 768 bits", RSAValues::Generate(768).OpenSSH(rsa_file),
       "ssh: RSA modulus of 768 bits is below the minimum of 1024 bits"},
      {"PKCS #1 RSA with e = 1", e1.PKCS1(), "ssh: RSA public exponent 1 is below 3"},
      {"OpenSSH RSA with an even e", key.With(&RSAValues::e, hostile::Word(4)).OpenSSH(rsa_file),
       "ssh: RSA public exponent is even"},
      {"OpenSSH RSA, d longer than n",
       key.With(&RSAValues::d, Plus(key.d.get(), phi.get(), 64)).OpenSSH(rsa_file),
       "ssh: RSA private exponent of 1088 bits exceeds the modulus of 1024 bits"},
      {"OpenSSH RSA, p longer than n",
       key.With(&RSAValues::p, Plus(key.p.get(), key.p.get(), 1000)).OpenSSH(rsa_file),
       "ssh: RSA factor p of 1512 bits exceeds the modulus of 1024 bits"},
      {"OpenSSH RSA, coefficient longer than p",
       key.With(&RSAValues::qinv, dup(long_qinv)).OpenSSH(rsa_file),
       "ssh: RSA coefficient of " + bits(long_qinv) + " bits exceeds the factor p of 512 bits"},
      {"PKCS #1 RSA, q longer than n",
       key.With(&RSAValues::q, Plus(key.q.get(), key.q.get(), 600)).PKCS1(),
       "ssh: RSA factor q of 1112 bits exceeds the modulus of 1024 bits"},
      {"PKCS #1 RSA, dp longer than p", key.With(&RSAValues::dp, dup(long_dp)).PKCS1(),
       "ssh: RSA exponent dp of " + bits(long_dp) + " bits exceeds the factor p of 512 bits"},
      {"PKCS #8 RSA, dq longer than q", key.With(&RSAValues::dq, dup(long_dq)).PKCS8(),
       "ssh: RSA exponent dq of " + bits(long_dq) + " bits exceeds the factor q of 512 bits"},
      {"PKCS #8 RSA, d longer than n",
       key.With(&RSAValues::d, Plus(key.d.get(), phi.get(), 64)).PKCS8(),
       "ssh: RSA private exponent of 1088 bits exceeds the modulus of 1024 bits"},
      {"DSA, generator of order 2q", dsa_pem(p.get(), q.get(), g2.get(), y2.get(), x2.get()),
       "ssh: invalid DSA key: the generator does not have order q"},
      {"DSA, generator longer than p", dsa_pem(p.get(), q.get(), long_g.get(), y.get(), x.get()),
       "ssh: DSA generator g of " + bits(long_g) + " bits exceeds the prime p of 1024 bits"},
      {"PKCS #8 DSA, p of 3073 bits",
       dsa_pkcs8(Plus(p.get(), BN_value_one(), 3072).get(), q.get(), g.get(), x.get()),
       "ssh: DSA prime p of 3073 bits exceeds the limit of 3072 bits"},
      {"PKCS #8 DSA, x longer than q",
       dsa_pkcs8(p.get(), q.get(), g.get(), Plus(x.get(), q.get(), 100).get()),
       "ssh: DSA private value x of 260 bits exceeds the subgroup order q of 160 bits"},
      {"SEC 1 ECDSA, public point at infinity",
       ssh::PemEncode("EC PRIVATE KEY", sec1(scalar, infinity)),
       "ssh: public key does not match private key"},
      {"PKCS #8 ECDSA, public point at infinity",
       ssh::PemEncode("PRIVATE KEY",
                      Seq({hostile::kZero, Seq({hostile::kOidEC, hostile::kOidP256}),
                           Tlv(0x04, Seq({Tlv(0x02, "\x01"), Tlv(0x04, scalar), infinity}))})),
       "ssh: public key does not match private key"},
      {"OpenSSH ECDSA, public point at infinity",
       edit_ec([](auto& k) { k[2] = std::string(1, '\0'); }),
       "ssh: public key does not match private key"},
      {"SEC 1 ECDSA, scalar longer than the order",
       ssh::PemEncode("EC PRIVATE KEY", sec1(hostile::ossl::ToBytes(long_d.get()), "")),
       "ssh: ECDSA private scalar of 301 bits exceeds the curve order of 256 bits"},
      {"OpenSSH ECDSA, scalar longer than the order",
       edit_ec([&](auto& k) { k[3] = hostile::Mpint(long_d.get()); }),
       "ssh: ECDSA private scalar of 301 bits exceeds the curve order of 256 bits"},
      {"SEC 1 ECDSA, curve given by parameters beyond P-521's",
       ssh::PemEncode("EC PRIVATE KEY",
                      Seq({Tlv(0x02, "\x01"), Tlv(0x04, scalar),
                           Tlv(0xa0, Seq({Tlv(0x02, "\x01"),
                                          Seq({Tlv(0x06, "\x2a\x86\x48\xce\x3d\x01\x01"),
                                               Int(hostile::Random(600).get())}),
                                          Seq({Tlv(0x04, "\x01"), Tlv(0x04, "\x02")}),
                                          Tlv(0x04, "\x04\x01\x02"), Int(q.get())}))})),
       "ssh: unsupported elliptic curve"},
      {"PKCS #1 of indefinite length",
       ssh::PemEncode("RSA PRIVATE KEY",
                      "\x30\x80" + key.PKCS1Der().substr(4) + std::string(2, '\0')),
       "ssh: malformed PKCS #1 RSA private key"},
      {"OpenSSH ECDSA, long curve name", edit_ec([&](auto& k) { k[1] = long_name; }),
       "ssh: curve \"" + long_name.substr(0, 32) +
           "\"... does not match key type \"ecdsa-sha2-nistp256\""},
      {"long PEM type", ssh::PemEncode(long_name, "x"),
       "ssh: unsupported key type \"" + long_name.substr(0, 32) + "\"..."},
  };
  for (const Case& c : cases) {
    std::unique_ptr<SigningKey> parsed;
    EXPECT_EQ(parseSSHSigningKey(c.content, &parsed).Text(), "parse private key: " + c.text)
        << c.name;
    EXPECT_FALSE(parsed) << c.name;
  }
}

}  // namespace
}  // namespace korrin::signature
