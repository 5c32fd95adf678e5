// The request's logger in a context: the entry stores its subcommand logger here, and
// request-scoped code takes its logger from here.
#pragma once

#include "platform/context/context.h"
#include "platform/logger/entry.h"

namespace korrin::log {

// A context derived from ctx whose logger is entry.
platform::context::Context ContextWithLogger(const platform::context::Context& ctx,
                                             platform::logger::Entry entry);

// The logger ctx carries; without one, an entry of a logger that writes nothing.
platform::logger::Entry FromContext(const platform::context::Context& ctx);

}  // namespace korrin::log
