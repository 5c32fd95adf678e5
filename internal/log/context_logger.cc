/*
 * Stores a logger entry in a context under one package key and reads it back, falling back to an
 * entry of a logger that discards all output.
 */
#include "internal/log/context_logger.h"

#include "platform/logger/logger.h"

namespace korrin::log {
namespace {

constexpr platform::context::Key loggerKey{"log.logger"};

// Created on first use and never freed; Discard output and the kPanic level make its entries write
// nothing.
platform::logger::Logger& nullLogger() {
  static platform::logger::Logger* logger = [] {
    auto* l = new platform::logger::Logger();
    l->SetOutput(platform::logger::Discard());
    l->SetLevel(platform::logger::Level::kPanic);
    return l;
  }();
  return *logger;
}

}  // namespace

platform::context::Context ContextWithLogger(const platform::context::Context& ctx,
                                             platform::logger::Entry entry) {
  return ctx.WithValue(&loggerKey, std::move(entry));
}

platform::logger::Entry FromContext(const platform::context::Context& ctx) {
  if (const auto* entry = ctx.ValueAs<platform::logger::Entry>(&loggerKey)) return *entry;
  return nullLogger().NewEntry();
}

}  // namespace korrin::log
