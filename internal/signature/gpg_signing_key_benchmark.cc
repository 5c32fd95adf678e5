// The cost of one OpenPGP commit signature in process, as the rebase pays it for every commit:
// read the key file's bytes, parse the key, sign a commit-sized payload. As in a rebase, the key's
// self-signatures and binding signatures are verified on the first parse only; later parses of the
// same bytes find them among the signatures that verified. bench/gpg_sign_peer.sh times the same
// work done by starting gpg once per commit.
//
// Also the parse alone, of the key fixtures and of hostile key files of 16 MiB (the size the key
// file is read up to), each of which the reader refuses or reads with bounded work.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "internal/signature/signing_key.h"
#include "platform/openpgp/entity.h"
#include "platform/openpgp/packet.h"
#include "platform/openpgp/testing.h"

namespace korrin::signature {
namespace {

std::string Fixture(const std::string& name) {
  const char* root = std::getenv("KORRIN_SOURCE_DIR");
  std::ifstream in(
      std::string(root ? root : KORRIN_SOURCE_DIR) + "/platform/openpgp/testdata/keys/" + name,
      std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A commit of typical size: headers and a message of a few paragraphs, about 1 KiB.
std::string Commit() {
  std::string c =
      "tree 4b825dc642cb6eb9a060e54bf8d69288fbee4904\n"
      "parent 9a0a3b1f3c1c4f6c7f1e8c1d2a3b4c5d6e7f8091\n"
      "author Jane Doe <jane@example.com> 1704067200 +0100\n"
      "committer Korrin <korrin@example.com> 1704153600 -0500\n"
      "\n"
      "Add the frobnicator\n\n";
  while (c.size() < 1024) c += "The frobnicator frobs what needs frobbing, line by line.\n";
  return c;
}

void BM_ParseAndSign(benchmark::State& state, const char* key_file) {
  const std::string key = Fixture(key_file);
  const std::string commit = Commit();
  for (auto _ : state) {
    std::unique_ptr<SigningKey> k;
    std::string sig;
    if (parseGpgSigningKey(key, &k) || k->CreateSignature(commit, &sig)) {
      state.SkipWithError("signing failed");
      break;
    }
    benchmark::DoNotOptimize(sig);
  }
}

BENCHMARK_CAPTURE(BM_ParseAndSign, rsa2048, "rsa.pgp")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ParseAndSign, p256, "p256.pgp")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ParseAndSign, ed25519, "ed25519.pgp")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ParseAndSign, ed25519_subkey, "subkey.pgp")->Unit(benchmark::kMicrosecond);

void BM_Read(benchmark::State& state, const char* key_file) {
  const std::string key = Fixture(key_file);
  for (auto _ : state) {
    platform::openpgp::Entity entity;
    if (platform::openpgp::ReadEntity(key, &entity)) {
      state.SkipWithError("reading failed");
      break;
    }
    benchmark::DoNotOptimize(entity);
  }
}

BENCHMARK_CAPTURE(BM_Read, rsa2048, "rsa.pgp")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Read, dsa2048, "dsa.pgp")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Read, dsa3072, "dsa3072.pgp")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Read, p256, "p256.pgp")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Read, p384, "p384.pgp")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Read, p521, "p521.pgp")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Read, ed25519, "ed25519.pgp")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Read, ed25519_subkeys, "subkey.pgp")->Unit(benchmark::kMicrosecond);

namespace pgp = platform::openpgp;
using Packets = std::vector<std::pair<uint8_t, std::string>>;
constexpr uint8_t kPublicKey = 6, kUserId = 13;

// The first packets of a fixture, then copies of one packet up to size bytes in all.
std::string Fill(Packets head, const std::string& packet, size_t size) {
  std::string out = pgp::testing::JoinPackets(head);
  while (out.size() + packet.size() <= size) out += packet;
  return out;
}

