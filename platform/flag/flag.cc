/*
 * Parses command-line options against a sorted map of defined options. String and Var register an
 * option through define, which panics on a bad or duplicate name. Parse calls parseOne once per
 * option until an argument is not an option or an error occurs. It then stores the rest in Args().
 * Every failure goes through failf, which writes a message line and the usage text and returns an
 * error with that message.
 */
#include "platform/flag/flag.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/errors/panic.h"
#include "platform/fmt/fmt.h"

namespace platform::flag {
namespace {

// Each Set replaces the text, so only the last occurrence of the option counts.
class stringValue final : public Value {
 public:
  std::string String() const override { return value; }
  Error Set(std::string_view text) override {
    value.assign(text);
    return Error();
  }
  std::string value;
};

void writeStderr(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

Error ErrHelp() {
  // Made once, so every call returns the same object; Parse and callers compare it by identity.
  static const Error err = errors::New("flag: help requested");
  return err;
}

FlagSet::FlagSet(std::string name, ErrorHandling handling)
    : name_(std::move(name)), handling_(handling), out_(writeStderr) {}

std::string* FlagSet::String(const std::string& name, const std::string& usage) {
  auto value = std::make_unique<stringValue>();
  // The value sits on the heap behind a unique_ptr, so this pointer stays valid when owned_ grows.
  std::string* storage = &value->value;
  define(value.get(), name, usage, "string");
  owned_.push_back(std::move(value));
  return storage;
}

void FlagSet::Var(Value* value, const std::string& name, const std::string& usage) {
  define(value, name, usage, "value");
}

void FlagSet::define(Value* value, const std::string& name, const std::string& usage,
                     const std::string& kind) {
  // An empty name, or one starting with "-" or containing "=", could never be matched by parseOne,
  // so it is a programming error.
  if (name.empty() || name[0] == '-' || name.find('=') != std::string::npos) {
    Panic(fmt::Sprintf("flag %q begins with - or contains =", name));
  }
  if (formal_.count(name) != 0) {
    Panic(name_.empty() ? fmt::Sprintf("flag redefined: %s", name)
                        : fmt::Sprintf("%s flag redefined: %s", name_, name));
  }
  formal_.emplace(name, Flag{name, usage, kind, value});
}

void FlagSet::write(std::string_view text) const {
  if (out_) out_(text);
}

void FlagSet::Usage() const {
  write(name_.empty() ? std::string("Usage:\n") : fmt::Sprintf("Usage of %s:\n", name_));
  PrintDefaults();
}

void FlagSet::PrintDefaults() const {
  std::string text;
  for (const auto& [name, flag] : formal_) {
    text += "  -" + name + " " + flag.kind + "\n    \t";
    // After each line feed in the usage text, the tab indent is repeated so every continuation
    // line lines up.
    for (char c : flag.usage) {
      text.push_back(c);
      if (c == '\n') text += "    \t";
    }
    text.push_back('\n');
  }
  write(text);
}

Error FlagSet::failf(const std::string& message) {
  write(message + "\n");
  Usage();
  // The returned error carries the message without its line feed.
  return errors::New(message);
}

Error FlagSet::parseOne(const std::vector<std::string>& args, size_t* next, bool* parsed) {
  *parsed = false;
  // At the end of the arguments there is no option and no error, which stops Parse.
  if (*next == args.size()) return Error();
  const std::string& s = args[*next];
  // Too short or missing the dash, such as a lone "-": not an option, so parsing stops here and
  // consumes nothing.
  if (s.size() < 2 || s[0] != '-') return Error();
  size_t dashes = 1;
  if (s[1] == '-') {
    dashes = 2;
    if (s.size() == 2) {  // "--" ends the options and is consumed
      ++*next;
      return Error();
    }
  }
  std::string name = s.substr(dashes);
  // Rejects three dashes or a name that starts with "=", such as "-=x".
  if (name.empty() || name[0] == '-' || name[0] == '=') {
    return failf(fmt::Sprintf("bad flag syntax: %s", s));
  }
  ++*next;

  bool has_value = false;
  std::string value;
  // "-x=" gives an empty value that still counts as given. Only the first "=" splits, so the value
  // may contain more of them.
  if (size_t eq = name.find('=', 1); eq != std::string::npos) {
    value = name.substr(eq + 1);
    has_value = true;
    name.resize(eq);
  }

  auto it = formal_.find(name);
  if (it == formal_.end()) {
    // Help is checked only after the lookup fails, so a defined h or help option is parsed
    // normally. No message line is written.
    if (name == "help" || name == "h") {
      Usage();
      return ErrHelp();
    }
    return failf(fmt::Sprintf("flag provided but not defined: -%s", name));
  }
  // The next argument is taken as the value even when it starts with a dash.
  if (!has_value && *next < args.size()) {
    value = args[(*next)++];
    has_value = true;
  }
  if (!has_value) return failf(fmt::Sprintf("flag needs an argument: -%s", name));
  if (Error err = it->second.value->Set(value)) {
    // The cause goes in with %v, so its text appears but the returned error does not wrap it.
    return failf(fmt::Sprintf("invalid value %q for flag -%s: %v", value, name, err));
  }
  *parsed = true;
  return Error();
}

Error FlagSet::Parse(const std::vector<std::string>& arguments) {
  // Walked by index: what parsing consumes is dropped once, at the end.
  size_t next = 0;
  for (;;) {
    bool parsed = false;
    Error err = parseOne(arguments, &next, &parsed);
    // A parsed option means another may follow. An error or a non-option ends the loop.
    if (parsed) continue;
    // A new vector: arguments may be Args() itself.
    args_ = std::vector<std::string>(arguments.begin() + static_cast<std::ptrdiff_t>(next),
                                     arguments.end());
    if (!err) return Error();
    // Exit status 0 only for a help request, compared by identity with ErrHelp(); any other error
    // exits with 2.
    if (handling_ == ErrorHandling::kExitOnError) std::exit(err == ErrHelp() ? 0 : 2);
    return err;
  }
}

}  // namespace platform::flag
