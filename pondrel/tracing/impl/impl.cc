/*
 * Keeps a configuration error value and a table of tracer factories by name. Both are created on
 * first use; Init touches both.
 */
#include "pondrel/tracing/impl/impl.h"

namespace pondrel::tracing::impl {

void Init() {
  ErrConfiguration();
  registry();
}

platform::errors::Error ErrConfiguration() {
  static const platform::errors::Error* err =
      new platform::errors::Error(platform::errors::New("jaeger tracer: configuration error"));
  return *err;
}

const std::map<std::string, tracerFactory>& registry() {
  // Nothing in this code adds to the table, so it stays empty.
  static const auto* table = new std::map<std::string, tracerFactory>();
  return *table;
}

}  // namespace pondrel::tracing::impl
