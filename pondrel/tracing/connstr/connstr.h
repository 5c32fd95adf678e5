// Connection strings of the tracing set-up.
#pragma once

#include "platform/errors/error.h"

namespace pondrel::tracing::connstr {

// Package start-up: creates the error values.
void Init();

// "invalid connection string".
platform::errors::Error errInvalidConnection();

}  // namespace pondrel::tracing::connstr
