// The boundary records on the typed-record stream: their descriptors, the registration of the
// eight boundary error types, and typed calls to read and write the records.
#pragma once

#include <string_view>

#include "internal/wexfold/records.h"
#include "platform/wire/decoder.h"
#include "platform/wire/encoder.h"
#include "platform/wire/type.h"

namespace korrin::wexfold {

// The path in front of every registration name: "korrin/internal/wexfold.wrapError", ... The
// service registers the same names.
inline constexpr std::string_view kRegistrationPath = "korrin/internal/wexfold";

// Registers the eight boundary error types with the stream encoding. Called once at start-up,
// before anything is encoded or decoded; calling it again changes nothing.
void Init();

// Descriptors of the records, fields in their wire order.
extern const platform::wire::Type kRebaseCommandType;
extern const platform::wire::Type kResultType;
extern const platform::wire::Type kSignatureType;

// The executable reads one request and writes one result.
Error DecodeRebaseCommand(platform::wire::Decoder& dec, RebaseCommand* cmd);
Error EncodeResult(platform::wire::Encoder& enc, const Result& result);

// The service's side, for tests and tools.
Error EncodeRebaseCommand(platform::wire::Encoder& enc, const RebaseCommand& cmd);
Error DecodeResult(platform::wire::Decoder& dec, Result* result);

}  // namespace korrin::wexfold
