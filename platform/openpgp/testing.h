// Test support: the key fixtures of testdata/keys/ and a throw-away gpg home for checking what the
// real tool makes of our output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/openpgp/crypto.h"
#include "platform/testutil/files.h"

namespace platform::openpgp::testing {

// The bytes of platform/openpgp/testdata/keys/<name> (the source tree is found through
// KORRIN_SOURCE_DIR, which the test runner sets).
std::string KeyFixture(std::string_view name);
std::string KeyFixturePath(std::string_view name);

// The public counterpart of a transferable secret key: every secret-key and secret-subkey packet
// replaced by the public packet of the same key, the other packets unchanged.
std::string PublicOnly(std::string_view secret_key);

// The packets of data as (tag, body) pairs, and packets joined again with new-format headers.
std::vector<std::pair<uint8_t, std::string>> SplitPackets(std::string_view data);
std::string JoinPackets(const std::vector<std::pair<uint8_t, std::string>>& packets);

// A version-4 key packet body taken apart: the bytes before the public values (version, creation
// time, algorithm, curve), the public values, the bytes after them in the public part (ECDH's key
// derivation parameters) and, for a plain secret part, the secret values.
struct KeyValues {
  std::string head;
  std::vector<std::string> public_values;
  std::string tail;
  bool secret = false;
  std::vector<std::string> secret_values;
};
KeyValues SplitKey(std::string_view body);
// The body again: every value written with its exact bit count, a secret part with its checksum.
std::string JoinKey(const KeyValues& key);

// A key revocation of the primary key whose packet body is given, with the right hash tag but
// values that are not a signature: it costs a verification, and fails it.
std::string BogusRevocation(std::string_view primary_body);
// A certification of user_id by a primary key with a plain secret part (its packet body), made at
// 2024-01-01 for signing: a self-signature that verifies.
std::string SelfSignature(std::string_view primary_body, std::string_view user_id,
                          HashAlgorithm hash = HashAlgorithm::kSHA512);

using platform::testutil::ReadFile;
using platform::testutil::WriteFile;

// A temporary directory holding a gpg home; everything is removed, and any agent gpg started there
// stopped, when the object is dropped.
class GpgHome {
 public:
  GpgHome();
  ~GpgHome();
  GpgHome(const GpgHome&) = delete;
  GpgHome& operator=(const GpgHome&) = delete;

  // Whether gpg can be run at all.
  static bool Available();

  // The gpg home itself, for GNUPGHOME of other programs that run gpg (git verify-commit).
  const std::string& Home() const { return home_; }
  // A path for a scratch file beside the home.
  std::string Path(std::string_view name) const;
  // Writes a scratch file and returns its path.
  std::string Write(std::string_view name, std::string_view data) const;
  // Runs gpg in this home in batch mode with the arguments; returns its exit status, and its
  // standard output and error when output is given.
  int Gpg(const std::vector<std::string>& args, std::string* output = nullptr) const;
  // Imports a key file; true on success.
  bool Import(const std::string& path) const;
  // Whether gpg reports a good signature of data by sig (a detached signature file).
  bool GoodSignature(const std::string& sig_path, const std::string& data_path,
                     std::string* output = nullptr) const;

 private:
  std::string root_;
  std::string home_;
};

// Whether a test whose peer program is missing fails rather than being skipped: when
// KORRIN_REQUIRE_TEST_PEERS is set to anything but "" or "0". The whole suite (scripts/test) sets
// it, since its install step provides every peer.
bool TestPeersRequired();

}  // namespace platform::openpgp::testing

// Put in a test before it needs gpg: without gpg the test is skipped there ("gpg not found"), or
// fails when test peers are required.
#define KORRIN_NEED_GPG()                                                                    \
  if (::platform::openpgp::testing::GpgHome::Available()) {                                  \
  } else if (::platform::openpgp::testing::TestPeersRequired())                              \
    GTEST_FAIL() << "gpg not found, and KORRIN_REQUIRE_TEST_PEERS asks for every test peer"; \
  else                                                                                       \
    GTEST_SKIP() << "gpg not found"
