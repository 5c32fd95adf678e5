// Context logging on the process-wide logger: entries that carry a context's correlation
// identifier (and no "pid").
#pragma once

#include "platform/context/context.h"
#include "platform/logger/entry.h"

namespace pondrel::log {

// Package start-up, the last to touch the process-wide logger before the entry runs: leaves it
// writing plain text lines (RFC 3339 local time to the second) at level info to standard error.
void Init();

// A new entry of the process-wide logger with the fields of ContextFields(ctx).
platform::logger::Entry ContextLogger(const platform::context::Context& ctx);

// The one field "correlation_id": ctx's correlation identifier, empty when it carries none.
platform::logger::Fields ContextFields(const platform::context::Context& ctx);

}  // namespace pondrel::log
