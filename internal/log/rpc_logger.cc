// The RPC library's logger. gRPC C++ hands every message to one log function
// (gpr_set_log_function) with one of three severities, which map onto the RPC logger's levels:
//
//   GPR_LOG_SEVERITY_DEBUG -> debug
//   GPR_LOG_SEVERITY_INFO  -> info
//   GPR_LOG_SEVERITY_ERROR -> error
//
// The library has no warning or fatal severity of its own: its assertions log at ERROR and abort
// by themselves. It asks whether a severity is to be logged (gpr_should_log) before it formats a
// message; the answer is set with gpr_set_log_verbosity to the lowest severity whose level the RPC
// logger writes (DEBUG from level debug on, INFO at level info, ERROR below), which also overrides
// the library's own reading of GRPC_VERBOSITY.
#include <grpc/support/log.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <vector>

#include "internal/log/log.h"

namespace korrin::log {
namespace {

using platform::logger::Entry;
using platform::logger::Level;
using platform::logger::Logger;

struct RPCLogger {
  Logger logger;
  Entry entry{&logger};
};

// Every RPC logger made stays alive: the library may log from its own threads at any time.
std::vector<std::unique_ptr<RPCLogger>>& rpcLoggers() {
  static auto* loggers = new std::vector<std::unique_ptr<RPCLogger>>();
  return *loggers;
}

constinit std::atomic<const Entry*> g_rpc_entry{nullptr};

void logRPCMessage(gpr_log_func_args* args) {
  const Entry* entry = g_rpc_entry.load(std::memory_order_acquire);
  if (!entry) return;
  Level level = Level::kError;
  switch (args->severity) {
    case GPR_LOG_SEVERITY_DEBUG:
      level = Level::kDebug;
      break;
    case GPR_LOG_SEVERITY_INFO:
      level = Level::kInfo;
      break;
    case GPR_LOG_SEVERITY_ERROR:
      level = Level::kError;
      break;
  }
  entry->Log(level, args->message ? args->message : "");
}

gpr_log_severity verbosityFor(Level level) {
  if (level >= Level::kDebug) return GPR_LOG_SEVERITY_DEBUG;
  if (level >= Level::kInfo) return GPR_LOG_SEVERITY_INFO;
  return GPR_LOG_SEVERITY_ERROR;
}

}  // namespace

void installRPCLogger(std::shared_ptr<platform::logger::Writer> out, std::string_view format,
                      std::string_view level,
                      const std::vector<std::shared_ptr<platform::logger::Hook>>& hooks) {
  auto rpc = std::make_unique<RPCLogger>();
  configure(rpc->logger, std::move(out), format, level, hooks);
  rpc->entry =
      rpc->logger.WithFields({{"pid", static_cast<int64_t>(getpid())}, {"system", "system"}});
  const Entry* entry = &rpc->entry;
  gpr_log_severity verbosity = verbosityFor(rpc->logger.GetLevel());
  rpcLoggers().push_back(std::move(rpc));
  g_rpc_entry.store(entry, std::memory_order_release);
  gpr_set_log_verbosity(verbosity);
  gpr_set_log_function(logRPCMessage);
}

const Entry* rpcLogger() { return g_rpc_entry.load(std::memory_order_acquire); }

}  // namespace korrin::log
