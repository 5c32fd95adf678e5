/*
 * Gives an RPC status an error form. NewStatusError turns a non-OK status into a StatusError whose
 * text names the code through CodeName and quotes the status message.
 */
#include "internal/structerr/status_error.h"

#include "platform/fmt/fmt.h"

namespace korrin::structerr {

std::string StatusError::Text() const {
  return platform::fmt::Sprintf("rpc error: code = %s desc = %s", CodeName(status_.error_code()),
                                status_.error_message());
}

platform::errors::Error NewStatusError(grpc::Status status) {
  // An OK status yields the empty error, so any status can be passed through without checking it
  // first.
  if (status.ok()) return platform::errors::Error();
  return platform::errors::Make<StatusError>(std::move(status));
}

std::string CodeName(grpc::StatusCode code) {
  static constexpr const char* kNames[] = {
      "OK",       "Canceled",        "Unknown",          "InvalidArgument",   "DeadlineExceeded",
      "NotFound", "AlreadyExists",   "PermissionDenied", "ResourceExhausted", "FailedPrecondition",
      "Aborted",  "OutOfRange",      "Unimplemented",    "Internal",          "Unavailable",
      "DataLoss", "Unauthenticated",
  };
  // The table is indexed by the code's numeric value in gRPC's standard order 0 to 16; for
  // example, 20 is past the 17 names and prints as Code(20).
  auto n = static_cast<unsigned>(code);
  if (n < std::size(kNames)) return kNames[n];
  return platform::fmt::Sprintf("Code(%d)", n);
}

}  // namespace korrin::structerr
