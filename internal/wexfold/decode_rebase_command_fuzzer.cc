// Decodes requests from arbitrary bytes: the executable's whole reading of standard input. Every
// request read is written again and must read back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internal/wexfold/codec.h"
#include "platform/wire/time_binary.h"

namespace {

using korrin::wexfold::RebaseCommand;
namespace wire = platform::wire;

void roundTrip(const RebaseCommand& cmd) {
  // A time that was read but has no binary form of its own (an offset that is -1 minute once cut
  // to whole minutes, say) cannot be written again; anything else must be.
  std::string when;
  if (wire::MarshalTime(cmd.Committer.When, &when)) return;
  wire::StringWriter out;
  wire::Encoder enc(out);
  if (korrin::wexfold::EncodeRebaseCommand(enc, cmd)) std::abort();
  wire::MemoryReader in(out.data());
  wire::Decoder dec(in);
  RebaseCommand back;
  if (korrin::wexfold::DecodeRebaseCommand(dec, &back)) std::abort();
  if (!(back == cmd)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  static const bool initialised = (korrin::wexfold::Init(), true);
  (void)initialised;
  wire::MemoryReader in(std::string_view(reinterpret_cast<const char*>(data), size));
  wire::Decoder dec(in);
  // A second request on the same stream reuses the definitions and plans of the first.
  for (int i = 0; i < 2; ++i) {
    RebaseCommand cmd;
    if (korrin::wexfold::DecodeRebaseCommand(dec, &cmd)) break;
    roundTrip(cmd);
  }
  return 0;
}
