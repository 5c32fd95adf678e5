// Command-line options: one or two dashes and a name, the value in the next argument or after "="
// in the same one. Parsing stops at the first argument that is not an option (a lone "-" is not
// one) or after a "--", which is consumed; what follows is left in Args().
//
//   platform::flag::FlagSet set("tool", platform::flag::ErrorHandling::kContinueOnError);
//   std::string* format = set.String("log-format", "logging format");
//   if (Error err = set.Parse(args)) ...
//
// A failed parse writes one message line and then the usage text to the set's output; a help
// request (-h, -help, --h, --help, unless an option of that name is defined) writes the usage only
// and reports ErrHelp().
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/error.h"

namespace platform::flag {

using errors::Error;

// "flag: help requested", compared by identity.
Error ErrHelp();

// A custom option value. Set is called once for every occurrence of the option.
class Value {
 public:
  virtual ~Value() = default;
  virtual std::string String() const = 0;
  virtual Error Set(std::string_view text) = 0;
};

enum class ErrorHandling {
  kContinueOnError,  // Parse returns the error
  kExitOnError,      // Parse ends the process: status 0 for a help request, 2 otherwise
};

// Receives everything the set prints.
using Writer = std::function<void(std::string_view)>;

class FlagSet {
 public:
  FlagSet(std::string name, ErrorHandling handling);
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  const std::string& Name() const { return name_; }
  // Where messages and usage go; standard error unless set.
  void SetOutput(Writer out) { out_ = std::move(out); }

  // A text option, empty until given; a later occurrence replaces an earlier one. The returned
  // storage lives as long as the set.
  std::string* String(const std::string& name, const std::string& usage);
  // An option with a custom value, which the caller keeps alive as long as the set. Its usage
  // line names the kind "value".
  void Var(Value* value, const std::string& name, const std::string& usage);

  // Parses arguments (without the program name). Returns none, ErrHelp(), or the parse error.
  Error Parse(const std::vector<std::string>& arguments);
  // The arguments left after parsing.
  const std::vector<std::string>& Args() const { return args_; }

  // "Usage of <name>:" followed by every option, sorted by name.
  void Usage() const;
  // The option lines of the usage text.
  void PrintDefaults() const;

 private:
  struct Flag {
    std::string name;
    std::string usage;
    std::string kind;
    Value* value;
  };

  // Parses the option at args[*next], moving *next past what it consumes; *parsed tells whether
  // there was one.
  Error parseOne(const std::vector<std::string>& args, size_t* next, bool* parsed);
  Error failf(const std::string& message);
  void write(std::string_view text) const;
  void define(Value* value, const std::string& name, const std::string& usage,
              const std::string& kind);

  std::string name_;
  ErrorHandling handling_;
  Writer out_;
  std::map<std::string, Flag> formal_;  // sorted by name
  std::vector<std::unique_ptr<Value>> owned_;
  std::vector<std::string> args_;
};

}  // namespace platform::flag
