/*
 * Holds the three basic error kinds behind New, Wrap and Join, and the identity search Is. New's
 * error has text only. Wrap's error has its given text and one cause. Join's error computes its
 * text from its causes each time it is asked and exposes them through Causes.
 */
#include <utility>

#include "platform/errors/error.h"

namespace platform::errors {
namespace {

class plainError final : public ErrorBase {
 public:
  explicit plainError(std::string text) : text_(std::move(text)) {}
  std::string Text() const override { return text_; }

 private:
  std::string text_;
};

class wrappingError final : public ErrorBase {
 public:
  wrappingError(std::string text, Error cause) : text_(std::move(text)), cause_(std::move(cause)) {}
  std::string Text() const override { return text_; }
  Error Unwrap() const override { return cause_; }

 private:
  std::string text_;
  Error cause_;
};

class joinError final : public ErrorBase {
 public:
  explicit joinError(std::vector<Error> errs) : errs_(std::move(errs)) {}
  // The text is rebuilt on every call, with causes in order and no line feed after the last.
  std::string Text() const override {
    std::string text;
    for (size_t i = 0; i < errs_.size(); ++i) {
      if (i > 0) text.push_back('\n');
      text += errs_[i].Text();
    }
    return text;
  }
  std::vector<Error> Causes() const override { return errs_; }

 private:
  std::vector<Error> errs_;
};

}  // namespace

Error New(std::string text) { return Make<plainError>(std::move(text)); }

Error Wrap(std::string text, Error cause) {
  return Make<wrappingError>(std::move(text), std::move(cause));
}

// Absent errors are dropped before building, so an all-absent or empty list gives none rather than
// an error with empty text.
Error Join(std::vector<Error> errs) {
  std::vector<Error> kept;
  for (auto& e : errs) {
    if (e) kept.push_back(std::move(e));
  }
  if (kept.empty()) return Error();
  return Make<joinError>(std::move(kept));
}

bool Is(const Error& err, const Error& target) {
  // When either side is absent, only two absent errors count as equal. This also keeps get()
  // non-null, because Find visits only present errors.
  if (!err || !target) return err == target;
  return static_cast<bool>(
      Find(err, [&](const Error& e) { return e == target || e.get()->IsTarget(target); }));
}

}  // namespace platform::errors
