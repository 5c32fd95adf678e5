// Decodes requests from arbitrary bytes: the executable's whole reading of standard input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "internal/wexfold/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  static const bool initialised = (korrin::wexfold::Init(), true);
  (void)initialised;
  platform::wire::MemoryReader in(std::string_view(reinterpret_cast<const char*>(data), size));
  platform::wire::Decoder dec(in);
  // A second request on the same stream reuses the definitions and plans of the first.
  for (int i = 0; i < 2; ++i) {
    korrin::wexfold::RebaseCommand cmd;
    if (korrin::wexfold::DecodeRebaseCommand(dec, &cmd)) break;
  }
  return 0;
}
