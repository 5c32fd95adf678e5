#include "internal/safe/safe.h"

#include "platform/pkginit/state.h"

namespace korrin::safe {
namespace {

struct packageState {
  static constexpr const char* kPackage = "safe";
  platform::errors::Error errAlreadyDone;
  platform::errors::Error errFileAlreadyLocked;
};

const packageState& built() { return platform::pkginit::Get<packageState>(); }

}  // namespace

void Init() {
  platform::pkginit::BuildOnce<packageState>([](packageState& s) {
    s.errAlreadyDone = platform::errors::New("safe file was already committed or closed");
    s.errFileAlreadyLocked = platform::errors::New("file already locked");
  });
}

const platform::errors::Error& ErrAlreadyDone() { return built().errAlreadyDone; }
const platform::errors::Error& ErrFileAlreadyLocked() { return built().errFileAlreadyLocked; }

}  // namespace korrin::safe
