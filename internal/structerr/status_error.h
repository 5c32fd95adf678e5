// The error form of an RPC status: what a gRPC call hands back when it fails. It carries its
// status unchanged, so structured errors built around it take over the status's code, message
// and details.
#pragma once

#include <grpcpp/support/status.h>

#include <string>

#include "internal/structerr/structerr.h"
#include "platform/errors/error.h"

namespace korrin::structerr {

class StatusError final : public platform::errors::ErrorBase, public grpcStatuser {
 public:
  explicit StatusError(grpc::Status status) : status_(std::move(status)) {}
  // "rpc error: code = NotFound desc = <message>"
  std::string Text() const override;
  grpc::Status GRPCStatus() const override { return status_; }

 private:
  grpc::Status status_;
};

// The error form of status: none when its code is OK, otherwise a StatusError.
platform::errors::Error NewStatusError(grpc::Status status);

// The code's name as gRPC spells it in texts ("NotFound"); "Code(n)" outside the standard list.
std::string CodeName(grpc::StatusCode code);

}  // namespace korrin::structerr
