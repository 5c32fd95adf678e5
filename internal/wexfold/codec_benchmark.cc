// What one run of the executable spends on the stream: writing its result on a fresh encoder
// (definitions included) and reading a request on a fresh decoder.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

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

// The process's peak resident set size in MiB.
double peakRssMiB() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024;
}

// A result whose error is a chain of wrapErrors as deep as the argument, each with a short
// message: time and memory should grow with the bytes written, not with the square of the depth.
// peak_rss_MiB is the growth of the process's peak memory since the first chain was built (run
// one argument per process, with --benchmark_filter, for a figure of its own).
void BM_EncodeDeepChain(benchmark::State& state) {
  static const double baseline = peakRssMiB();
  Init();
  Error err;
  for (int64_t i = 0; i < state.range(0); ++i) err = platform::errors::Make<wrapError>("m", err);
  encodeFresh(state, Result{"", err});
  state.counters["peak_rss_MiB"] = peakRssMiB() - baseline;
  // Torn down from the outermost level, so that no destructor recurses through the chain.
  std::vector<Error> levels;
  for (Error e = err; e; e = e.Unwrap()) levels.push_back(e);
  err = Error();
  for (Error& e : levels) e = Error();
}
BENCHMARK(BM_EncodeDeepChain)->Arg(9000)->Arg(9998)->Unit(benchmark::kMillisecond);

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
