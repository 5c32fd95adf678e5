// Tracer implementations of the tracing set-up: a table of factories by implementation name.
#pragma once

#include <opentracing/tracer.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/errors/error.h"

namespace pondrel::tracing::impl {

// Makes a tracer from the options of a connection string.
using tracerFactory =
    std::function<platform::errors::Error(const std::map<std::string, std::string>& options,
                                          std::shared_ptr<opentracing::Tracer>* tracer)>;

// Package start-up: creates the error value and the (empty) table.
void Init();

// "jaeger tracer: configuration error".
platform::errors::Error ErrConfiguration();

// The implementations by name; empty, and read-only after start-up.
const std::map<std::string, tracerFactory>& registry();

}  // namespace pondrel::tracing::impl
