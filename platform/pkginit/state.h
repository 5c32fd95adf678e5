// Package state built once at start-up: the package's Init builds it, everyone else reads it.
//
//   struct packageState {
//     static constexpr const char* kPackage = "pkg";  // named when it is used before Init
//     std::unique_ptr<RE2> pattern;
//     platform::errors::Error errNotFound;
//   };
//
//   void Init() {
//     platform::pkginit::BuildOnce<packageState>([](packageState& s) {
//       s.pattern = platform::regexp::MustCompile("...");
//       s.errNotFound = platform::errors::New("not found");
//     });
//   }
//   const RE2& pattern() { return *platform::pkginit::Get<packageState>().pattern; }
//
// Nothing is constructed before the first call, so there are no static constructors, and the
// state lives until the process exits. Error values kept here are created once and compare by
// identity.
#pragma once

#include <string>
#include <string_view>

#include "platform/errors/panic.h"

namespace platform::pkginit {

template <typename T>
class State {
 public:
  // package names the owner in the message of a use before Init.
  explicit State(std::string_view package) : package_(package) {}

  // The value while Init builds it; only Init uses this.
  T& Building() { return value_; }
  bool Built() const { return built_; }
  void MarkBuilt() { built_ = true; }

  // The value once Init has finished; a use before that is a programming error.
  const T& Get() const {
    if (!built_) Panic(package_ + ": used before Init");
    return value_;
  }

 private:
  std::string package_;
  T value_{};
  bool built_ = false;
};

// The one State of type T in the process, made on first use; T::kPackage names its package.
template <typename T>
State<T>& StateOf() {
  static auto* s = new State<T>(T::kPackage);
  return *s;
}

// Builds the state with build(T&) unless it is built already, then marks it built.
template <typename T, typename Build>
void BuildOnce(Build&& build) {
  State<T>& s = StateOf<T>();
  if (s.Built()) return;
  build(s.Building());
  s.MarkBuilt();
}

// The built state; a use before BuildOnce is a programming error.
template <typename T>
const T& Get() {
  return StateOf<T>().Get();
}

}  // namespace platform::pkginit
