// Errors of the transaction information of requests. Init() creates them once at start-up,
// before they are used.
#pragma once

#include "platform/errors/error.h"

namespace korrin::txinfo {

// Creates ErrTransactionNotFound. A second call does nothing.
void Init();

const platform::errors::Error& ErrTransactionNotFound();  // "transaction not found"

}  // namespace korrin::txinfo
