// The cost of one OpenPGP commit signature in process, as the rebase pays it for every commit:
// read the key file's bytes, parse the key, sign a commit-sized payload. As in a rebase, the key's
// self-signatures and binding signatures are verified on the first parse only; later parses of the
// same bytes find them among the signatures that verified. bench/gpg_sign_peer.sh times the same
// work done by starting gpg once per commit.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "internal/signature/signing_key.h"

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

}  // namespace
}  // namespace korrin::signature

BENCHMARK_MAIN();
