// Errors are values. An Error is a shared, immutable error object or none; it has a text, may wrap
// one cause (Unwrap) or several (Causes), and may answer an equality question of its own (IsTarget).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform::errors {

class Error;

// The error interface. Typed errors derive from it.
class ErrorBase {
 public:
  virtual ~ErrorBase() = default;

  // The full text of the error.
  virtual std::string Text() const = 0;
  // The single wrapped cause, or none. An error with several causes returns none here.
  virtual Error Unwrap() const;
  // Every wrapped cause, in order, for errors that wrap several (a format with several "%w").
  // Errors with a single cause return it through Unwrap and leave this empty.
  virtual std::vector<Error> Causes() const;
  // Equality hook for Is: true when this error counts as equal to target. Identity is checked
  // before this is asked.
  virtual bool IsTarget(const Error& target) const;
};

// A shared handle to an immutable error, or none. Compares by identity.
class Error {
 public:
  Error() = default;
  Error(std::nullptr_t) {}
  explicit Error(std::shared_ptr<const ErrorBase> impl) : impl_(std::move(impl)) {}

  explicit operator bool() const { return impl_ != nullptr; }
  // The error's text; an absent error has the empty text.
  std::string Text() const { return impl_ ? impl_->Text() : std::string(); }
  Error Unwrap() const;
  std::vector<Error> Causes() const;

  const ErrorBase* get() const { return impl_.get(); }
  const std::shared_ptr<const ErrorBase>& shared() const { return impl_; }

  friend bool operator==(const Error& a, const Error& b) { return a.impl_ == b.impl_; }

 private:
  std::shared_ptr<const ErrorBase> impl_;
};

inline Error ErrorBase::Unwrap() const { return Error(); }
inline std::vector<Error> ErrorBase::Causes() const { return {}; }
inline bool ErrorBase::IsTarget(const Error&) const { return false; }
inline Error Error::Unwrap() const { return impl_ ? impl_->Unwrap() : Error(); }
inline std::vector<Error> Error::Causes() const {
  return impl_ ? impl_->Causes() : std::vector<Error>();
}

// Makes an error of a typed error class: errors::Make<ConflictingFilesError>(paths).
template <typename T, typename... Args>
Error Make(Args&&... args) {
  static_assert(std::is_base_of_v<ErrorBase, T>);
  return Error(std::make_shared<const T>(std::forward<Args>(args)...));
}

// A plain error with the given text and no cause.
Error New(std::string text);

// An error whose text is text and whose single cause is cause (the text is taken as it is; the
// caller is expected to have put the cause's text in it, as "%w" does).
Error Wrap(std::string text, Error cause);

// An error that joins several causes: its text is their texts joined with line feeds, it has no
// single cause, and the searches visit each cause. Absent errors are dropped; none at all gives none.
Error Join(std::vector<Error> errs);

// True when err, or an error along its causes (depth first), is target or declares itself equal to
// target.
bool Is(const Error& err, const Error& target);

// The first error of type T along err and its causes (the error itself first, then its single cause,
// or each of several causes in order, depth first), or none.
template <typename T>
std::shared_ptr<const T> As(const Error& err) {
  if (!err) return nullptr;
  if (auto typed = std::dynamic_pointer_cast<const T>(err.shared())) return typed;
  if (Error cause = err.Unwrap()) return As<T>(cause);
  for (const Error& c : err.Causes()) {
    if (auto typed = As<T>(c)) return typed;
  }
  return nullptr;
}

// The first error along the chain for which pred returns true, or none. Same order as As.
template <typename Pred>
Error Find(const Error& err, Pred&& pred) {
  if (!err) return Error();
  if (pred(err)) return err;
  if (Error cause = err.Unwrap()) return Find(cause, pred);
  for (const Error& c : err.Causes()) {
    if (Error hit = Find(c, pred)) return hit;
  }
  return Error();
}

}  // namespace platform::errors
