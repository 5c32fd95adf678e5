#include "internal/signature/signing_key.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include "internal/signature/ssh_signing_key.h"
#include "platform/errors/path_error.h"
#include "platform/ssh/testing_keys.h"
#include "platform/testutil/terminal.h"

namespace korrin::signature {
namespace {

namespace testing_keys = platform::ssh::testing;

class ParseSigningKeyTest : public testing::Test {
 protected:
  void SetUp() override { dir_ = testing_keys::MakeTempDir(); }
  void TearDown() override { testing_keys::RemoveAll(dir_); }

  std::string File(const std::string& name, const std::string& content) {
    const std::string path = dir_ + "/" + name;
    testing_keys::WriteFile(path, content);
    return path;
  }

  std::string dir_;
};

TEST_F(ParseSigningKeyTest, FileErrorsNameOperationAndPath) {
  std::unique_ptr<SigningKey> key;
  Error err = ParseSigningKey(dir_ + "/missing", &key);
  EXPECT_EQ(err.Text(), "open file: open " + dir_ + "/missing: no such file or directory");
  ASSERT_TRUE(platform::errors::As<platform::errors::PathError>(err));
  EXPECT_EQ(ParseSigningKey(dir_, &key).Text(), "open file: read " + dir_ + ": is a directory");
  EXPECT_FALSE(key);
}

TEST_F(ParseSigningKeyTest, RefusesPathsWithNULAndEndlessFiles) {
  // The part before the NUL names a real key: it must not be opened instead.
  const std::string real = testing_keys::Generate(dir_, testing_keys::FindKeySpec("ed25519"));
  std::unique_ptr<SigningKey> key;
  const std::string with_nul = real + std::string(1, '\0') + "x";
  EXPECT_EQ(ParseSigningKey(with_nul, &key).Text(),
            "open file: open " + with_nul + ": invalid argument");
  EXPECT_EQ(ParseSigningKey("/dev/zero", &key).Text(), "open file: read /dev/zero: file too large");
  EXPECT_FALSE(key);
}

// Waits, up to ten seconds, until done() holds.
template <typename Done>
bool await(Done done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Kinds of file that are not refused are read as a plain open and read would: a terminal's key is
// read until its end of input, waiting for lines that are still to come.
TEST_F(ParseSigningKeyTest, TerminalIsReadUntilItsEndOfInput) {
  const std::string openssh =
      testing_keys::ReadFile(testing_keys::Generate(dir_, testing_keys::FindKeySpec("ed25519")));
  const size_t first_line = openssh.find('\n') + 1;
  platform::testutil::Terminal terminal;
  terminal.Write(openssh.substr(0, first_line));
  ASSERT_TRUE(await([&] { return terminal.Waiting() > 0; }));

  std::unique_ptr<SigningKey> key;
  Error err;
  std::thread reader([&] { err = ParseSigningKey(terminal.path(), &key); });
  // Once the reader has taken the first line it waits for the rest.
  EXPECT_TRUE(await([&] { return terminal.Waiting() == 0; }));
  terminal.Write(openssh.substr(first_line) + "\x04");
  reader.join();
  EXPECT_FALSE(err) << err.Text();
  EXPECT_TRUE(dynamic_cast<const SSHSigningKey*>(key.get()));
}

// A key file that another process holds a lease on is read once the lease is given up, as a plain
// open would wait for it.
TEST_F(ParseSigningKeyTest, LeasedFileIsReadOnceTheLeaseIsGivenUp) {
  const std::string path = testing_keys::Generate(dir_, testing_keys::FindKeySpec("ed25519"));
  // The holder is told of the reader through SIGIO, which would end this process.
  struct sigaction ignore = {}, before;
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGIO, &ignore, &before), 0);
  const int held = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  if (fcntl(held, F_SETLEASE, F_WRLCK) != 0) {
    const int err = errno;
    close(held);
    sigaction(SIGIO, &before, nullptr);
    GTEST_SKIP() << "no leases here: " << strerror(err);
  }

