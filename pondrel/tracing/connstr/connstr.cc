/*
 * Keeps one error value, created on first use; Init calls it so the value exists after start-up.
 */
#include "pondrel/tracing/connstr/connstr.h"

namespace pondrel::tracing::connstr {

void Init() { errInvalidConnection(); }

platform::errors::Error errInvalidConnection() {
  // The error is allocated once and never freed, so it outlives static destruction.
  static const platform::errors::Error* err =
      new platform::errors::Error(platform::errors::New("invalid connection string"));
  return *err;
}

}  // namespace pondrel::tracing::connstr
