// What crosses the process boundary between the service and korrin-wexfold: the request record, the
// result record and the eight error types that may travel inside a result. Every record, field name,
// field order and type name here is part of the contract with the service.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/git/types.h"
#include "platform/errors/error.h"

namespace korrin::wexfold {

using platform::errors::Error;

// The executable's name: the name of its global option set and its log field command.name.
extern std::string BinaryName;

// "invalid parameters". Nothing in this executable returns or tests it.
Error ErrInvalidArgument();

// The rebase request. Field order is the record's field numbering on the wire.
struct RebaseCommand {
  std::string Repository;
  git::Signature Committer;
  std::string BranchName;
  std::string UpstreamRevision;
  git::ObjectID CommitID;
  git::ObjectID UpstreamCommitID;
  bool SkipEmptyCommits = false;
  std::string SigningKey;

  friend bool operator==(const RebaseCommand&, const RebaseCommand&) = default;
};

// The result: the new tip as 40 lower-case hexadecimal digits (empty on failure) or the failure.
struct Result {
  std::string CommitID;
  Error Err;  // none, or a value of one of the eight boundary error types
};

// Equality of results and of boundary errors: fields in order, error fields by kind and value.
bool operator==(const Result& a, const Result& b);
bool BoundaryErrorsEqual(const Error& a, const Error& b);

// An error with a message and an optional cause: what any other error becomes at the boundary.
class wrapError final : public platform::errors::ErrorBase {
 public:
  wrapError() = default;
  wrapError(std::string message, Error err) : Message(std::move(message)), Err(std::move(err)) {}
  std::string Text() const override { return Message; }
  Error Unwrap() const override { return Err; }

  std::string Message;
  Error Err;
};

enum IndexErrorType : uint64_t {
  IndexErrorDirectoryExists = 0,
  IndexErrorDirectoryTraversal = 1,
  IndexErrorEmptyPath = 2,
  IndexErrorFileExists = 3,
  IndexErrorFileNotFound = 4,
  IndexErrorInvalidPath = 5,
};

class IndexError final : public platform::errors::ErrorBase {
 public:
  IndexError() = default;
  IndexError(std::string path, IndexErrorType type) : Path(std::move(path)), Type(type) {}
  // The kind's text; a Type outside 0..5 is a programming error that stops the process.
  std::string Text() const override;

  std::string Path;
  IndexErrorType Type = IndexErrorDirectoryExists;
};

// A named text type; its text is the value itself.
class UnknownIndexError final : public platform::errors::ErrorBase {
 public:
  UnknownIndexError() = default;
  explicit UnknownIndexError(std::string value) : value(std::move(value)) {}
  std::string Text() const override { return value; }
  std::string value;
};

// A named text type; its text is the value itself.
class InvalidArgumentError final : public platform::errors::ErrorBase {
 public:
  InvalidArgumentError() = default;
  explicit InvalidArgumentError(std::string value) : value(std::move(value)) {}
  std::string Text() const override { return value; }
  std::string value;
};

class HasConflictsError final : public platform::errors::ErrorBase {
 public:
  std::string Text() const override { return "could not apply due to conflicts"; }
};

class ConflictingFilesError final : public platform::errors::ErrorBase {
 public:
  ConflictingFilesError() = default;
  explicit ConflictingFilesError(std::vector<std::string> files)
      : ConflictingFiles(std::move(files)) {}
  std::string Text() const override { return "there are conflicting files"; }
  std::vector<std::string> ConflictingFiles;
};

class EmptyError final : public platform::errors::ErrorBase {
 public:
  std::string Text() const override { return "could not apply because the result was empty"; }
};

class CommitNotFoundError final : public platform::errors::ErrorBase {
 public:
  CommitNotFoundError() = default;
  explicit CommitNotFoundError(std::string revision) : Revision(std::move(revision)) {}
  std::string Text() const override;
  std::string Revision;
};

}  // namespace korrin::wexfold
