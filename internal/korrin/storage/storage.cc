/*
 * Builds the storage package's shared values once and hands out references to them: Init fills a
 * single packageState through pkginit::BuildOnce, and every accessor reads that state through
 * built(). Each error value is made once, so every caller of an accessor receives the same object;
 * the header requires Init to run before any accessor.
 */
#include "internal/korrin/storage/storage.h"

#include <memory>

#include "platform/filepath/filepath.h"
#include "platform/pkginit/state.h"
#include "platform/regexp/regexp.h"

namespace korrin::storage {
namespace {

namespace errors = platform::errors;

// Everything Init builds; the fields are set only inside Init's builder and are afterwards read
// through const references.
struct packageState {
  static constexpr const char* kPackage = "storage";
  errors::Error errStorageNotSet, errStorageNotFound, errRepositoryNotSet, errRepositoryPathNotSet,
      errRepositoryNotFound, errRepositoryAlreadyExists, errRepositoryNotValid,
      errRelativePathEscapesRoot;
  std::string trennicPoolPathPrefix;
  std::string trennicRepositoryPathPrefix;
  std::unique_ptr<RE2> objectPoolDirRegexp;
  errors::Error errEmptyMetadata;
};

// The one packageState of this package, as pkginit keeps it.
const packageState& built() { return platform::pkginit::Get<packageState>(); }

}  // namespace

void Init() {
  platform::pkginit::BuildOnce<packageState>([](packageState& s) {
    s.errStorageNotSet = errors::New("storage name not set");
    s.errStorageNotFound = errors::New("storage name not found");
    s.errRepositoryNotSet = errors::New("repository not set");
    s.errRepositoryPathNotSet = errors::New("repository path not set");
    s.errRepositoryNotFound = errors::New("repository not found");
    s.errRepositoryAlreadyExists = errors::New("repository already exists");
    s.errRepositoryNotValid = errors::New("repository not valid");
    s.errRelativePathEscapesRoot = errors::New("relative path escapes root directory");
    // Join puts the root and the last part together, giving "@cluster/pools" here and
    // "@cluster/repositories" below.
    s.trennicPoolPathPrefix = platform::filepath::Join({TrennicRootPathPrefix, "pools"});
    s.trennicRepositoryPathPrefix =
        platform::filepath::Join({TrennicRootPathPrefix, "repositories"});
    // Anchored at both ends and limited to lower-case hex: 2, 2 and 64 digits, each captured, then
    // ".git".
    s.objectPoolDirRegexp = platform::regexp::MustCompile(
        R"(^@pools/([0-9a-f]{2})/([0-9a-f]{2})/([0-9a-f]{64})\.git$)");
    s.errEmptyMetadata = errors::New("empty metadata");
  });
}

const errors::Error& ErrStorageNotSet() { return built().errStorageNotSet; }
const errors::Error& ErrStorageNotFound() { return built().errStorageNotFound; }
const errors::Error& ErrRepositoryNotSet() { return built().errRepositoryNotSet; }
const errors::Error& ErrRepositoryPathNotSet() { return built().errRepositoryPathNotSet; }
const errors::Error& ErrRepositoryNotFound() { return built().errRepositoryNotFound; }
const errors::Error& ErrRepositoryAlreadyExists() { return built().errRepositoryAlreadyExists; }
const errors::Error& ErrRepositoryNotValid() { return built().errRepositoryNotValid; }
const errors::Error& ErrRelativePathEscapesRoot() { return built().errRelativePathEscapesRoot; }
const errors::Error& ErrEmptyMetadata() { return built().errEmptyMetadata; }

const std::string& trennicPoolPathPrefix() { return built().trennicPoolPathPrefix; }
const std::string& trennicRepositoryPathPrefix() { return built().trennicRepositoryPathPrefix; }
// Returns the compiled pattern itself, through the pointer Init set.
const RE2& objectPoolDirRegexp() { return *built().objectPoolDirRegexp; }

}  // namespace korrin::storage
