#include "platform/openpgp/testing.h"

#include "platform/openpgp/key.h"
#include "platform/openpgp/packet.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace platform::openpgp::testing {
namespace {

std::string ShellQuote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

int Run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string KeyFixturePath(std::string_view name) {
  const char* root = std::getenv("KORRIN_SOURCE_DIR");
  return std::string(root ? root : ".") + "/platform/openpgp/testdata/keys/" + std::string(name);
}

std::string KeyFixture(std::string_view name) { return ReadFile(KeyFixturePath(name)); }

std::vector<std::pair<uint8_t, std::string>> SplitPackets(std::string_view data) {
  std::vector<std::pair<uint8_t, std::string>> out;
  PacketReader reader(data);
  Packet p;
  while (!reader.Next(&p)) out.emplace_back(p.tag, std::string(p.body));
  return out;
}

std::string JoinPackets(const std::vector<std::pair<uint8_t, std::string>>& packets) {
  std::string out;
  for (const auto& [tag, body] : packets) {
    AppendPacketHeader(&out, static_cast<PacketTag>(tag), body.size());
    out += body;
  }
  return out;
}

std::string PublicOnly(std::string_view secret_key) {
  auto packets = SplitPackets(secret_key);
  for (auto& [tag, body] : packets) {
    const bool primary = tag == static_cast<uint8_t>(PacketTag::kSecretKey);
    if (!primary && tag != static_cast<uint8_t>(PacketTag::kSecretSubkey)) continue;
    PublicKey key;
    std::string_view rest;
    if (PublicKey::Parse(body, &key, &rest)) continue;
    tag = static_cast<uint8_t>(primary ? PacketTag::kPublicKey : PacketTag::kPublicSubkey);
    body = key.body();
  }
  return JoinPackets(packets);
}

GpgHome::GpgHome() {
  // Under /tmp whatever $TMPDIR says: the agent's socket path must stay short.
  root_ = platform::testutil::MakeTempDir("korrin-gpg", "/tmp");
  home_ = root_ + "/home";
  mkdir(home_.c_str(), 0700);
}

GpgHome::~GpgHome() {
  if (root_.empty()) return;
  Run("gpgconf --homedir " + ShellQuote(home_) + " --kill all >/dev/null 2>&1");
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

bool GpgHome::Available() { return Run("gpg --version >/dev/null 2>&1") == 0; }

bool TestPeersRequired() {
  const char* v = std::getenv("KORRIN_REQUIRE_TEST_PEERS");
  return v != nullptr && *v != '\0' && std::string_view(v) != "0";
}

std::string GpgHome::Path(std::string_view name) const { return root_ + "/" + std::string(name); }

std::string GpgHome::Write(std::string_view name, std::string_view data) const {
  const std::string path = Path(name);
  WriteFile(path, data);
  return path;
}

int GpgHome::Gpg(const std::vector<std::string>& args, std::string* output) const {
  std::string command = "gpg --homedir " + ShellQuote(home_) + " --batch --no-tty";
  for (const std::string& a : args) command += " " + ShellQuote(a);
  const std::string out = Path("gpg.out");
  command += " >" + ShellQuote(out) + " 2>&1 </dev/null";
  const int status = Run(command);
  if (output) *output = ReadFile(out);
  return status;
}

bool GpgHome::Import(const std::string& path) const { return Gpg({"--import", path}) == 0; }

bool GpgHome::GoodSignature(const std::string& sig_path, const std::string& data_path,
                            std::string* output) const {
  std::string out;
  const int status = Gpg({"--status-fd", "1", "--verify", sig_path, data_path}, &out);
  if (output) *output = out;
  return status == 0 && out.find("[GNUPG:] GOODSIG ") != std::string::npos;
}

}  // namespace platform::openpgp::testing
