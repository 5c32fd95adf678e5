/*
 * Builds formatted errors. fmt::Format writes the text and collects every %w argument as a cause,
 * and formattedError keeps them all. One cause is returned through Unwrap, two or more through
 * Causes, and with none both are empty.
 */
#include "platform/errors/errorf.h"

#include <utility>
#include <vector>

namespace platform::errors {
namespace {

class formattedError final : public ErrorBase {
 public:
  formattedError(std::string text, std::vector<Error> causes)
      : text_(std::move(text)), causes_(std::move(causes)) {}
  std::string Text() const override { return text_; }
  Error Unwrap() const override { return causes_.size() == 1 ? causes_[0] : Error(); }
  std::vector<Error> Causes() const override {
    return causes_.size() > 1 ? causes_ : std::vector<Error>();
  }

 private:
  std::string text_;
  std::vector<Error> causes_;
};

}  // namespace

Error ErrorfArgs(std::string_view format, std::span<const fmt::Arg> args) {
  std::vector<Error> causes;
  std::string text = fmt::Format(format, args, &causes);
  return Make<formattedError>(std::move(text), std::move(causes));
}

}  // namespace platform::errors
