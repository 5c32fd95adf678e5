/*
 * Helpers for tests that need real key files. Each KeySpec names a shell command that writes a key
 * with ssh-keygen or openssl, and Generate runs it into a directory, restricts the file's mode and
 * makes sure a public key line sits beside it. OpenSSHKeyFile splits an unencrypted OPENSSH
 * PRIVATE KEY into its fields, so a test can change one field and encode the file again with
 * Binary or Pem. CompositeFactorRSAValues builds RSA values whose factors are not prime. Failures
 * panic rather than return errors.
 */
#include "platform/ssh/testing_keys.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/errors/panic.h"
#include "platform/ossl/ossl.h"
#include "platform/ssh/pem.h"
#include "platform/ssh/wire.h"

namespace platform::ssh::testing {

std::string MakeTempDir() { return platform::testutil::MakeTempDir("korrin-ssh"); }

void RemoveAll(const std::string& dir) { std::filesystem::remove_all(dir); }

// Runs the command through the shell with stderr merged into the output. It returns the exit
// status, or -1 when popen fails or the command did not exit normally.
int Shell(const std::string& command, std::string* output) {
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  if (output) *output = out;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const std::vector<KeySpec>& AllKeySpecs() {
  // Allocated once and never freed, so the list stays valid even during static destruction.
  static const auto* specs = new std::vector<KeySpec>{
      {"rsa", "ssh-keygen -q -t rsa -b 3072 -N '' -C test -f {}", "ssh-rsa"},
      {"ed25519", "ssh-keygen -q -t ed25519 -N '' -C test -f {}", "ssh-ed25519"},
      {"ecdsa256", "ssh-keygen -q -t ecdsa -b 256 -N '' -C test -f {}", "ecdsa-sha2-nistp256"},
      {"ecdsa384", "ssh-keygen -q -t ecdsa -b 384 -N '' -C test -f {}", "ecdsa-sha2-nistp384"},
      {"ecdsa521", "ssh-keygen -q -t ecdsa -b 521 -N '' -C test -f {}", "ecdsa-sha2-nistp521"},
      {"rsa-pkcs1", "ssh-keygen -q -t rsa -b 2048 -m PEM -N '' -f {}", "ssh-rsa"},
      {"rsa-pkcs8", "ssh-keygen -q -t rsa -b 2048 -m PKCS8 -N '' -f {}", "ssh-rsa"},
      {"ecdsa384-sec1", "ssh-keygen -q -t ecdsa -b 384 -m PEM -N '' -f {}", "ecdsa-sha2-nistp384"},
      {"ecdsa256-sec1-openssl", "openssl ecparam -name prime256v1 -genkey -noout -out {}",
       "ecdsa-sha2-nistp256"},
      {"ecdsa521-pkcs8", "ssh-keygen -q -t ecdsa -b 521 -m PKCS8 -N '' -f {}",
       "ecdsa-sha2-nistp521"},
      {"ed25519-pkcs8", "openssl genpkey -algorithm ed25519 -out {}", "ssh-ed25519", false},
      {"dsa-pem", "ssh-keygen -q -t dsa -m PEM -N '' -f {}", "ssh-dss"},
      {"dsa-pkcs8", "ssh-keygen -q -t dsa -m PKCS8 -N '' -f {}", "ssh-dss"},
      // Curves given by their parameters instead of their names.
      {"ecdsa256-sec1-explicit",
       "openssl ecparam -name prime256v1 -genkey -noout -param_enc explicit -out {}",
       "ecdsa-sha2-nistp256"},
      {"ecdsa384-pkcs8-explicit",
       "openssl ecparam -name secp384r1 -genkey -noout -param_enc explicit | "
       "openssl pkcs8 -topk8 -nocrypt -out {}",
       "ecdsa-sha2-nistp384"},
  };
  return *specs;
}

// A key written by ssh-keygen without -m is in OpenSSH's own format, so this filter depends on how
// each command is spelled.
std::vector<KeySpec> OpenSSHKeySpecs() {
  std::vector<KeySpec> out;
  for (const KeySpec& s : AllKeySpecs()) {
    if (s.generate.starts_with("ssh-keygen") && s.generate.find(" -m ") == std::string::npos) {
      out.push_back(s);
    }
  }
  return out;
}

const KeySpec& FindKeySpec(const std::string& name) {
  for (const KeySpec& s : AllKeySpecs()) {
    if (s.name == name) return s;
  }
  platform::Panic("no key spec " + name);
}

std::string Generate(const std::string& dir, const KeySpec& spec) {
  const std::string path = dir + "/" + spec.name;
  std::string command = spec.generate;
  // Replaces the first {} with the path in single quotes, so the shell takes the path as one word.
  command.replace(command.find("{}"), 2, "'" + path + "'");
  std::string output;
  if (Shell(command, &output) != 0) platform::Panic(command + ": " + output);
  // ssh-keygen refuses to read a private key file that others can read, so openssl's output is
  // given the same restricted mode.
  Shell("chmod 600 '" + path + "'");
  // ssh-keygen -Y sign looks for the public key beside a key file that openssl wrote.
  if (!std::filesystem::exists(path + ".pub")) WriteFile(path + ".pub", PublicLine(path) + "\n");
  return path;
}

std::string PublicLine(const std::string& key_path) {
  std::string out;
  // Only the first line is kept, which is the public key line that ssh-keygen -y prints.
  if (Shell("ssh-keygen -y -f '" + key_path + "'", &out) == 0) {
    return out.substr(0, out.find('\n'));
  }
  // ssh-keygen does not read Ed25519 keys in PKCS #8: build the line from openssl's public key,
  // whose DER form ends with the 32 key bytes.
  if (Shell("openssl pkey -in '" + key_path + "' -pubout -outform DER | od -An -v -tx1", &out) !=
      0) {
    platform::Panic("no public key for " + key_path + ": " + out);
  }
  std::string der;
  // od prints the DER as two-digit hex pairs separated by spaces and line breaks. Each adjacent
  // pair becomes one byte, and the index then skips the pair's second digit.
  for (size_t i = 0; i + 1 < out.size(); ++i) {
    if (isxdigit(static_cast<unsigned char>(out[i])) &&
        isxdigit(static_cast<unsigned char>(out[i + 1]))) {
      der.push_back(static_cast<char>(std::stoi(out.substr(i, 2), nullptr, 16)));
      ++i;
    }
  }
  if (der.size() < 32) platform::Panic("short public key for " + key_path);
  Writer w;
  w.String("ssh-ed25519");
  // The last 32 DER bytes are wrapped as the wire strings "ssh-ed25519" and the key, then
  // base64-encoded, which is the form a public key line takes.
  w.String(der.substr(der.size() - 32));
  return "ssh-ed25519 " + Base64Encode(w.bytes());
}

namespace {

// The number of fields after the type name in a private record; for ssh-rsa these are n, e, d,
// iqmp, p and q. An unknown type panics, because nothing else tells how long its record is.
size_t PrivateFieldCount(std::string_view type) {
  if (type == "ssh-rsa") return 6;
  if (type == "ssh-ed25519") return 2;
  if (type == "ssh-dss") return 5;
  if (type.starts_with("ecdsa-sha2-")) return 3;
  platform::Panic("unknown key type " + std::string(type));
}

std::string_view Need(Reader& r) {
  std::string_view s;
  if (!r.String(&s)) platform::Panic("truncated key file");
  return s;
}

uint32_t NeedUint32(Reader& r) {
  uint32_t v;
  if (!r.Uint32(&v)) platform::Panic("truncated key file");
  return v;
}

}  // namespace

// Reading starts after the fixed 15-byte magic. declared_keys sets both the number of public keys
// and the number of private records, and whatever follows the last comment is kept as padding.
OpenSSHKeyFile OpenSSHKeyFile::FromPem(const std::string& pem) {
  PemBlock block;
  std::string_view rest;
  if (!PemDecode(pem, &block, &rest)) platform::Panic("no PEM block");
  std::string_view bin = View(block.bytes);
  OpenSSHKeyFile f;
  f.magic = std::string(bin.substr(0, 15));
  Reader r(bin.substr(15));
  f.cipher = Need(r);
  f.kdf = Need(r);
  f.kdf_options = Need(r);
  f.declared_keys = NeedUint32(r);
  for (uint32_t i = 0; i < f.declared_keys; ++i) f.public_keys.emplace_back(Need(r));
  // The private section is a single string that holds the two check numbers, the records with
  // their comments, and the padding.
  Reader p(Need(r));
  f.check1 = NeedUint32(p);
  f.check2 = NeedUint32(p);
  for (uint32_t i = 0; i < f.declared_keys; ++i) {
    std::vector<std::string> fields{std::string(Need(p))};
    for (size_t j = PrivateFieldCount(fields[0]); j > 0; --j) fields.emplace_back(Need(p));
    f.keys.push_back(fields);
    f.comments.emplace_back(Need(p));
  }
  f.padding = std::string(p.Rest());
  return f;
}

// Writes the fields back in the order FromPem read them, so a parsed file with no changes encodes
// to the same bytes.
std::string OpenSSHKeyFile::Binary() const {
  Writer p;
  p.Uint32(check1);
  p.Uint32(check2);
  for (size_t i = 0; i < keys.size(); ++i) {
    for (const std::string& field : keys[i]) p.String(field);
    // A key with no comment gets an empty one, so keys can be added without also adding comments.
    p.String(i < comments.size() ? comments[i] : "");
  }
  std::string section = p.Take();
  // Padding that is set is used as it is, with no check of its length or its values.
  if (padding) {
    section += *padding;
  } else {
    // Appends bytes 1, 2, 3... until the section's length is a multiple of 8. For example, a
    // 61-byte section gets 1, 2 and 3, which brings it to 64.
    for (char c = 1; section.size() % 8 != 0; ++c) section.push_back(c);
  }
  Writer w;
  w.Raw(magic);
  w.String(cipher);
  w.String(kdf);
  w.String(kdf_options);
  w.Uint32(declared_keys);
  for (const std::string& k : public_keys) w.String(k);
  w.String(section);
  return w.Take();
}

std::string OpenSSHKeyFile::Pem() const { return PemEncode("OPENSSH PRIVATE KEY", Binary()); }

// Each factor is the product of two random odd 272-bit numbers with the top bit set, so p and q
// are composite and each has 543 or 544 bits.
std::vector<std::string> CompositeFactorRSAValues() {
  namespace ossl = platform::ossl;
  auto random = [] {
    ossl::Bn bn(BN_new());
    if (!bn || !BN_rand(bn.get(), 272, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD)) {
      platform::Panic("random number");
    }
    return bn;
  };
  auto mpint = [](const BIGNUM* bn) {
    Writer w;
    w.Mpint(ossl::ToBytes(bn));
    // Drops the 4-byte length and keeps the mpint's body, sign byte included, because a record
    // field is written as a string of its own.
    return w.Take().substr(4);
  };
  ossl::BnCtx ctx(BN_CTX_new());
  ossl::Bn e(BN_new()), n(BN_new()), p(BN_new()), q(BN_new()), pm1(BN_new()), qm1(BN_new()),
      g(BN_new()), lambda(BN_new()), d(BN_new()), iqmp(BN_new());
  BN_set_word(e.get(), 65537);
  // Repeats until e is invertible modulo lambda = (p-1)(q-1)/gcd(p-1, q-1) and q is invertible
  // modulo p. That gives d and iqmp in the form an RSA key holds them.
  for (;;) {
    BN_mul(p.get(), random().get(), random().get(), ctx.get());
    BN_mul(q.get(), random().get(), random().get(), ctx.get());
    BN_sub(pm1.get(), p.get(), BN_value_one());
    BN_sub(qm1.get(), q.get(), BN_value_one());
    BN_gcd(g.get(), pm1.get(), qm1.get(), ctx.get());
    BN_mul(lambda.get(), pm1.get(), qm1.get(), ctx.get());
    BN_div(lambda.get(), nullptr, lambda.get(), g.get(), ctx.get());
    if (BN_mod_inverse(d.get(), e.get(), lambda.get(), ctx.get()) &&
        BN_mod_inverse(iqmp.get(), q.get(), p.get(), ctx.get())) {
      break;
    }
  }
  // Clears the entries that failed BN_mod_inverse attempts left on libcrypto's error queue.
  ossl::ClearErrors();
  BN_mul(n.get(), p.get(), q.get(), ctx.get());
  // The values come in the order n, e, d, iqmp, p, q, ready to follow "ssh-rsa" in a private
  // record.
  return {mpint(n.get()),    mpint(e.get()), mpint(d.get()),
          mpint(iqmp.get()), mpint(p.get()), mpint(q.get())};
}

}  // namespace platform::ssh::testing
