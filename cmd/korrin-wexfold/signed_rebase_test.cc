// Signed rebases through the built executable, every signature checked by the real peers: git
// verify-commit, ssh-keygen -Y verify -n git and gpg --verify, over the stored commits and over the
// content that remains when their "gpgsig" header is taken out.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <sstream>

#include "cmd/korrin-wexfold/e2e_support.h"
#include "cmd/korrin-wexfold/test_repo.h"
#include "internal/wexfold/codec.h"
#include "platform/fmt/fmt.h"
#include "platform/openpgp/testing.h"
#include "platform/ssh/testing_keys.h"
#include "platform/testutil/terminal.h"

namespace korrin::wexfold_cmd {
namespace {

using platform::fmt::Sprintf;
namespace pgp_testing = platform::openpgp::testing;
namespace ssh_testing = platform::ssh::testing;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  for (std::string line; std::getline(ss, line);) out.push_back(line);
  return out;
}

std::vector<std::string> fields(const std::string& line, char separator) {
  std::vector<std::string> out;
  std::stringstream ss(line);
  for (std::string field; std::getline(ss, field, separator);) out.push_back(field);
  return out;
}

// A stored commit taken apart at its "gpgsig" header: the header's first line and every line after
// it that begins with a blank.
struct SignedCommit {
  std::string header;     // the header's lines as stored
  std::string signature;  // its value: the continuation blanks removed
  std::string rest;       // the object without the header
  std::string before;     // the line in front of the header
};

SignedCommit splitSignature(const std::string& object) {
  SignedCommit c;
  bool in_header = false, in_message = false;
  std::string previous;
  for (size_t at = 0; at < object.size();) {
    size_t end = object.find('\n', at);
    end = end == std::string::npos ? object.size() : end + 1;
    const std::string line = object.substr(at, end - at);
    at = end;
    if (!in_message && line.starts_with("gpgsig ")) {
      in_header = true;
      c.before = previous;
      c.header = line;
      c.signature = line.substr(7, line.size() - 8);
      continue;
    }
    if (in_header && line.starts_with(" ")) {
      c.header += line;
      c.signature += "\n" + line.substr(1, line.size() - 2);
      continue;
    }
    in_header = false;
    if (line == "\n") in_message = true;
    c.rest += line;
    previous = line;
  }
  return c;
}

// A key file handed to the executable, and what the peers need to check its signatures.
struct KeyKind {
  std::string name;
  std::string path;
  bool ssh = false;
  std::string public_line;  // SSH: the public key of the allowed-signers file
  std::string fingerprint;  // OpenPGP: of the key (primary or subkey) expected to sign
};

// The OpenPGP keys of a gpg home as gpg lists them.
struct ListedKey {
  std::string primary;  // fingerprint
  struct Subkey {
    std::string fingerprint, capabilities, validity;
    int64_t created = 0;
  };
  std::vector<Subkey> subkeys;
};

ListedKey listKey(const pgp_testing::GpgHome& home, const std::string& email) {
  std::string out;
  EXPECT_EQ(home.Gpg({"--with-colons", "--fingerprint", "--list-keys", email}, &out), 0) << out;
  ListedKey key;
  std::string last;
  for (const std::string& line : lines(out)) {
    const auto f = fields(line, ':');
    if (f.empty()) continue;
    if (f[0] == "sub" && f.size() > 11) {
      key.subkeys.push_back({"", f[11], f[1], std::stoll(f[5])});
    } else if (f[0] == "fpr" && f.size() > 9) {
      if (last == "pub") key.primary = f[9];
      if (last == "sub") key.subkeys.back().fingerprint = f[9];
    }
    if (f[0] == "pub" || f[0] == "sub") last = f[0];
  }
  return key;
}

// The newest subkey that may sign and has neither expired nor been revoked.
std::string newestSigningSubkey(const ListedKey& key) {
  const ListedKey::Subkey* best = nullptr;
  for (const auto& sub : key.subkeys) {
    if (sub.capabilities.find('s') == std::string::npos || sub.validity == "e" ||
        sub.validity == "r") {
      continue;
    }
    if (best == nullptr || sub.created > best->created) best = &sub;
  }
  return best != nullptr ? best->fingerprint : "";
}

// Keys made once for the whole suite: every SSH key kind the tools make, and a gpg home holding
// the public parts of the OpenPGP fixtures.
struct Keys {
  TempDir dir;
  std::string allowed_signers;
  std::vector<KeyKind> ssh;
  pgp_testing::GpgHome gpg;
  std::map<std::string, ListedKey> listed;  // by fixture name
};
Keys* keys = nullptr;

const char* const kPgpFixtures[][2] = {
    {"rsa", "rsa@example.com"},
    {"dsa", "dsa@example.com"},
    {"p256", "p256@example.com"},
    {"p384", "p384@example.com"},
    {"p521", "p521@example.com"},
    {"ed25519", "ed25519@example.com"},
    {"subkey", "subkey@example.com"},
    {"two_subkeys", "two@example.com"},
    {"expired_subkey", "expired-subkey@example.com"},
    {"revoked_subkey", "revoked-subkey@example.com"},
};

KeyKind pgpKind(const std::string& fixture, const std::string& fingerprint) {
  return {fixture + ".pgp", pgp_testing::KeyFixturePath(fixture + ".pgp"), false, "", fingerprint};
}

KeyKind sshKind(const std::string& name) {
  for (const KeyKind& kind : keys->ssh) {
    if (kind.name == name) return kind;
  }
  ADD_FAILURE() << "no SSH key " << name;
  return {};
}

class SignedRebaseTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    wexfold::Init();
    keys = new Keys;
    std::string allowed;
    for (const ssh_testing::KeySpec& spec : ssh_testing::AllKeySpecs()) {
      KeyKind kind{spec.name, ssh_testing::Generate(keys->dir.path(), spec), true, "", ""};
      kind.public_line = ssh_testing::PublicLine(kind.path);
      const std::string content = ssh_testing::ReadFile(kind.path);
      if (!content.starts_with("-----BEGIN OPENSSH")) {
        // A PEM block reaches the OpenSSH reader only behind the opening of OpenSSH's armour; the
        // first well-formed block of the file is the key.
        kind.path += ".behind-openssh-line";
        ssh_testing::WriteFile(kind.path, "-----BEGIN OPENSSH PRIVATE KEY-----\n" + content);
      }
      allowed += spec.name + "@example.com namespaces=\"git\" " + kind.public_line + "\n";
      keys->ssh.push_back(kind);
    }
    keys->allowed_signers = keys->dir.path() + "/allowed_signers";
    ssh_testing::WriteFile(keys->allowed_signers, allowed);
    for (const auto& [fixture, email] : kPgpFixtures) {
      const std::string name = std::string(fixture) + ".pgp";
      ASSERT_TRUE(keys->gpg.Import(
          keys->gpg.Write(name + ".pub", pgp_testing::PublicOnly(pgp_testing::KeyFixture(name)))));
      keys->listed[fixture] = listKey(keys->gpg, email);
    }
  }
  static void TearDownTestSuite() {
    delete keys;
    keys = nullptr;
  }

  // main: base -> up; feature: base -> three commits, the second with a message whose lines end
  // in carriage returns and blanks and that has no final line feed.
  void SetUp() override {
    auto data = [](const std::string& s) { return Sprintf("data %d\n%s\n", s.size(), s); };
    std::string stream =
        "commit refs/heads/main\nmark :1\n"
        "author Ada Author <ada@example.com> 1600000000 +0000\n"
        "committer Cid Committer <cid@example.com> 1600000000 +0000\n" +
        data("base\n") + "M 100644 inline a\n" + data("1\n") + "M 100644 inline b\n" + data("1\n");
    const std::string messages[] = {
        "feature one\n\nWith a body.\n",
        "trailing blanks   \r\nand carriage returns\r\n\nno final line feed",
        "feature three\n",
    };
    const char* zones[] = {"+0100", "-0000", "-0230"};
    for (int i = 0; i < 3; ++i) {
      stream += Sprintf(
          "commit refs/heads/feature\nauthor Ada Author <ada@example.com> %d %s\n"
          "committer Cid Committer <cid@example.com> %d +0000\n",
          1600000060 + 60 * i, zones[i], 1600000060 + 60 * i);
      stream += data(messages[i]);
      if (i == 0) stream += "from :1\n";
      stream += Sprintf("M 100644 inline f%d\n", i) + data(Sprintf("change %d\n", i));
    }
    stream +=
        "commit refs/heads/main\n"
        "committer Cid Committer <cid@example.com> 1600001000 +0000\n" +
        data("upstream\n") + "M 100644 inline b\n" + data("upstream\n");
    Git(repo_.path(), {"fast-import", "--quiet"}, {}, stream);
    up_ = repo_.RevParse("main");
    picked_ = lines(repo_.Git({"rev-list", "--reverse", "main~1..feature"}));
    ASSERT_EQ(picked_.size(), 3u);
  }
  void TearDown() override { EXPECT_EQ(repo_.Fsck(), ""); }

  // The request to rebase branch onto up_, signed with key_path unless it is empty.
  std::string request(const std::string& key_path, const std::string& branch = "feature") {
    std::vector<std::string> args = {"-repository", repo_.path(), "-branch",
                                     branch,        "-upstream",  up_};
    if (!key_path.empty()) args.insert(args.end(), {"-signing-key", key_path});
    return Request(args);
  }
  // The rebase through the executable.
  Decoded rebase(const std::string& key_path, const std::string& branch = "feature") {
    return finish(Wexfold({"rebase"}, request(key_path, branch)));
  }
  Decoded finish(const RunResult& r) {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("msg=\"rebase command"), std::string::npos) << r.err;
    Decoded d = Decode(r.out);
    EXPECT_EQ(d.error, "");
    return d;
  }

  // A rebase whose first step failed in the commit submitter with text.
  void expectSubmitterFailure(const Decoded& d, const std::string& text) {
    EXPECT_EQ(d.result.CommitID, "");
    auto wrap = std::dynamic_pointer_cast<const wexfold::wrapError>(d.result.Err.shared());
    ASSERT_TRUE(wrap) << "result error is not a wrapError";
    EXPECT_EQ(wrap->Message, Sprintf("commit %q: %s", picked_[0], text));
    // The submitter's text crosses libgit2 as text only: one cause, without causes of its own.
    auto cause = std::dynamic_pointer_cast<const wexfold::wrapError>(wrap->Err.shared());
    ASSERT_TRUE(cause) << "the cause is not a wrapError";
    EXPECT_EQ(cause->Message, text);
    EXPECT_FALSE(cause->Err);
  }

  // The new commits of a successful rebase, oldest first.
  std::vector<std::string> replayed(const Decoded& d) {
    EXPECT_FALSE(d.result.Err) << d.result.Err.Text();
    if (d.result.Err) return {};
    auto ids = lines(repo_.Git({"rev-list", "--reverse", up_ + ".." + d.result.CommitID}));
    EXPECT_EQ(ids.size(), 3u);
    return ids;
  }

  // The object exactly as stored (TestRepo::CatFile drops the final line feed).
  std::string object(const std::string& id) {
    RunOptions options;
    options.cwd = repo_.path();
    options.env = GitEnv();
    RunResult r = RunProcess({"git", "cat-file", "commit", id}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  int commitObjects() {
    int n = 0;
    for (const auto& type :
         lines(repo_.Git({"cat-file", "--batch-all-objects", "--batch-check=%(objecttype)"}))) {
      n += type == "commit";
    }
    return n;
  }

  // Checks the signed commit id as every peer sees it, and returns the object without its
  // signature header: the content that was signed. before is the header line in front of it.
  std::string expectSigned(
      const KeyKind& kind, const std::string& id,
      const std::string& before = "committer Rea Rebaser <rea@example.com> 1700000000 +0530\n") {
    SCOPED_TRACE(kind.name + " " + id);
    const SignedCommit c = splitSignature(object(id));
    EXPECT_EQ(c.before, before);
    if (kind.ssh) {
      // The signature text ends with a line feed: the header's last line holds one blank.
      EXPECT_TRUE(c.header.starts_with("gpgsig -----BEGIN SSH SIGNATURE-----\n")) << c.header;
      EXPECT_TRUE(c.header.ends_with("\n -----END SSH SIGNATURE-----\n \n")) << c.header;
    } else {
      // The armour has no header lines and ends without a line feed after its end line.
      EXPECT_TRUE(c.header.starts_with("gpgsig -----BEGIN PGP SIGNATURE-----\n \n")) << c.header;
      EXPECT_TRUE(c.header.ends_with("\n -----END PGP SIGNATURE-----\n")) << c.header;
    }
    const std::string sig = keys->dir.path() + "/commit.sig";
    const std::string payload = keys->dir.path() + "/commit.payload";
    ssh_testing::WriteFile(sig, c.signature);
    ssh_testing::WriteFile(payload, c.rest);

    RunOptions options;
    options.cwd = repo_.path();
    options.env = GitEnv({"GNUPGHOME=" + keys->gpg.Home()});
    RunResult git = RunProcess(
        {"git", "-c", "gpg.format=" + std::string(kind.ssh ? "ssh" : "openpgp"), "-c",
         "gpg.ssh.allowedSignersFile=" + keys->allowed_signers, "verify-commit", "--raw", id},
        options);
    EXPECT_EQ(git.status, 0) << git.out << git.err;

    if (kind.ssh) {
      options.input = c.rest;
      RunResult peer =
          RunProcess({"ssh-keygen", "-Y", "verify", "-n", "git", "-f", keys->allowed_signers, "-I",
                      kind.name + "@example.com", "-s", sig},
                     options);
      EXPECT_EQ(peer.status, 0) << peer.out << peer.err;
      options.input = c.rest + " ";
      EXPECT_NE(RunProcess({"ssh-keygen", "-Y", "verify", "-n", "git", "-f", keys->allowed_signers,
                            "-I", kind.name + "@example.com", "-s", sig},
                           options)
                    .status,
                0)
          << "a changed payload verifies";
    } else {
      std::string out;
      EXPECT_TRUE(keys->gpg.GoodSignature(sig, payload, &out)) << out;
      EXPECT_NE(out.find("[GNUPG:] VALIDSIG " + kind.fingerprint + " "), std::string::npos)
          << "not signed by " << kind.fingerprint << ": " << out;
      ssh_testing::WriteFile(payload, c.rest + " ");
      EXPECT_FALSE(keys->gpg.GoodSignature(sig, payload)) << "a changed payload verifies";
    }
    return c.rest;
  }

  TestRepo repo_;
  std::string up_;
  std::vector<std::string> picked_;
};

// Every kind of key signs every commit of a rebase; taking the header out gives back, byte for
// byte, the commit that an unsigned rebase writes (but for the parent, which is itself signed).
TEST_F(SignedRebaseTest, EveryKeyKindSignsEveryCommit) {
  const auto plain = replayed(rebase(""));
  ASSERT_EQ(plain.size(), 3u);
  std::vector<KeyKind> kinds = keys->ssh;
  for (const char* fixture : {"rsa", "dsa", "p256", "p384", "p521", "ed25519"}) {
    kinds.push_back(pgpKind(fixture, keys->listed[fixture].primary));
  }
  for (const KeyKind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const auto ids = replayed(rebase(kind.path));
    ASSERT_EQ(ids.size(), 3u);
    for (size_t i = 0; i < ids.size(); ++i) {
      std::string want = object(plain[i]);
      if (i > 0) {
        const std::string parent = "\nparent " + plain[i - 1] + "\n";
        want.replace(want.find(parent), parent.size(), "\nparent " + ids[i - 1] + "\n");
      }
      EXPECT_EQ(expectSigned(kind, ids[i]), want);
    }
  }
}

// A message stored in Latin-1 keeps its "encoding" header, unsigned and signed, so that readers
// decode it; the signature covers the header.
TEST_F(SignedRebaseTest, MessageEncodingIsKept) {
  const std::string picked =
      repo_.Git({"-c", "i18n.commitEncoding=ISO-8859-1", "commit-tree", picked_[0] + "^{tree}",
                 "-p", "main~1", "-m", "\xe9t\xe9 \xe0 la plage"});
  repo_.Git({"update-ref", "refs/heads/latin1", picked});
  std::string plain;  // the unsigned commit's object
  for (const KeyKind& kind : {KeyKind{"unsigned", "", false, "", ""}, sshKind("ed25519"),
                              pgpKind("ed25519", keys->listed["ed25519"].primary)}) {
    SCOPED_TRACE(kind.name);
    const Decoded d = rebase(kind.path, "latin1");
    ASSERT_FALSE(d.result.Err) << d.result.Err.Text();
    const std::string& id = d.result.CommitID;
    EXPECT_EQ(repo_.Git({"log", "-1", "--format=%s", id}), "\xc3\xa9t\xc3\xa9 \xc3\xa0 la plage");
    if (kind.path.empty()) {
      plain = object(id);
      EXPECT_EQ(plain, "tree " + repo_.RevParse(id + "^{tree}") + "\nparent " + up_ +
                           "\nauthor Ada Author <ada@example.com> 1600000000 +0000\n"
                           "committer Rea Rebaser <rea@example.com> 1700000000 +0530\n"
                           "encoding ISO-8859-1\n\n\xe9t\xe9 \xe0 la plage\n");
    } else {
      EXPECT_EQ(expectSigned(kind, id, "encoding ISO-8859-1\n"), plain);
    }
  }
}

// Which key of an OpenPGP key file signs: a signing subkey rather than the primary key, the newer
// of two signing subkeys, and the primary key with the signing flag when its subkey has expired or
// has been revoked.
TEST_F(SignedRebaseTest, OpenPGPSigningKeySelection) {
  struct Case {
    std::string fixture;
    bool subkey;  // the newest valid signing subkey signs, else the primary key
  };
  const Case cases[] = {{"subkey", true},
                        {"two_subkeys", true},
                        {"expired_subkey", false},
                        {"revoked_subkey", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const ListedKey& listed = keys->listed[c.fixture];
    const std::string signer = c.subkey ? newestSigningSubkey(listed) : listed.primary;
    ASSERT_FALSE(signer.empty());
    if (c.fixture == "two_subkeys") {
      ASSERT_EQ(listed.subkeys.size(), 2u);
      EXPECT_EQ(signer, listed.subkeys[1].fingerprint);
    }
    if (!c.subkey) {
      EXPECT_EQ(newestSigningSubkey(listed), "")
          << "the fixture's subkey should have expired or been revoked";
    }
    const auto ids = replayed(rebase(pgp_testing::KeyFixturePath(c.fixture + ".pgp")));
    for (const std::string& id : ids) {
      expectSigned(pgpKind(c.fixture, signer), id);
      // The signature packet names the signing key as its issuer, by key ID and fingerprint.
      const std::string sig = keys->gpg.Write("issuer.sig", splitSignature(object(id)).signature);
      std::string packets;
      ASSERT_EQ(keys->gpg.Gpg({"--list-packets", sig}, &packets), 0) << packets;
      EXPECT_NE(packets.find(", keyid " + signer.substr(24) + "\n"), std::string::npos) << packets;
      EXPECT_NE(packets.find("(issuer fpr v4 " + signer + ")"), std::string::npos) << packets;
    }
  }
}

// Keys that cannot sign fail the first step with the submitter's text behind the rebase's prefix,
// and no commit is written.
TEST_F(SignedRebaseTest, KeysThatCannotSign) {
  const std::string dir = keys->dir.path();
  const std::string protected_ssh = dir + "/protected-ssh";
  ASSERT_EQ(ssh_testing::Shell("rm -f " + protected_ssh +
                               " && ssh-keygen -q -t ed25519 -N secret -C '' -f " + protected_ssh),
            0);
  const std::string empty = dir + "/empty";
  ssh_testing::WriteFile(empty, "");
  const std::string missing = dir + "/missing";
  const std::string sign = "sign commit: openpgp: invalid argument: ";
  const std::string parse = "failed to parse signing key: ";
  const std::string armoured = "read entity: openpgp: invalid data: tag byte does not have MSB set";
  struct Case {
    std::string path, text;  // text after "create commit signature: "
  };
  const Case cases[] = {
      {pgp_testing::KeyFixturePath("cert_only.pgp"), sign + "no valid signing keys"},
      {pgp_testing::KeyFixturePath("expired.pgp"), sign + "no valid signing keys"},
      {pgp_testing::KeyFixturePath("revoked.pgp"), sign + "no valid signing keys"},
      {pgp_testing::KeyFixturePath("protected.pgp"), sign + "signing key is encrypted"},
      {pgp_testing::KeyFixturePath("public.pgp"), sign + "signing key doesn't have a private key"},
      {pgp_testing::KeyFixturePath("stub.pgp"),
       "sign commit: openpgp: s2k GNU dummy key: dummy key found"},
      {pgp_testing::KeyFixturePath("armored.asc"), parse + armoured},
      {empty, parse + "read entity: EOF"},
      {missing, parse + "open file: open " + missing + ": no such file or directory"},
      {dir, parse + "open file: read " + dir + ": is a directory"},
      {protected_ssh, parse + "parse private key: ssh: this private key is passphrase protected"},
      // An SSH public key file is no OpenSSH private key: the OpenPGP reader refuses it.
      {sshKind("ed25519").path + ".pub", parse + armoured},
  };
  const int before = commitObjects();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    expectSubmitterFailure(rebase(c.path), "create commit signature: " + c.text);
  }
  EXPECT_EQ(commitObjects(), before);
}

// A key file that reads well but whose signatures its own public key rejects (RSA factors that are
// not prime): every signature is verified before its commit is written, so the first step fails
// and no commit is written, where no verifier would have accepted one.
TEST_F(SignedRebaseTest, SignatureThatItsKeyRejectsIsNeverWritten) {
  ssh_testing::OpenSSHKeyFile f =
      ssh_testing::OpenSSHKeyFile::FromPem(ssh_testing::ReadFile(sshKind("rsa").path));
  const std::vector<std::string> values = ssh_testing::CompositeFactorRSAValues();
  std::copy(values.begin(), values.end(), f.keys[0].begin() + 1);
  f.padding.reset();
  const std::string path = keys->dir.path() + "/rsa-composite";
  ssh_testing::WriteFile(path, f.Pem());
  const int before = commitObjects();
  expectSubmitterFailure(rebase(path),
                         "create commit signature: signature does not verify with the signing key: "
                         "ssh: signature did not verify");
  EXPECT_EQ(commitObjects(), before);
}

// Key paths whose open or read could wait for ever for another process are refused at once: a
// pipe without a writer, a socket, and the executable's own standard output when that is a pipe
// (it would wait for itself). The executable runs with its standard output on a pipe and is ended
// after a minute, so a run that waits fails instead of holding up the tests.
TEST_F(SignedRebaseTest, KeyPathsThatWouldWaitAreRefused) {
  const std::string fifo = repo_.path() + "/.git/key-fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << strerror(errno);
  const std::string socket_path = repo_.path() + "/.git/key-socket";
  const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(sock, 0) << strerror(errno);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  memcpy(address.sun_path, socket_path.data(), socket_path.size());
  ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
      << strerror(errno);

  const int before = commitObjects();
  for (const std::string& path : {fifo, socket_path, std::string("/dev/stdout")}) {
    SCOPED_TRACE(path);
    RunOptions options;
    options.input = request(path);
    options.env = RunEnv();
    Decoded d = finish(RunProcess(
        {"bash", "-c", "set -o pipefail; timeout -s KILL 60 \"$0\" rebase | cat", Executable()},
        options));
    expectSubmitterFailure(
        d, "create commit signature: failed to parse signing key: open file: open " + path +
               ": not a regular file");
  }
  EXPECT_EQ(commitObjects(), before);
  close(sock);
}

// The key file is read afresh for every commit. Here the key path names a terminal whose input
// holds one key for each reader in turn, a different one for the second reader: the first commit
// is signed with one key and the later ones with the other, and of the spare key at the end of the
// input nothing is read.
TEST_F(SignedRebaseTest, KeyFileIsReadForEveryCommit) {
  const KeyKind first = sshKind("ed25519");
  const KeyKind then = sshKind("ecdsa256");
  const std::string end = "\x04";  // the terminal's end of one reader's input
  const std::string key = ssh_testing::ReadFile(then.path);
  platform::testutil::Terminal terminal;
  terminal.Write(ssh_testing::ReadFile(first.path) + end + key + end + key + end + key + end);
  const auto ids = replayed(rebase(terminal.path()));
  ASSERT_EQ(ids.size(), 3u);
  expectSigned(first, ids[0]);
  expectSigned(then, ids[1]);
  expectSigned(then, ids[2]);
  EXPECT_EQ(terminal.Unread(), key);
}

}  // namespace
}  // namespace korrin::wexfold_cmd
