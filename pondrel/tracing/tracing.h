// Tracing for child processes: the environment injector adds, to the environment of a process
// about to be started, the request's correlation identifier (CORRELATION_ID), this process's
// tracing configuration (FERROX_TRACING, handed on unchanged) and the context's span in text-map
// form, so that the child can continue the trace.
//
//   tracing::EnvInjector inject = tracing::NewEnvInjector();
//   std::vector<std::string> env = inject(ctx, {"PATH=/usr/bin"});
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "platform/context/context.h"
#include "platform/errors/error.h"

namespace pondrel::tracing {

// Package start-up: creates the error value.
void Init();

// "tracing is not properly configured".
platform::errors::Error ErrConfiguration();

// An environment is a list of "NAME=value" texts. The injector returns env followed by its own
// entries; it never fails and keeps nothing between calls.
using EnvInjector = std::function<std::vector<std::string>(const platform::context::Context& ctx,
                                                           std::vector<std::string> env)>;

// The injector's configuration; it has no settings (yet), so no option changes anything.
struct envInjectorConfig {};
using EnvInjectorOption = std::function<void(envInjectorConfig*)>;

// An injector, after applying each option in order to a fresh configuration.
EnvInjector NewEnvInjector(std::initializer_list<EnvInjectorOption> opts = {});

// env followed by one "name=value" text per entry, those sorted by their bytes. The texts of env
// are neither searched for the same names nor reordered.
std::vector<std::string> appendMapToEnv(std::vector<std::string> env,
                                        const std::map<std::string, std::string>& entries);

}  // namespace pondrel::tracing
