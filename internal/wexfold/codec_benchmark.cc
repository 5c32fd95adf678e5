// What one run of the executable spends on the stream: writing its result on a fresh encoder
// (definitions included) and reading a request on a fresh decoder.
#include <benchmark/benchmark.h>

#include "internal/wexfold/codec.h"

namespace korrin::wexfold {
namespace {

namespace wire = platform::wire;

const char kID[] = "0123456789abcdef0123456789abcdef01234567";

// Writes r on a fresh encoder per iteration, as one run of the executable does.
void encodeFresh(benchmark::State& state, const Result& r) {
  Init();
  wire::StringWriter w;
  for (auto _ : state) {
    w.Reset();
    wire::Encoder enc(w);
    if (EncodeResult(enc, r)) state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(w.data().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * w.data().size()));
}

void BM_EncodeResult(benchmark::State& state) { encodeFresh(state, Result{kID, Error()}); }
BENCHMARK(BM_EncodeResult);

void BM_EncodeConflictResult(benchmark::State& state) {
  encodeFresh(state,
              Result{"", platform::errors::Make<wrapError>(
                             "commit \"0123456789\": there are conflicting files",
                             platform::errors::Make<ConflictingFilesError>(
                                 std::vector<std::string>{"src/a.c", "src/b.c", "README"}))});
}
BENCHMARK(BM_EncodeConflictResult);

void BM_DecodeRequest(benchmark::State& state) {
  Init();
  RebaseCommand cmd;
  cmd.Repository = "/r";
  cmd.Committer = {"A", "e",
                   platform::timestamp::Time::Unix(981173106, 0, platform::timestamp::Zone::kUTC)};
  cmd.BranchName = "b";
  cmd.UpstreamCommitID = kID;
  cmd.SkipEmptyCommits = true;
  wire::StringWriter w;
  wire::Encoder enc(w);
  if (EncodeRebaseCommand(enc, cmd)) state.SkipWithError("encode failed");
  const std::string input = w.data();
  for (auto _ : state) {
    wire::MemoryReader in(input);
    wire::Decoder dec(in);
    RebaseCommand out;
    if (DecodeRebaseCommand(dec, &out)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.Repository.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_DecodeRequest);

}  // namespace
}  // namespace korrin::wexfold

BENCHMARK_MAIN();