// An RSA public key of 16384 bits with the public exponent 2^64-1, the largest values read: the
// modulus is odd and random, which costs a verification as much as any other.
std::string RSA16384E64() {
  std::string n(2048, '\0');
  uint32_t x = 12345;
  for (char& c : n) {
    x = x * 1103515245 + 12345;
    c = static_cast<char>(x >> 16);
  }
  n.front() = static_cast<char>(n.front() | 0x80);
  n.back() = static_cast<char>(n.back() | 1);
  std::string body("\x04\x65\x92\x00\x00\x01", 6);  // version 4, 2024-01-01, RSA
  pgp::AppendMPI(&body, n);
  pgp::AppendMPI(&body, std::string(8, '\xff'));
  return body;
}

// The hostile key files: a primary key, then copies of a key revocation with the right hash tag
// that does not verify; a user ID of nearly 8 MiB with copies of a self-signature over it that
// does, made with the slowest hash function read (RIPEMD-160); the ed25519 key followed by copies
// of a certification by some other key, of a signature of a version not read, or of an empty user
// ID (these three only parsed, and read).
std::string Hostile(const std::string& kind, size_t size) {
  if (kind == "rsa16384_e64_revocations") {
    const std::string key = RSA16384E64();
    return Fill({{kPublicKey, key}}, pgp::testing::BogusRevocation(key), size);
  }
  const Packets ed = pgp::testing::SplitPackets(Fixture("ed25519.pgp"));
  if (kind == "big_user_id") {
    const std::string user_id((8 << 20) - 4096, 'u');
    const std::string sig =
        pgp::testing::SelfSignature(ed[0].second, user_id, pgp::HashAlgorithm::kRIPEMD160);
    return Fill({ed[0], {kUserId, user_id}}, sig, size);
  }
  if (kind == "foreign_certifications") {
    // Version 4, positive certification, EdDSA, SHA-256, no hashed subpackets; an issuer key ID
    // of another key; hash tag; R and S of one byte each.
    const std::string body(
        "\x04\x13\x16\x08\x00\x00\x00\x0a\x09\x10"
        "ABCDEFGH"
        "\x00\x00\x00\x01\x01\x00\x01\x01",
        26);
    std::string packet;
    pgp::AppendPacketHeader(&packet, pgp::PacketTag::kSignature, body.size());
    return Fill(ed, packet + body, size);
  }
  if (kind == "old_signatures") {
    return Fill(ed, std::string("\xc2\x01\x03", 3), size);  // a version-3 signature, cut short
  }
  if (kind == "empty_user_ids") {
    return Fill(ed, std::string("\xcd\x00", 2), size);
  }
  const std::string file = kind.substr(0, kind.find('_')) + ".pgp";  // "<fixture>_revocations"
  const Packets key = pgp::testing::SplitPackets(Fixture(file));
  return Fill({key[0]}, pgp::testing::BogusRevocation(key[0].second), size);
}

void BM_ReadHostile(benchmark::State& state, const char* kind) {
  const std::string file = Hostile(kind, static_cast<size_t>(state.range(0)));
  std::string outcome;
  for (auto _ : state) {
    pgp::Entity entity;
    platform::errors::Error err = pgp::ReadEntity(file, &entity);
    outcome = err ? err.Text() : "read";
  }
  state.SetLabel(outcome);
}

// Each kind of hostile file, at the size that a key file is read up to.
[[maybe_unused]] const bool kHostileRegistered = [] {
  for (const char* kind :
       {"dsa3072_revocations", "rsa16384_e64_revocations", "p384_revocations", "p521_revocations",
        "ed25519_revocations", "big_user_id", "foreign_certifications", "old_signatures",
        "empty_user_ids"}) {
    benchmark::RegisterBenchmark((std::string("BM_ReadHostile/") + kind).c_str(), BM_ReadHostile,
                                 kind)
        ->Arg(16 << 20)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
}  // namespace korrin::signature

BENCHMARK_MAIN();
