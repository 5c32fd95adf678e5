/*
 * Keeps the package's error in state that pkginit builds once; Init fills it and
 * ErrTransactionNotFound reads the built state.
 */
#include "internal/transaction/txinfo/txinfo.h"

#include "platform/pkginit/state.h"

namespace korrin::txinfo {
namespace {

struct packageState {
  static constexpr const char* kPackage = "txinfo";
  platform::errors::Error errTransactionNotFound;
};

// Reads the state that BuildOnce filled, which is why Init must run before the accessor.
const packageState& built() { return platform::pkginit::Get<packageState>(); }

}  // namespace

void Init() {
  platform::pkginit::BuildOnce<packageState>([](packageState& s) {
    s.errTransactionNotFound = platform::errors::New("transaction not found");
  });
}

const platform::errors::Error& ErrTransactionNotFound() { return built().errTransactionNotFound; }

}  // namespace korrin::txinfo
