// Signing one commit in process, per key type: read and parse the key file, then sign, as the
// commit submitter does for every commit; and the signature alone, with a parsed key.
// bench/sign_peer.sh times ssh-keygen -Y sign doing the same, for comparison.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "internal/signature/signing_key.h"
#include "platform/ssh/testing_keys.h"

namespace korrin::signature {
namespace {

namespace testing_keys = platform::ssh::testing;

std::string CommitPayload() {
  std::string s =
      "tree 4b825dc642cb6eb9a060e54bf8d69288fbee4904\n"
      "parent 8a3f2c9e6d1b0a7f5e4c3b2a1908f7e6d5c4b3a2\n"
      "author A U Thor <author@example.com> 1700000000 +0100\n"
      "committer C O Mitter <committer@example.com> 1700000100 +0000\n"
      "\n"
      "Replay the branch onto its upstream\n\n";
  while (s.size() < 1024) s += "A line of the commit message body, as long as most of them.\n";
  return s;
}

void ParseAndSign(benchmark::State& state, const std::string& path) {
  const std::string payload = CommitPayload();
  for (auto _ : state) {
    std::unique_ptr<SigningKey> key;
    std::string sig;
    if (Error err = ParseSigningKey(path, &key)) state.SkipWithError(err.Text().c_str());
    if (Error err = key->CreateSignature(payload, &sig)) state.SkipWithError(err.Text().c_str());
    benchmark::DoNotOptimize(sig);
  }
}

void SignOnly(benchmark::State& state, const std::string& path) {
  const std::string payload = CommitPayload();
  std::unique_ptr<SigningKey> key;
  if (Error err = ParseSigningKey(path, &key)) state.SkipWithError(err.Text().c_str());
  for (auto _ : state) {
    std::string sig;
    if (Error err = key->CreateSignature(payload, &sig)) state.SkipWithError(err.Text().c_str());
    benchmark::DoNotOptimize(sig);
  }
}

}  // namespace
}  // namespace korrin::signature

int main(int argc, char** argv) {
  namespace testing_keys = platform::ssh::testing;
  const std::string dir = testing_keys::MakeTempDir();
  for (const testing_keys::KeySpec& spec : testing_keys::OpenSSHKeySpecs()) {
    const std::string path = testing_keys::Generate(dir, spec);
    benchmark::RegisterBenchmark(("BM_ParseAndSign/" + spec.name).c_str(),
                                 korrin::signature::ParseAndSign, path)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_SignOnly/" + spec.name).c_str(), korrin::signature::SignOnly,
                                 path)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  testing_keys::RemoveAll(dir);
  return 0;
}
