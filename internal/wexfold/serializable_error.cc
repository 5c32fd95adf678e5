#include "internal/wexfold/serializable_error.h"

#include <typeinfo>
#include <vector>

namespace korrin::wexfold {
namespace {

// The exact kinds that may travel as they are.
bool registeredType(const Error& err) {
  const platform::errors::ErrorBase& e = *err.get();
  const std::type_info& t = typeid(e);
  return t == typeid(wrapError) || t == typeid(IndexError) || t == typeid(UnknownIndexError) ||
         t == typeid(InvalidArgumentError) || t == typeid(HasConflictsError) ||
         t == typeid(ConflictingFilesError) || t == typeid(EmptyError) ||
         t == typeid(CommitNotFoundError);
}

}  // namespace

Error SerializableError(const Error& err) {
  // Walk the single-cause chain down to its end, then build from the inside out, so that a long
  // chain costs no stack.
  std::vector<Error> chain;
  Error last = err;
  while (last) {
    Error cause = last.Unwrap();
    if (!cause) break;
    chain.push_back(last);
    last = cause;
  }
  Error out;
  if (last) {
    out = registeredType(last) ? last : platform::errors::Make<wrapError>(last.Text(), Error());
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    out = platform::errors::Make<wrapError>(it->Text(), out);
  }
  return out;
}

}  // namespace korrin::wexfold
