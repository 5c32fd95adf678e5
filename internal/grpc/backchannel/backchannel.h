// Errors of the RPC backchannel. Init() creates them once at start-up, before they are used.
#pragma once

#include "platform/errors/error.h"

namespace korrin::backchannel {

// Creates ErrNonMultiplexedConnection. A second call does nothing.
void Init();

const platform::errors::Error& ErrNonMultiplexedConnection();  // "non-multiplexed connection"

}  // namespace korrin::backchannel