  std::unique_ptr<SigningKey> key;
  Error err;
  std::thread reader([&] { err = ParseSigningKey(path, &key); });
  // The reader's open asks the holder to give up the lease (down to a shared one).
  EXPECT_TRUE(await([&] { return fcntl(held, F_GETLEASE) != F_WRLCK; }));
  EXPECT_EQ(fcntl(held, F_SETLEASE, F_UNLCK), 0);
  reader.join();
  close(held);
  sigaction(SIGIO, &before, nullptr);
  EXPECT_FALSE(err) << err.Text();
  EXPECT_TRUE(key);
}

// A file system that answers every open of the key as if another process held a lease on it is
// given up on once the system would have broken that lease, and a second more, have passed.
namespace busy {
std::chrono::steady_clock::time_point first, last, patience;
int opens = 0;
int open(const char*, int) {
  last = std::chrono::steady_clock::now();
  if (opens++ == 0) first = last;
  // Should the reader never give up, the test ends all the same, with another error.
  errno = last < patience ? EAGAIN : ENOENT;
  return -1;
}
}  // namespace busy

TEST_F(ParseSigningKeyTest, OpenThatKeepsWouldBlockingIsGivenUpAfterTheLeaseBreakTime) {
  const std::string lease_break_time = File("lease-break-time", "0\n");
  busy::patience = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const keyFileOpener saved = keyOpener;
  keyOpener = {busy::open, lease_break_time.c_str()};
  std::unique_ptr<SigningKey> key;
  Error err = ParseSigningKey(dir_ + "/key", &key);
  keyOpener = saved;
  EXPECT_EQ(err.Text(), "open file: open " + dir_ + "/key: resource temporarily unavailable");
  EXPECT_FALSE(key);
  EXPECT_GE(busy::last - busy::first, std::chrono::seconds(1));
  EXPECT_GT(busy::opens, 2);
}

// The same on a clock of the test's own, which moves only when the reader pauses: the reader gives
// up exactly when the lease-break time (45 s when the system does not say) and a second have
// passed since its first open, trying again every 10 ms until then.
namespace busyClock {
std::chrono::steady_clock::time_point now, first, last;
int opens = 0;
std::chrono::steady_clock::time_point Now() { return now; }
void Sleep(std::chrono::nanoseconds d) { now += d; }
int open(const char*, int) {
  last = now;
  if (opens++ == 0) first = now;
  // Should the reader never give up, the test ends all the same, with another error.
  errno = now - first < std::chrono::seconds(1000) ? EAGAIN : ENOENT;
  return -1;
}
}  // namespace busyClock

TEST_F(ParseSigningKeyTest, OpenThatKeepsWouldBlockingIsGivenUpAtTheLeaseBreakTimeAndASecond) {
  struct Case {
    std::string lease_break_time;  // the file's content; none: no such file
    std::chrono::seconds give_up;
  };
  const Case cases[] = {{"0\n", std::chrono::seconds(1)},
                        {"7\n", std::chrono::seconds(8)},
                        {"", std::chrono::seconds(46)}};
  const keyFileOpener saved = keyOpener;
  for (const Case& c : cases) {
    const std::string lease_break_time = c.lease_break_time.empty()
                                             ? dir_ + "/missing"
                                             : File("lease-break-time", c.lease_break_time);
    busyClock::opens = 0;
    keyOpener = {busyClock::open, lease_break_time.c_str(), busyClock::Now, busyClock::Sleep};
    std::unique_ptr<SigningKey> key;
    Error err = ParseSigningKey(dir_ + "/key", &key);
    keyOpener = saved;
    EXPECT_EQ(err.Text(), "open file: open " + dir_ + "/key: resource temporarily unavailable");
    EXPECT_EQ(busyClock::last - busyClock::first, c.give_up) << c.give_up.count();
    EXPECT_EQ(busyClock::opens, 1 + c.give_up / std::chrono::milliseconds(10)) << c.give_up.count();
  }
}

TEST_F(ParseSigningKeyTest, OpenSSHArmourAtTheVeryStartChoosesTheSSHReader) {
  const std::string key_path = testing_keys::Generate(dir_, testing_keys::FindKeySpec("ed25519"));
  const std::string openssh = testing_keys::ReadFile(key_path);

  std::unique_ptr<SigningKey> key;
  ASSERT_FALSE(ParseSigningKey(key_path, &key));
  ASSERT_TRUE(dynamic_cast<const SSHSigningKey*>(key.get()));
  std::string sig;
  ASSERT_FALSE(key->CreateSignature("content", &sig));
  EXPECT_FALSE(key->Verify(sig, "content"));

  // Exactly the 18 bytes of the armour's opening go to the OpenSSH reader, which finds no block.
  key.reset();
  EXPECT_EQ(ParseSigningKey(File("opening", "-----BEGIN OPENSSH"), &key).Text(),
            "parse private key: ssh: no key found");

  // Everything else goes to the OpenPGP reader, whatever it holds.
  for (const std::string& content : {std::string(), std::string("-----BEGIN OPENSS"),
                                     "\n" + openssh, " " + openssh, std::string("\x99\x01", 2)}) {
    std::unique_ptr<SigningKey> gpg;
    Error want = parseGpgSigningKey(content, &gpg);
    key.reset();
    Error got = ParseSigningKey(File("key", content), &key);
    EXPECT_EQ(got.Text(), want.Text()) << content;
    EXPECT_FALSE(got.Text().starts_with("parse private key")) << content;
  }
}

}  // namespace
}  // namespace korrin::signature
