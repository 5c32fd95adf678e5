// Structured errors: errors meant to reach an RPC client as a gRPC status. Besides its text and
// the cause it wraps, a structured error carries a status code, detail messages and metadata.
//
//   auto err = structerr::NewNotFound("read object: %w", cause)->WithMetadata("oid", oid);
//   return platform::errors::Error(err);
//
// The code of a structured error found among the wrapped causes wins over the constructor's own
// (unless it is Unknown), so a code chosen deep in a call chain survives the phrases that callers
// put in front of it. gRPC status errors among the arguments (status carriers) are first turned
// into structured errors with their status's code, message and details.
//
// Structured errors are immutable: the With operations return new values.
#pragma once

#include <grpcpp/support/status.h>

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/error.h"
#include "platform/fmt/fmt.h"

namespace google::protobuf {
class Message;
}

namespace korrin::structerr {

// Any error that can give a gRPC status: a status carrier. structerr::Error is one; so is the
// error form of an RPC status (StatusError, status_error.h). Error kinds that implement it derive
// from platform::errors::ErrorBase as well.
class grpcStatuser {
 public:
  virtual ~grpcStatuser() = default;
  virtual grpc::Status GRPCStatus() const = 0;
};

// One metadata entry. Values are texts.
struct MetadataItem {
  std::string Key;
  std::string Value;

  friend bool operator==(const MetadataItem&, const MetadataItem&) = default;
};

// Implemented by error kinds outside this package that contribute metadata to an error chain.
class ErrorMetadater {
 public:
  virtual ~ErrorMetadater() = default;
  virtual std::vector<MetadataItem> ErrorMetadata() const = 0;
};

// A detail message. Details are shared, never copied, and never changed once attached.
using Detail = std::shared_ptr<const google::protobuf::Message>;

class Error;
using ErrorPtr = std::shared_ptr<const Error>;

ErrorPtr newError(grpc::StatusCode code, std::string_view format,
                  std::span<const platform::fmt::Arg> args);

class Error final : public platform::errors::ErrorBase, public grpcStatuser {
 public:
  // The text of the formatted error.
  std::string Text() const override;
  // The single cause that the format wrapped with "%w"; none for no "%w" or several.
  platform::errors::Error Unwrap() const override;
  // This value's own code; never looked up along the chain.
  grpc::StatusCode Code() const { return code_; }
  // The detail messages of every structured error along the wrap chain, outermost first.
  std::vector<Detail> Details() const;
  // A status with Code(), Text() and all Details() packed as google.protobuf.Any; Internal
  // "marshaling error details: ..." without details when a detail cannot be packed.
  grpc::Status GRPCStatus() const override;
  // True when target is a structured error whose status equals this one's (code, message and
  // packed details); any two statuses with code OK are equal.
  bool Is(const platform::errors::Error& target) const;
  bool IsTarget(const platform::errors::Error& target) const override { return Is(target); }
  // ExtractMetadata of this error: key to value, the outermost value of a key winning.
  std::map<std::string, std::string> Metadata() const;
  // The same, as items sorted by key byte for byte.
  std::vector<MetadataItem> MetadataItems() const;

  // Copies with the detail appended to this value's own details / with the code / with the key
  // set (a key already present keeps its position) / with each item set in order.
  ErrorPtr WithDetail(Detail detail) const;
  ErrorPtr WithGRPCCode(grpc::StatusCode code) const;
  ErrorPtr WithMetadata(std::string key, std::string value) const;
  ErrorPtr WithMetadataItems(std::vector<MetadataItem> items) const;

  // The structured errors along the single-cause wrap chain, this one first. The pointers live
  // as long as this value.
  std::vector<const Error*> errorChain() const;

 private:
  Error(platform::errors::Error err, grpc::StatusCode code) : err_(std::move(err)), code_(code) {}
  Error(const Error&) = default;
  friend ErrorPtr newError(grpc::StatusCode, std::string_view, std::span<const platform::fmt::Arg>);
  friend std::map<std::string, std::string> ExtractMetadata(const platform::errors::Error&);
  // Adds the metadata that e holds itself or contributes, keys already present winning.
  static void addMetadata(const platform::errors::ErrorBase* e,
                          std::map<std::string, std::string>& out);

  platform::errors::Error err_;  // the formatted error
  grpc::StatusCode code_;
  std::vector<Detail> details_;
  std::vector<MetadataItem> metadata_;
};

// Metadata of err's single-cause wrap chain: each structured error's own items and each
// ErrorMetadater's list, the first value met for a key winning. Empty for none.
std::map<std::string, std::string> ExtractMetadata(const platform::errors::Error& err);

template <typename... A>
ErrorPtr newErrorf(grpc::StatusCode code, std::string_view format, const A&... args) {
  const platform::fmt::Arg list[] = {platform::fmt::Arg(args)..., platform::fmt::Arg("")};
  return newError(code, format, std::span<const platform::fmt::Arg>(list, sizeof...(A)));
}

// The constructors: a format with fmt's verbs ("%w" wraps an error argument) and its arguments.
template <typename... A>
ErrorPtr NewAlreadyExists(std::string_view format, const A&... args) {
  return newErrorf(grpc::StatusCode::ALREADY_EXISTS, format, args...);
}
template <typename... A>
ErrorPtr NewInternal(std::string_view format, const A&... args) {
  return newErrorf(grpc::StatusCode::INTERNAL, format, args...);
}
template <typename... A>
ErrorPtr NewInvalidArgument(std::string_view format, const A&... args) {
  return newErrorf(grpc::StatusCode::INVALID_ARGUMENT, format, args...);
}
template <typename... A>
ErrorPtr NewNotFound(std::string_view format, const A&... args) {
  return newErrorf(grpc::StatusCode::NOT_FOUND, format, args...);
}
template <typename... A>
ErrorPtr NewResourceExhausted(std::string_view format, const A&... args) {
  return newErrorf(grpc::StatusCode::RESOURCE_EXHAUSTED, format, args...);
}

}  // namespace korrin::structerr
