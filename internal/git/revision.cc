/*
 * Validates revision arguments. Each option is a plain function that turns on one switch in a
 * config, and ValidateRevision applies the options before calling validateRevision.
 * validateRevListPositionalArgs runs the check with pseudo-revisions allowed on every argument
 * that starts with "-", and wraps the first failure.
 */
#include "internal/git/revision.h"

#include <array>

#include "internal/structerr/structerr.h"
#include "platform/errors/errorf.h"

namespace korrin::git {
namespace {

namespace errors = platform::errors;

void allowEmpty(validateRevisionConfig* cfg) { cfg->allowEmpty = true; }
void allowPathScopedRevision(validateRevisionConfig* cfg) { cfg->allowPathScopedRevision = true; }
void allowPseudoRevisions(validateRevisionConfig* cfg) { cfg->allowPseudoRevisions = true; }

// These pseudo-revisions must match exactly. The prefixes below accept any suffix, so "--glob="
// followed by anything passes without further checks.
constexpr std::array<std::string_view, 5> kPseudoRevisions = {"--all", "--not", "--branches",
                                                              "--tags", "--alternate-refs"};
constexpr std::array<std::string_view, 3> kPseudoRevisionPrefixes = {
    "--branches=", "--tags=", "--glob="};

bool isPseudoRevision(std::string_view revision) {
  for (std::string_view p : kPseudoRevisions) {
    if (revision == p) return true;
  }
  for (std::string_view p : kPseudoRevisionPrefixes) {
    if (revision.starts_with(p)) return true;
  }
  return false;
}

}  // namespace

ValidateRevisionOption AllowEmpty() { return allowEmpty; }
ValidateRevisionOption AllowPathScopedRevision() { return allowPathScopedRevision; }
ValidateRevisionOption AllowPseudoRevisions() { return allowPseudoRevisions; }

errors::Error validateRevision(std::string_view revision, const validateRevisionConfig& cfg) {
  // Pseudo-revisions are checked first, so even "--glob=a\0b" passes before the NUL rule sees it.
  if (cfg.allowPseudoRevisions && isPseudoRevision(revision)) return errors::Error();
  if (revision.starts_with('-')) return errors::New("revision can't start with '-'");
  if (revision.find('\0') != std::string_view::npos) {
    return errors::New("revision can't contain NUL");
  }

  std::string_view checked = revision;
  // find returns npos when there is no colon, and substr then keeps the whole string; "main:a:b\c"
  // is cut to "main". The dash and NUL rules above have already run on the whole revision.
  if (cfg.allowPathScopedRevision) checked = checked.substr(0, checked.find(':'));

  // Emptiness is judged after the cut, so ":README.md" leaves an empty part and fails unless
  // AllowEmpty is on.
  if (checked.empty() && !cfg.allowEmpty) return errors::New("empty revision");
  if (checked.find_first_of(" \t\n\r") != std::string_view::npos) {
    return errors::New("revision can't contain whitespace");
  }
  // This rule can only fail without the path-scoped switch, since the cut removes every colon.
  if (checked.find(':') != std::string_view::npos) {
    return errors::New("revision can't contain ':'");
  }
  if (checked.find('\\') != std::string_view::npos) {
    return errors::New("revision can't contain '\\'");
  }
  return errors::Error();
}

errors::Error validateRevListPositionalArgs(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    // Arguments without a leading dash are not examined at all.
    if (!arg.starts_with('-')) continue;
    if (errors::Error err = ValidateRevision(arg, AllowPseudoRevisions())) {
      return errors::Error(structerr::NewInvalidArgument("validating positional argument: %w", err)
                               ->WithMetadata("argument", arg));
    }
  }
  return errors::Error();
}

}  // namespace korrin::git
