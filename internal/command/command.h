// The command package: process-spawn tokens (spawn_token.h), the resource-use metrics of spawned
// commands, the running-commands gauge, the environment variables handed through to spawned
// commands and their environment injector.
//
// Start-up: the executable calls InitOrExit() (or Init() and handles the error itself) once, on
// its start-up thread, after the feature-flag package and before the entry runs. Init registers
// the metrics in the default registry, reads the spawn configuration from the environment and
// registers the package-wide spawn-token manager. Everything else here may then be used from any
// thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/command/spawn_token.h"
#include "platform/errors/error.h"
#include "platform/metrics/metrics.h"
#include "pondrel/tracing/tracing.h"

namespace korrin::command {

// Package start-up, in this order: creates and registers the six counter vectors, fills in the
// last entry of passthroughEnvVars, builds envInjector, creates and registers the running-commands
// gauge, reads the spawn configuration and, when it is sound, keeps the manager as
// globalSpawnTokenManager and registers it. A malformed or negative spawn variable is returned as
// an error naming the variable, the field and the value (the metrics registered before stay). A
// second call stops the process: its metrics are registered already.
platform::errors::Error Init();

// Init; on an error writes its text and a line feed to standard error and ends the process with
// status 2, writing nothing to standard output.
void InitOrExit();

// Package state, built by Init.
const std::shared_ptr<SpawnTokenManager>& globalSpawnTokenManager();
const std::shared_ptr<platform::metrics::CounterVec>& cpuSecondsTotal();
const std::shared_ptr<platform::metrics::CounterVec>& realSecondsTotal();
const std::shared_ptr<platform::metrics::CounterVec>& minorPageFaultsTotal();
const std::shared_ptr<platform::metrics::CounterVec>& majorPageFaultsTotal();
const std::shared_ptr<platform::metrics::CounterVec>& signalsReceivedTotal();
const std::shared_ptr<platform::metrics::CounterVec>& contextSwitchesTotal();
const std::shared_ptr<platform::metrics::Gauge>& inFlightCommandGauge();
// The variables handed through to spawned commands, 18 names, the testing override last.
const std::vector<std::string>& passthroughEnvVars();
const pondrel::tracing::EnvInjector& envInjector();

}  // namespace korrin::command
