/*
 * Describes the wire layout of the rebase command, its result and the error types that cross the
 * boundary. Field tables bind struct members to wire names and types, and StructType, TextType and
 * UintType turn them into type descriptors. Init registers the error types under package-path
 * names. The encode and decode functions pass the command and result descriptors straight to the
 * wire encoder and decoder.
 */
#include "internal/wexfold/codec.h"

#include <string>

#include "platform/wire/registry.h"

namespace korrin::wexfold {
namespace {

namespace wire = platform::wire;
using wire::MakeField;

// TextType accessors receive an untyped pointer to the object and convert it to and from text.
std::string_view getObjectID(const void* v) {
  return static_cast<const git::ObjectID*>(v)->String();
}
void setObjectID(void* v, std::string_view x) {
  *static_cast<git::ObjectID*>(v) = git::ObjectID(std::string(x));
}

std::string_view getUnknownIndexError(const void* v) {
  return static_cast<const UnknownIndexError*>(v)->value;
}
void setUnknownIndexError(void* v, std::string_view x) {
  // assign copies the bytes, so the view x need not outlive the call.
  static_cast<UnknownIndexError*>(v)->value.assign(x);
}

std::string_view getInvalidArgumentError(const void* v) {
  return static_cast<const InvalidArgumentError*>(v)->value;
}
void setInvalidArgumentError(void* v, std::string_view x) {
  static_cast<InvalidArgumentError*>(v)->value.assign(x);
}

// git.ObjectID travels as text.
constinit const wire::Type kObjectIDType =
    wire::TextType("git.ObjectID", "ObjectID", &getObjectID, &setObjectID);

// Each entry pairs a member pointer with its wire name and wire type.
constexpr wire::Field kSignatureFields[] = {
    MakeField<&git::Signature::Name>("Name", wire::kStringType),
    MakeField<&git::Signature::Email>("Email", wire::kStringType),
    MakeField<&git::Signature::When>("When", wire::kTimeType),
};

// CommitID and UpstreamCommitID use kObjectIDType and so travel as text, while UpstreamRevision is
// a plain string.
constexpr wire::Field kRebaseCommandFields[] = {
    MakeField<&RebaseCommand::Repository>("Repository", wire::kStringType),
    MakeField<&RebaseCommand::Committer>("Committer", kSignatureType),
    MakeField<&RebaseCommand::BranchName>("BranchName", wire::kStringType),
    MakeField<&RebaseCommand::UpstreamRevision>("UpstreamRevision", wire::kStringType),
    MakeField<&RebaseCommand::CommitID>("CommitID", kObjectIDType),
    MakeField<&RebaseCommand::UpstreamCommitID>("UpstreamCommitID", kObjectIDType),
    MakeField<&RebaseCommand::SkipEmptyCommits>("SkipEmptyCommits", wire::kBoolType),
    MakeField<&RebaseCommand::SigningKey>("SigningKey", wire::kStringType),
};

// Here CommitID is a plain string, not an ObjectID; Err uses the generic error type, whose
// concrete types are the ones registered in Init.
constexpr wire::Field kResultFields[] = {
    MakeField<&Result::CommitID>("CommitID", wire::kStringType),
    MakeField<&Result::Err>("Err", wire::kErrorType),
};

// The boundary error types.
constexpr wire::Field kWrapErrorFields[] = {
    MakeField<&wrapError::Message>("Message", wire::kStringType),
    MakeField<&wrapError::Err>("Err", wire::kErrorType),
};
constinit const wire::Type kWrapErrorType =
    wire::StructType("wexfold.wrapError", "wrapError", kWrapErrorFields);

// IndexErrorType is carried as an unsigned integer.
constinit const wire::Type kIndexErrorTypeType =
    wire::UintType<IndexErrorType>("wexfold.IndexErrorType", "IndexErrorType");
constexpr wire::Field kIndexErrorFields[] = {
    MakeField<&IndexError::Path>("Path", wire::kStringType),
    MakeField<&IndexError::Type>("Type", kIndexErrorTypeType),
};
constinit const wire::Type kIndexErrorType =
    wire::StructType("wexfold.IndexError", "IndexError", kIndexErrorFields);

constinit const wire::Type kUnknownIndexErrorType = wire::TextType(
    "wexfold.UnknownIndexError", "UnknownIndexError", &getUnknownIndexError, &setUnknownIndexError);
constinit const wire::Type kInvalidArgumentErrorType =
    wire::TextType("wexfold.InvalidArgumentError", "InvalidArgumentError", &getInvalidArgumentError,
                   &setInvalidArgumentError);

// No fields: only the type's identity travels.
constinit const wire::Type kHasConflictsErrorType =
    wire::StructType("wexfold.HasConflictsError", "HasConflictsError", {});

constexpr wire::Field kConflictingFilesErrorFields[] = {
    MakeField<&ConflictingFilesError::ConflictingFiles>("ConflictingFiles", wire::kStringListType),
};
constinit const wire::Type kConflictingFilesErrorType = wire::StructType(
    "wexfold.ConflictingFilesError", "ConflictingFilesError", kConflictingFilesErrorFields);

// No fields, like HasConflictsError.
constinit const wire::Type kEmptyErrorType =
    wire::StructType("wexfold.EmptyError", "EmptyError", {});

constexpr wire::Field kCommitNotFoundErrorFields[] = {
    MakeField<&CommitNotFoundError::Revision>("Revision", wire::kStringType),
};
constinit const wire::Type kCommitNotFoundErrorType = wire::StructType(
    "wexfold.CommitNotFoundError", "CommitNotFoundError", kCommitNotFoundErrorFields);

// Registration names: the package path, a full stop, the type's name.
#define KORRIN_WEXFOLD_NAME(type) "korrin/internal/wexfold." #type
// Checked at compile time: every registration name starts with kRegistrationPath, e.g.
// KORRIN_WEXFOLD_NAME(EmptyError) gives "korrin/internal/wexfold.EmptyError".
static_assert(std::string_view(KORRIN_WEXFOLD_NAME(x)).starts_with(kRegistrationPath));

}  // namespace

// These three descriptors lie outside the anonymous namespace, so other translation units can use
// them; kRebaseCommandFields refers to kSignatureType above.
constinit const wire::Type kSignatureType =
    wire::StructType("git.Signature", "Signature", kSignatureFields);
constinit const wire::Type kRebaseCommandType =
    wire::StructType("wexfold.RebaseCommand", "RebaseCommand", kRebaseCommandFields);
constinit const wire::Type kResultType =
    wire::StructType("wexfold.Result", "Result", kResultFields);

// Registers the eight error types, each under its macro-built name; Signature, RebaseCommand and
// Result are not registered and are used only through the functions below.
void Init() {
  wire::Register<wrapError>(KORRIN_WEXFOLD_NAME(wrapError), kWrapErrorType);
  wire::Register<IndexError>(KORRIN_WEXFOLD_NAME(IndexError), kIndexErrorType);
  wire::Register<UnknownIndexError>(KORRIN_WEXFOLD_NAME(UnknownIndexError), kUnknownIndexErrorType);
  wire::Register<InvalidArgumentError>(KORRIN_WEXFOLD_NAME(InvalidArgumentError),
                                       kInvalidArgumentErrorType);
  wire::Register<HasConflictsError>(KORRIN_WEXFOLD_NAME(HasConflictsError), kHasConflictsErrorType);
  wire::Register<ConflictingFilesError>(KORRIN_WEXFOLD_NAME(ConflictingFilesError),
                                        kConflictingFilesErrorType);
  wire::Register<EmptyError>(KORRIN_WEXFOLD_NAME(EmptyError), kEmptyErrorType);
  wire::Register<CommitNotFoundError>(KORRIN_WEXFOLD_NAME(CommitNotFoundError),
                                      kCommitNotFoundErrorType);
}

// Fills *cmd through the command table and returns whatever Error the decoder reports.
Error DecodeRebaseCommand(wire::Decoder& dec, RebaseCommand* cmd) {
  return dec.Decode(kRebaseCommandType, cmd);
}

Error EncodeResult(wire::Encoder& enc, const Result& result) {
  return enc.Encode(kResultType, &result);
}

Error EncodeRebaseCommand(wire::Encoder& enc, const RebaseCommand& cmd) {
  return enc.Encode(kRebaseCommandType, &cmd);
}

// The counterpart of EncodeResult, decoding into *result through the same table.
Error DecodeResult(wire::Decoder& dec, Result* result) { return dec.Decode(kResultType, result); }

}  // namespace korrin::wexfold
