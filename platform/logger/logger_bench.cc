// Formatting and writing one line with a few fields, as the executable's lines carry them.
#include <benchmark/benchmark.h>

#include "platform/logger/json_formatter.h"
#include "platform/logger/logger.h"
#include "platform/logger/text_formatter.h"

namespace platform::logger {
namespace {

// Builds an entry with five fields, one of them a record list of two flags.
Entry sampleEntry(Logger& logger) {
  std::vector<RecordList::Record> flags = {{{"name", "commit_signing"}, {"on_by_default", true}},
                                           {{"name", "other_flag"}, {"on_by_default", false}}};
  return logger
      .WithFields({{"pid", 12345},
                   {"command.name", "korrin-wexfold"},
                   {"command.subcommand", "rebase"},
                   {"correlation_id", "01HV5ZJ0Q3W8Y1K2M3N4P5Q6R7"},
                   {"enabled_feature_flags", std::make_shared<RecordList>(flags)}})
      .WithTime(timestamp::Time::Now());
}

void formatLine(benchmark::State& state, std::shared_ptr<Formatter> formatter) {
  // The logger only supplies the entry; the formatter is called directly, so no hooks or writer
  // run.
  Logger logger;
  logger.SetOutput(Discard());
  Entry e = sampleEntry(logger);
  std::string line;
  for (auto _ : state) {
    // Clearing keeps the buffer's capacity, so each iteration measures one line without regrowing
    // it.
    line.clear();
    benchmark::DoNotOptimize(formatter->Format(e, line));
  }
  // Bytes per iteration are taken from the last line, which is the same each time.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}

void BM_TextLine(benchmark::State& state) {
  formatLine(state, std::make_shared<TextFormatter>(timestamp::FormatUTCMillis));
}
BENCHMARK(BM_TextLine);

void BM_JSONLine(benchmark::State& state) {
  formatLine(state, std::make_shared<JSONFormatter>(timestamp::FormatUTCMillis));
}
BENCHMARK(BM_JSONLine);

// The whole logging call: entry copy, time, level check, hooks, format, write.
void BM_LogTextLine(benchmark::State& state) {
  Logger logger;
  logger.SetOutput(Discard());
  logger.SetFormatter(std::make_shared<TextFormatter>(timestamp::FormatUTCMillis));
  // The default level info lets every Info call through, and output is discarded, so each
  // iteration pays for the full path.
  Entry e = sampleEntry(logger).WithTime(timestamp::Time());
  for (auto _ : state) e.Info("starting rebase command");
}
BENCHMARK(BM_LogTextLine);

}  // namespace
}  // namespace platform::logger

// Supplies main for the benchmark binary.
BENCHMARK_MAIN();
