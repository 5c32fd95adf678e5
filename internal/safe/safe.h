// Errors of the safe file writers. Init() creates them once at start-up, before they are used.
#pragma once

#include "platform/errors/error.h"

namespace korrin::safe {

// Creates the two errors. A second call does nothing.
void Init();

const platform::errors::Error& ErrAlreadyDone();  // "safe file was already committed or closed"
const platform::errors::Error& ErrFileAlreadyLocked();  // "file already locked"

}  // namespace korrin::safe
