// Decodes results from arbitrary bytes: definitions, interface values of the registered error
// types, nested values. Every result read is written again and must read back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "internal/wexfold/codec.h"
#include "internal/wexfold/serializable_error.h"

namespace {

using korrin::wexfold::Result;
namespace wire = platform::wire;

void roundTrip(const Result& r) {
  wire::StringWriter out;
  wire::Encoder enc(out);
  if (korrin::wexfold::EncodeResult(enc, r)) std::abort();
  wire::MemoryReader in(out.data());
  wire::Decoder dec(in);
  Result back;
  if (korrin::wexfold::DecodeResult(dec, &back)) std::abort();
  if (!(back == r)) std::abort();
  // What was read is fit to cross the boundary again as it is.
  if (!korrin::wexfold::BoundaryErrorsEqual(korrin::wexfold::SerializableError(r.Err), r.Err)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  static const bool initialised = (korrin::wexfold::Init(), true);
  (void)initialised;
  wire::MemoryReader in(std::string_view(reinterpret_cast<const char*>(data), size));
  wire::Decoder dec(in);
  for (int i = 0; i < 3; ++i) {
    Result r;
    if (korrin::wexfold::DecodeResult(dec, &r)) break;
    roundTrip(r);
  }
  return 0;
}
