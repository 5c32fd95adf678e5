/*
 * Builds the command package's shared state once at start-up and hands it out through read-only
 * accessors. Init fills a packageState held by pkginit in a fixed order. It creates and registers
 * six counter vectors in the default registry, sets the passthrough variable list, builds the
 * environment injector and the running-commands gauge, and marks the state built. Only after that
 * does it read the spawn configuration and store and register the spawn-token manager. Every
 * accessor reads the same state through initialized(), so each sees exactly what Init stored.
 */
#include "internal/command/command.h"

#include <cstdio>
#include <cstdlib>

#include "internal/featureflag/featureflag.h"
#include "platform/pkginit/state.h"

namespace korrin::command {
namespace {

namespace metrics = platform::metrics;

// Everything Init builds, kept by pkginit and reached through this type.
struct packageState {
  static constexpr const char* kPackage = "command";
  std::shared_ptr<metrics::CounterVec> cpuSecondsTotal;
  std::shared_ptr<metrics::CounterVec> realSecondsTotal;
  std::shared_ptr<metrics::CounterVec> minorPageFaultsTotal;
  std::shared_ptr<metrics::CounterVec> majorPageFaultsTotal;
  std::shared_ptr<metrics::CounterVec> signalsReceivedTotal;
  std::shared_ptr<metrics::CounterVec> contextSwitchesTotal;
  std::shared_ptr<metrics::Gauge> inFlightCommandGauge;
  std::vector<std::string> passthroughEnvVars;
  pondrel::tracing::EnvInjector envInjector;
  std::shared_ptr<SpawnTokenManager> globalSpawnTokenManager;
};

const packageState& initialized() { return platform::pkginit::Get<packageState>(); }

// Creates a counter vector whose label names keep the given order and registers it in the default
// registry. MustRegister is where a repeated registration becomes fatal.
std::shared_ptr<metrics::CounterVec> registerCounterVec(const char* name, const char* help,
                                                        std::vector<std::string> labels) {
  auto vec = metrics::NewCounterVec({.Name = name, .Help = help}, std::move(labels));
  metrics::MustRegister(vec);
  return vec;
}

}  // namespace

platform::errors::Error Init() {
  // Not BuildOnce: a second Init registers the metrics again, which stops the process.
  platform::pkginit::State<packageState>& package = platform::pkginit::StateOf<packageState>();
  // The fields below are filled on the state pkginit hands out as under construction; MarkBuilt
  // ends that phase.
  packageState& s = package.Building();
  // Only this vector has the "mode" label and only the context-switch vector has "ctxswitchtype";
  // the other four share the same five labels.
  s.cpuSecondsTotal = registerCounterVec(
      "korrin_command_cpu_seconds_total", "Sum of CPU time spent by shelling out",
      {"grpc_service", "grpc_method", "cmd", "subcmd", "mode", "git_version"});
  s.realSecondsTotal = registerCounterVec(
      "korrin_command_real_seconds_total", "Sum of real time spent by shelling out",
      {"grpc_service", "grpc_method", "cmd", "subcmd", "git_version"});
  s.minorPageFaultsTotal =
      registerCounterVec("korrin_command_minor_page_faults_total",
                         "Sum of minor page faults performed while shelling out",
                         {"grpc_service", "grpc_method", "cmd", "subcmd", "git_version"});
  s.majorPageFaultsTotal =
      registerCounterVec("korrin_command_major_page_faults_total",
                         "Sum of major page faults performed while shelling out",
                         {"grpc_service", "grpc_method", "cmd", "subcmd", "git_version"});
  s.signalsReceivedTotal = registerCounterVec(
      "korrin_command_signals_received_total", "Sum of signals received while shelling out",
      {"grpc_service", "grpc_method", "cmd", "subcmd", "git_version"});
  s.contextSwitchesTotal = registerCounterVec(
      "korrin_command_context_switches_total",
      "Sum of context switches performed while shelling out",
      {"grpc_service", "grpc_method", "cmd", "subcmd", "ctxswitchtype", "git_version"});

  // The empty last entry is a placeholder overwritten just below, which keeps the list at 18
  // names.
  s.passthroughEnvVars = {
      "HOME",
      "PATH",
      "LD_LIBRARY_PATH",
      "TZ",
      "GIT_TRACE",
      "GIT_TRACE_PACK_ACCESS",
      "GIT_TRACE_PACKET",
      "GIT_TRACE_PERFORMANCE",
      "GIT_TRACE_SETUP",
      "GIT_EXEC_PATH",
      "all_proxy",
      "http_proxy",
      "HTTP_PROXY",
      "https_proxy",
      "HTTPS_PROXY",
      "no_proxy",
      "NO_PROXY",
      "",
  };
  // This is the feature-flag package's testing variable, which the test expects as
  // KORRIN_TESTING_ENABLE_ALL_FEATURE_FLAGS.
  s.passthroughEnvVars.back() = featureflag::EnableAllFeatureFlagsEnvVar;

  s.envInjector = pondrel::tracing::NewEnvInjector();

  s.inFlightCommandGauge =
      metrics::NewGauge({.Name = "korrin_commands_running",
                         .Help = "Total number of processes currently being executed"});
  metrics::MustRegister(s.inFlightCommandGauge);
  package.MarkBuilt();

  // The manager is stored after MarkBuilt and only on success. On a malformed spawn variable Init
  // returns early, leaving globalSpawnTokenManager empty while every metric above stays
  // registered.
  std::shared_ptr<SpawnTokenManager> manager;
  if (platform::errors::Error err = NewSpawnTokenManagerFromEnv(&manager)) return err;
  s.globalSpawnTokenManager = manager;
  // Registering the manager adds the korrin_spawn_* series, which appear in the exposition with
  // zero values right after Init.
  metrics::MustRegister(manager);
  return platform::errors::Error();
}

void InitOrExit() {
  platform::errors::Error err = Init();
  if (!err) return;
  std::string line = err.Text() + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  // Status 2 is what the start-up test expects for every rejected configuration.
  std::exit(2);
}

// Each accessor returns a reference into the one package state rather than a copy.
const std::shared_ptr<SpawnTokenManager>& globalSpawnTokenManager() {
  return initialized().globalSpawnTokenManager;
}
const std::shared_ptr<metrics::CounterVec>& cpuSecondsTotal() {
  return initialized().cpuSecondsTotal;
}
const std::shared_ptr<metrics::CounterVec>& realSecondsTotal() {
  return initialized().realSecondsTotal;
}
const std::shared_ptr<metrics::CounterVec>& minorPageFaultsTotal() {
  return initialized().minorPageFaultsTotal;
}
const std::shared_ptr<metrics::CounterVec>& majorPageFaultsTotal() {
  return initialized().majorPageFaultsTotal;
}
const std::shared_ptr<metrics::CounterVec>& signalsReceivedTotal() {
  return initialized().signalsReceivedTotal;
}
const std::shared_ptr<metrics::CounterVec>& contextSwitchesTotal() {
  return initialized().contextSwitchesTotal;
}
const std::shared_ptr<metrics::Gauge>& inFlightCommandGauge() {
  return initialized().inFlightCommandGauge;
}
const std::vector<std::string>& passthroughEnvVars() { return initialized().passthroughEnvVars; }
const pondrel::tracing::EnvInjector& envInjector() { return initialized().envInjector; }

}  // namespace korrin::command
