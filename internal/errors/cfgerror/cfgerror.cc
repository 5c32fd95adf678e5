/*
 * Holds the package's sentinel configuration errors and formats ValidationError. Init builds all
 * ten sentinels once into a packageState through pkginit, and each accessor returns a reference
 * into that single built state. ValidationError::Text joins the key path with dots and adds the
 * cause after a colon.
 */
#include "internal/errors/cfgerror/cfgerror.h"

#include "platform/fmt/fmt.h"
#include "platform/pkginit/state.h"

namespace korrin::cfgerror {
namespace {

namespace errors = platform::errors;

// The package's built state; kPackage names the package to pkginit.
struct packageState {
  static constexpr const char* kPackage = "cfgerror";
  errors::Error notSet, blankOrEmpty, doesntExist, notDir, notFile, notAbsolutePath, notUnique,
      badOrder, notInRange, unsupportedValue;
};

const packageState& built() { return platform::pkginit::Get<packageState>(); }

}  // namespace

std::string ValidationError::Text() const {
  // Key parts are joined with '.', for example {"storage", "path"} becomes "storage.path".
  std::string path;
  for (size_t i = 0; i < Key.size(); ++i) {
    if (i > 0) path.push_back('.');
    path += Key[i];
  }
  // With both a key and a cause set, the text is "storage.path: not set".
  if (!Key.empty() && Cause) return platform::fmt::Sprintf("%s: %v", path, Cause);
  // With a key but no cause, the text is only the path.
  if (!Key.empty()) return path;
  return Cause.Text();
}

void Init() {
  // BuildOnce runs the builder at most once, so repeated calls to Init keep the same error
  // objects.
  platform::pkginit::BuildOnce<packageState>([](packageState& s) {
    s.notSet = errors::New("not set");
    s.blankOrEmpty = errors::New("blank or empty");
    s.doesntExist = errors::New("doesn't exist");
    s.notDir = errors::New("not a dir");
    s.notFile = errors::New("not a file");
    s.notAbsolutePath = errors::New("not an absolute path");
    s.notUnique = errors::New("not unique");
    s.badOrder = errors::New("bad order");
    s.notInRange = errors::New("not in range");
    s.unsupportedValue = errors::New("not supported");
  });
}

// The accessors return references into the shared built state, not new errors.
const errors::Error& ErrNotSet() { return built().notSet; }
const errors::Error& ErrBlankOrEmpty() { return built().blankOrEmpty; }
const errors::Error& ErrDoesntExist() { return built().doesntExist; }
const errors::Error& ErrNotDir() { return built().notDir; }
const errors::Error& ErrNotFile() { return built().notFile; }
const errors::Error& ErrNotAbsolutePath() { return built().notAbsolutePath; }
const errors::Error& ErrNotUnique() { return built().notUnique; }
const errors::Error& ErrBadOrder() { return built().badOrder; }
const errors::Error& ErrNotInRange() { return built().notInRange; }
const errors::Error& ErrUnsupportedValue() { return built().unsupportedValue; }

}  // namespace korrin::cfgerror
