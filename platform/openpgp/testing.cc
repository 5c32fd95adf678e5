/*
 * Supports tests by reading key fixtures, taking packet streams and key bodies apart and joining
 * them again, building signatures, and running gpg in a temporary home through the shell.
 * SplitPackets and JoinPackets round-trip packet sequences with new-format headers, and PublicOnly
 * is built on them; SplitKey and JoinKey do the same for one key body, so a test can change a
 * value and encode it again. GpgHome owns a directory under /tmp, and each gpg command is quoted
 * with ShellQuote and run by Run, with its output captured in a scratch file. Must aborts the test
 * program on any error.
 */
#include "platform/openpgp/testing.h"

#include "platform/openpgp/key.h"
#include "platform/openpgp/packet.h"
#include "platform/openpgp/signature.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace platform::openpgp::testing {
namespace {

// Wraps the text in single quotes and turns each embedded quote into '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s'.
std::string ShellQuote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

// Test data is well formed: a failure to read it stops the test program.
void Must(const Error& err, const char* what) {
  if (err) {
    std::fprintf(stderr, "%s: %s\n", what, err.Text().c_str());
    std::abort();
  }
}

// The number of MPIs in a public part, by algorithm number: two for RSA (n, e), three for ElGamal,
// four for DSA; every other number is treated as a curve key with one point.
size_t PublicValueCount(uint8_t algorithm) {
  switch (algorithm) {
    case 1:  // RSA
    case 2:
    case 3:
      return 2;
    case 16:  // ElGamal
      return 3;
    case 17:  // DSA
      return 4;
    default:  // elliptic curves: the point
      return 1;
  }
}

std::string Checksum(std::string_view bytes) {
  uint16_t sum = 0;
  // A 16-bit sum of the bytes that wraps modulo 65536; for example, bytes ff 02 give 0x0101.
  for (char c : bytes) sum = static_cast<uint16_t>(sum + static_cast<uint8_t>(c));
  std::string out;
  AppendUint16(&out, sum);
  return out;
}

int Run(const std::string& command) {
  const int status = std::system(command.c_str());
  // The exit code when the shell exited normally, otherwise -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string KeyFixturePath(std::string_view name) {
  const char* root = std::getenv("KORRIN_SOURCE_DIR");
  return std::string(root ? root : ".") + "/platform/openpgp/testdata/keys/" + std::string(name);
}

std::string KeyFixture(std::string_view name) { return ReadFile(KeyFixturePath(name)); }

std::vector<std::pair<uint8_t, std::string>> SplitPackets(std::string_view data) {
  std::vector<std::pair<uint8_t, std::string>> out;
  PacketReader reader(data);
  Packet p;
  while (!reader.Next(&p)) out.emplace_back(p.tag, std::string(p.body));
  return out;
}

std::string JoinPackets(const std::vector<std::pair<uint8_t, std::string>>& packets) {
  std::string out;
  for (const auto& [tag, body] : packets) {
    // Every packet gets a new-format header, so input with old-format headers does not come back
    // byte for byte.
    AppendPacketHeader(&out, static_cast<PacketTag>(tag), body.size());
    out += body;
  }
  return out;
}

std::string PublicOnly(std::string_view secret_key) {
  auto packets = SplitPackets(secret_key);
  for (auto& [tag, body] : packets) {
    const bool primary = tag == static_cast<uint8_t>(PacketTag::kSecretKey);
    if (!primary && tag != static_cast<uint8_t>(PacketTag::kSecretSubkey)) continue;
    PublicKey key;
    std::string_view rest;
    // A packet whose public part fails to parse is left as it was, still a secret packet.
    if (PublicKey::Parse(body, &key, &rest)) continue;
    tag = static_cast<uint8_t>(primary ? PacketTag::kPublicKey : PacketTag::kPublicSubkey);
    body = key.body();
  }
  return JoinPackets(packets);
}

KeyValues SplitKey(std::string_view body) {
  ByteReader r(body);
  KeyValues key;
  std::string_view head;
  Must(r.Bytes(6, &head), "key head");
  key.head.assign(head);
  // The algorithm is at offset 5: one version byte, then the four-byte creation time.
  const uint8_t algorithm = static_cast<uint8_t>(head[5]);
  // A field of a one-byte length and that many bytes, copied as it is to out.
  auto counted = [&r](std::string* out, const char* what) {
    uint8_t n = 0;
    std::string_view field;
    Must(r.Byte(&n), what);
    Must(r.Bytes(n, &field), what);
    out->push_back(static_cast<char>(n));
    out->append(field);
  };
  const bool curve = algorithm == 18 || algorithm == 19 || algorithm == 22;
  // For the curve algorithms, the counted curve field goes into head, so head ends right before
  // the first public value.
  if (curve) counted(&key.head, "curve");
  for (size_t i = 0; i < PublicValueCount(algorithm); ++i) {
    std::string_view v;
    Must(r.MPI(&v), "public value");
    key.public_values.emplace_back(v);
  }
  if (algorithm == 18) counted(&key.tail, "key derivation parameters");
  uint8_t usage = 1;
  // A usage byte of 0 marks a plain secret part: four values for algorithms up to 3, one for the
  // others. Any other usage byte leaves secret false, and the rest is ignored, as is the stored
  // checksum.
  if (r.size() > 0 && !r.Byte(&usage) && usage == 0) {
    key.secret = true;
    for (size_t i = 0, n = algorithm <= 3 ? 4 : 1; i < n; ++i) {
      std::string_view v;
      Must(r.MPI(&v), "secret value");
      key.secret_values.emplace_back(v);
    }
  }
  return key;
}

std::string JoinKey(const KeyValues& key) {
  std::string out = key.head;
  for (const std::string& v : key.public_values) AppendMPI(&out, v);
  out += key.tail;
  if (key.secret) {
    std::string values;
    for (const std::string& v : key.secret_values) AppendMPI(&values, v);
    out.push_back('\0');
    // The checksum is computed again over the new value bytes, so a changed secret value still
    // gives a consistent body.
    out += values + Checksum(values);
  }
  return out;
}

std::string BogusRevocation(std::string_view primary_body) {
  PublicKey primary;
  std::string_view rest;
  Must(PublicKey::Parse(primary_body, &primary, &rest), "primary key");
  Signature sig;
  sig.type = SignatureType::kKeyRevocation;
  sig.algorithm = primary.algorithm();
  sig.hash = HashAlgorithm::kSHA256;
  sig.hashed_subpackets = std::string("\x05\x02\x65\x92\x00\x00", 6);  // made 2024-01-01
  Hasher h;
  Must(h.Init(sig.hash), "hash");
  primary.Hash(&h);
  sig.HashTrailer(&h);
  // The tag comes from the real digest, so the packet passes the tag comparison and reaches the
  // full value check, which it fails.
  sig.hash_tag = h.Sum().substr(0, 2);
  const std::vector<std::string>& pub = primary.params().mpis;
  switch (primary.algorithm()) {
    case PublicKeyAlgorithm::kRSA:
    case PublicKeyAlgorithm::kRSASignOnly:
      sig.values = {std::string(pub[0].size(), '\x01')};
      break;
    case PublicKeyAlgorithm::kDSA:
      sig.values = {std::string(pub[1].size(), '\x01'), std::string(pub[1].size(), '\x02')};
      break;
    default: {
      // ECDSA and EdDSA: numbers a byte shorter than the coordinates, below every curve's order.
      const size_t n = (pub[0].size() - 1) / 2 - 1;
      sig.values = {std::string(n, '\x01'), std::string(n, '\x02')};
    }
  }
  return sig.Serialize();
}

std::string SelfSignature(std::string_view primary_body, std::string_view user_id,
                          HashAlgorithm hash) {
  Key key;
  Must(ParseKey(primary_body, true, &key), "primary key");
  const PublicKey& pub = key.public_key;
  Signature sig;
  sig.type = SignatureType::kPositiveCert;
  sig.algorithm = pub.algorithm();
  sig.hash = hash;
  sig.hashed_subpackets = std::string("\x05\x02\x65\x92\x00\x00\x02\x1b\x03\x16\x21\x04", 12) +
                          pub.fingerprint();  // made 2024-01-01, certifies and signs, issuer
  Hasher h;
  Must(h.Init(sig.hash), "hash");
  pub.Hash(&h);
  HashUserId(&h, user_id);
  sig.HashTrailer(&h);
  // Hashed in the order VerifyUserIdSignature hashes: public key, user ID, then trailer.
  const std::string digest = h.Sum();
  sig.hash_tag = digest.substr(0, 2);
  EvpKey secret;
  Must(NewPrivateEvp(pub.params(), key.private_key->values(), &secret), "secret key");
  Must(SignDigest(pub.params(), secret.get(), sig.hash, digest, &sig.values), "signing");
  return sig.Serialize();
}

GpgHome::GpgHome() {
  // Under /tmp whatever $TMPDIR says: the agent's socket path must stay short.
  root_ = platform::testutil::MakeTempDir("korrin-gpg", "/tmp");
  home_ = root_ + "/home";
  // Mode 0700 keeps the home readable only by its owner.
  mkdir(home_.c_str(), 0700);
}

GpgHome::~GpgHome() {
  // An empty root_ leaves nothing to stop or remove.
  if (root_.empty()) return;
  // The agent is stopped before the directory is removed; removal errors are collected in ec and
  // ignored.
  Run("gpgconf --homedir " + ShellQuote(home_) + " --kill all >/dev/null 2>&1");
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

bool GpgHome::Available() { return Run("gpg --version >/dev/null 2>&1") == 0; }

bool TestPeersRequired() {
  const char* v = std::getenv("KORRIN_REQUIRE_TEST_PEERS");
  // Unset, empty or "0" all mean false.
  return v != nullptr && *v != '\0' && std::string_view(v) != "0";
}

std::string GpgHome::Path(std::string_view name) const { return root_ + "/" + std::string(name); }

std::string GpgHome::Write(std::string_view name, std::string_view data) const {
  const std::string path = Path(name);
  WriteFile(path, data);
  return path;
}

int GpgHome::Gpg(const std::vector<std::string>& args, std::string* output) const {
  std::string command = "gpg --homedir " + ShellQuote(home_) + " --batch --no-tty";
  for (const std::string& a : args) command += " " + ShellQuote(a);
  const std::string out = Path("gpg.out");
  // Standard output and error both go to gpg.out beside the home, which each call overwrites;
  // stdin from /dev/null keeps gpg from waiting for input.
  command += " >" + ShellQuote(out) + " 2>&1 </dev/null";
  const int status = Run(command);
  if (output) *output = ReadFile(out);
  return status;
}

bool GpgHome::Import(const std::string& path) const { return Gpg({"--import", path}) == 0; }

bool GpgHome::GoodSignature(const std::string& sig_path, const std::string& data_path,
                            std::string* output) const {
  std::string out;
  const int status = Gpg({"--status-fd", "1", "--verify", sig_path, data_path}, &out);
  if (output) *output = out;
  // Both conditions are needed: exit status 0, and a GOODSIG status line, which --status-fd 1
  // sends into the captured output.
  return status == 0 && out.find("[GNUPG:] GOODSIG ") != std::string::npos;
}

}  // namespace platform::openpgp::testing
