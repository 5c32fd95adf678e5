/*
 * Checks that after InitSupportLibrary the packages' error values behave as identity-based
 * sentinels. Each value must have its expected text and wrap nothing. It must come back equal on
 * every access and be found through one or two %w wrappers. It must not be matched by a fresh
 * error with the same text or by another package's value. A suite-level setup runs the initialiser
 * before all tests, and a last test calls it again.
 */
#include "internal/startup/support_init.h"

#include <gtest/gtest.h>

#include "internal/errors/cfgerror/cfgerror.h"
#include "internal/git/git.h"
#include "internal/grpc/backchannel/backchannel.h"
#include "internal/korrin/config/config.h"
#include "internal/korrin/storage/storage.h"
#include "internal/safe/safe.h"
#include "internal/transaction/txinfo/txinfo.h"
#include "platform/errors/errorf.h"

namespace korrin::startup {
namespace {

namespace errors = platform::errors;

// One row of the table: a label for failure messages, the accessor that returns the package's
// value, and the text that value must carry.
struct errorValue {
  const char* name;
  const errors::Error& (*get)();
  const char* text;
};

// Every sentinel the tests expect the initialiser to provide; both table loops iterate over all 34
// rows, so adding a row extends both checks.
const errorValue kErrorValues[] = {
    {"cfgerror.ErrNotSet", cfgerror::ErrNotSet, "not set"},
    {"cfgerror.ErrBlankOrEmpty", cfgerror::ErrBlankOrEmpty, "blank or empty"},
    {"cfgerror.ErrDoesntExist", cfgerror::ErrDoesntExist, "doesn't exist"},
    {"cfgerror.ErrNotDir", cfgerror::ErrNotDir, "not a dir"},
    {"cfgerror.ErrNotFile", cfgerror::ErrNotFile, "not a file"},
    {"cfgerror.ErrNotAbsolutePath", cfgerror::ErrNotAbsolutePath, "not an absolute path"},
    {"cfgerror.ErrNotUnique", cfgerror::ErrNotUnique, "not unique"},
    {"cfgerror.ErrBadOrder", cfgerror::ErrBadOrder, "bad order"},
    {"cfgerror.ErrNotInRange", cfgerror::ErrNotInRange, "not in range"},
    {"cfgerror.ErrUnsupportedValue", cfgerror::ErrUnsupportedValue, "not supported"},
    {"config.errPackObjectsCacheNegativeMaxAge", config::errPackObjectsCacheNegativeMaxAge,
     "pack_objects_cache.max_age cannot be negative"},
    {"config.errPackObjectsCacheNoStorages", config::errPackObjectsCacheNoStorages,
     "pack_objects_cache: cannot pick default cache directory: no storages"},
    {"config.errPackObjectsCacheRelativePath", config::errPackObjectsCacheRelativePath,
     "pack_objects_cache: storage directory must be absolute path"},
    {"git.ErrInvalidArg", git::ErrInvalidArg, "invalid argument"},
    {"git.ErrHookPayloadRequired", git::ErrHookPayloadRequired,
     "hook payload is required but not configured"},
    {"git.ErrNotConfigured", git::ErrNotConfigured, "execution environment is not configured"},
    {"git.ErrPayloadNotFound", git::ErrPayloadNotFound, "no hooks payload found in environment"},
    {"git.ErrReferenceNotFound", git::ErrReferenceNotFound, "reference not found"},
    {"git.ErrReferenceAmbiguous", git::ErrReferenceAmbiguous, "reference is ambiguous"},
    {"git.ErrAlreadyExists", git::ErrAlreadyExists, "already exists"},
    {"git.ErrNotFound", git::ErrNotFound, "not found"},
    {"safe.ErrAlreadyDone", safe::ErrAlreadyDone, "safe file was already committed or closed"},
    {"safe.ErrFileAlreadyLocked", safe::ErrFileAlreadyLocked, "file already locked"},
    {"storage.ErrStorageNotSet", storage::ErrStorageNotSet, "storage name not set"},
    {"storage.ErrStorageNotFound", storage::ErrStorageNotFound, "storage name not found"},
    {"storage.ErrRepositoryNotSet", storage::ErrRepositoryNotSet, "repository not set"},
    {"storage.ErrRepositoryPathNotSet", storage::ErrRepositoryPathNotSet,
     "repository path not set"},
    {"storage.ErrRepositoryNotFound", storage::ErrRepositoryNotFound, "repository not found"},
    {"storage.ErrRepositoryAlreadyExists", storage::ErrRepositoryAlreadyExists,
     "repository already exists"},
    {"storage.ErrRepositoryNotValid", storage::ErrRepositoryNotValid, "repository not valid"},
    {"storage.ErrRelativePathEscapesRoot", storage::ErrRelativePathEscapesRoot,
     "relative path escapes root directory"},
    {"storage.ErrEmptyMetadata", storage::ErrEmptyMetadata, "empty metadata"},
    {"backchannel.ErrNonMultiplexedConnection", backchannel::ErrNonMultiplexedConnection,
     "non-multiplexed connection"},
    {"txinfo.ErrTransactionNotFound", txinfo::ErrTransactionNotFound, "transaction not found"},
};

class SupportInitTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite, before its first test, so every test sees the values as
  // start-up leaves them.
  static void SetUpTestSuite() { InitSupportLibrary(); }
};

TEST_F(SupportInitTest, ErrorValuesAreRecognisedByIdentity) {
  for (const errorValue& v : kErrorValues) {
    // Labels any failure inside this iteration with the row's name.
    SCOPED_TRACE(v.name);
    const errors::Error& err = v.get();
    EXPECT_EQ(err.Text(), v.text);
    // A sentinel has no cause, so Unwrap gives the empty error.
    EXPECT_FALSE(err.Unwrap());
    // The same value on every access.
    EXPECT_EQ(v.get(), err);
    // Recognised through wrapping, once and twice.
    errors::Error wrapped = errors::Errorf("look up: %w", err);
    EXPECT_TRUE(errors::Is(wrapped, err));
    EXPECT_TRUE(errors::Is(errors::Errorf("outer %s: %w", "x", wrapped), err));
    EXPECT_EQ(wrapped.Text(), std::string("look up: ") + v.text);
    // Not by text: a fresh error with the same text is another error.
    errors::Error lookalike = errors::New(v.text);
    // Both directions are checked, so neither side's own matching rule can equate two distinct
    // values that only share text.
    EXPECT_FALSE(errors::Is(lookalike, err));
    EXPECT_FALSE(errors::Is(err, lookalike));
    EXPECT_FALSE(errors::Is(errors::Errorf("look up: %w", lookalike), err));
  }
}

// Values with the same text in different packages stay different values.
TEST_F(SupportInitTest, SameTextDifferentPackages) {
  for (const errorValue& a : kErrorValues) {
    for (const errorValue& b : kErrorValues) {
      // Only a row paired with itself is skipped; every ordered pair of distinct rows is checked,
      // 34 × 33 = 1122 comparisons.
      if (&a == &b) continue;
      EXPECT_FALSE(errors::Is(a.get(), b.get())) << a.name << " " << b.name;
    }
  }
}

TEST_F(SupportInitTest, SecondCallChangesNothing) {
  // Copies are taken before the repeat call, and the values the accessors return afterwards are
  // compared against them.
  const errors::Error before = git::ErrNotFound();
  const errors::Error storageBefore = storage::ErrRepositoryNotFound();
  InitSupportLibrary();
  EXPECT_EQ(git::ErrNotFound(), before);
  EXPECT_EQ(storage::ErrRepositoryNotFound(), storageBefore);
}

}  // namespace
}  // namespace korrin::startup
