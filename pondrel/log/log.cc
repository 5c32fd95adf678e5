/*
 * Sets up the process-wide logger and makes entries of it that carry the correlation_id field.
 * That field is taken from a context through ContextFields, which ContextLogger builds on, so both
 * always agree on the one field.
 */
#include "pondrel/log/log.h"

#include "platform/logger/logger.h"
#include "platform/logger/text_formatter.h"
#include "pondrel/correlation/correlation.h"

namespace pondrel::log {

void Init() {
  platform::logger::Logger& logger = platform::logger::StandardLogger();
  logger.SetOutput(platform::logger::Stderr());
  logger.SetFormatter(std::make_shared<platform::logger::TextFormatter>());
  logger.SetLevel(platform::logger::Level::kInfo);
}

platform::logger::Entry ContextLogger(const platform::context::Context& ctx) {
  return platform::logger::StandardLogger().WithFields(ContextFields(ctx));
}

platform::logger::Fields ContextFields(const platform::context::Context& ctx) {
  // The field is present even when ctx carries no identifier; its value is then empty.
  return {{"correlation_id", correlation::ExtractFromContext(ctx)}};
}

}  // namespace pondrel::log
