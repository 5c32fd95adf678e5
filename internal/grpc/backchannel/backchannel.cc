/*
 * Holds the backchannel error in package state that Init builds. ErrNonMultiplexedConnection
 * returns a reference into that state, so Init must run before it.
 */
#include "internal/grpc/backchannel/backchannel.h"

#include "platform/pkginit/state.h"

namespace korrin::backchannel {
namespace {

struct packageState {
  static constexpr const char* kPackage = "backchannel";
  platform::errors::Error errNonMultiplexedConnection;
};

const packageState& built() { return platform::pkginit::Get<packageState>(); }

}  // namespace

void Init() {
  // Builds the state once; a later call does nothing.
  platform::pkginit::BuildOnce<packageState>([](packageState& s) {
    s.errNonMultiplexedConnection = platform::errors::New("non-multiplexed connection");
  });
}

const platform::errors::Error& ErrNonMultiplexedConnection() {
  return built().errNonMultiplexedConnection;
}

}  // namespace korrin::backchannel
