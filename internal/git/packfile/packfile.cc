#include "internal/git/packfile/packfile.h"

#include <memory>

#include "platform/pkginit/state.h"
#include "platform/regexp/regexp.h"

namespace korrin::git::packfile {
namespace {

struct packageState {
  static constexpr const char* kPackage = "packfile";
  std::unique_ptr<RE2> idxFileRegex;
  std::unique_ptr<RE2> packFileRegex;
};

const packageState& built() { return platform::pkginit::Get<packageState>(); }

}  // namespace

void Init() {
  platform::pkginit::BuildOnce<packageState>([](packageState& s) {
    // Paths are bytes: the directory part may hold any byte but a line feed, also bytes that are
    // not valid UTF-8, which "." matches only in Latin-1 mode.
    RE2::Options bytes;
    bytes.set_encoding(RE2::Options::EncodingLatin1);
    s.idxFileRegex =
        platform::regexp::MustCompile(R"(\A(.*/pack-)([0-9a-f]{40}|[0-9a-f]{64})\.idx\z)", bytes);
    s.packFileRegex =
        platform::regexp::MustCompile(R"(\A(.*/pack-)([0-9a-f]{40}|[0-9a-f]{64})\.pack\z)", bytes);
  });
}

const RE2& idxFileRegex() { return *built().idxFileRegex; }
const RE2& packFileRegex() { return *built().packFileRegex; }

}  // namespace korrin::git::packfile
