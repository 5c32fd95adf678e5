// wexfold-request: a developer's end of the korrin-wexfold pipe.
//
//   wexfold-request encode -repository DIR -branch NAME -upstream ID -committer-name NAME
//                          -committer-email EMAIL [-time SECONDS[.FRACTION]] [-zone +HHMM]
//                          [-skip-empty true] [-signing-key FILE] > request
//   wexfold-request decode < result
//
// encode writes one rebase request (-commit ID instead of -branch, -upstream-commit ID instead of
// -upstream); decode reads one result and prints it: "commit <id>", or "error: <text>" followed by
// the chain of boundary errors, one per line, with the paths of a conflict.
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "internal/wexfold/codec.h"
#include "platform/errors/errorf.h"
#include "platform/flag/flag.h"
#include "platform/fmt/fmt.h"
#include "platform/timestamp/time.h"
#include "platform/wire/registry.h"

namespace {

using platform::errors::Error;
using platform::errors::Errorf;

// Parses all of text as a decimal integer: std::errc() when it is one, result_out_of_range when
// it is one beyond 64 bits, invalid_argument otherwise.
std::errc parseInteger(std::string_view text, int64_t* out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
  if (text.empty() || end != text.data() + text.size()) return std::errc::invalid_argument;
  return ec == std::errc::result_out_of_range ? ec : std::errc();
}

bool parseInt(std::string_view text, int64_t* out) { return parseInteger(text, out) == std::errc(); }

// "SECONDS[.FRACTION]" and an optional "+HHMM" / "-HHMM" zone (empty: the local zone).
Error parseTime(const std::string& seconds, const std::string& zone, platform::timestamp::Time* t) {
  const size_t dot = seconds.find('.');
  int64_t sec = 0, nsec = 0;
  const std::errc whole = parseInteger(std::string_view(seconds).substr(0, dot), &sec);
  bool ok = whole != std::errc::invalid_argument;
  if (ok && dot != std::string::npos) {
    const std::string frac = seconds.substr(dot + 1);
    ok = frac.size() <= 9 && parseInt((frac + "000000000").substr(0, 9), &nsec) && nsec >= 0;
  }
  if (!ok) return Errorf("invalid time %q: want seconds since the epoch", seconds);
  if (!seconds.empty() && seconds[0] == '-') nsec = -nsec;  // "-1.5" is 1.5 s before the epoch
  // Whole seconds beyond 64 bits, or a fraction before the earliest of them, name no time.
  if (whole != std::errc() || (sec == std::numeric_limits<int64_t>::min() && nsec < 0)) {
    return Errorf("invalid time %q: seconds out of range", seconds);
  }
  if (zone.empty()) {
    *t = platform::timestamp::Time::Unix(sec, static_cast<int32_t>(nsec));
    return Error();
  }
  int64_t hhmm = 0;
  if (zone.size() != 5 || (zone[0] != '+' && zone[0] != '-') ||
      !parseInt(std::string_view(zone).substr(1), &hhmm) || zone[1] == '+' || zone[1] == '-') {
    return Errorf("invalid zone %q: want +HHMM or -HHMM", zone);
  }
  const int32_t offset = static_cast<int32_t>((hhmm / 100 * 60 + hhmm % 100) * 60);
  *t = platform::timestamp::Time::UnixFixed(sec, static_cast<int32_t>(nsec),
                                            zone[0] == '-' ? -offset : offset);
  return Error();
}

int encode(const std::vector<std::string>& args) {
  platform::flag::FlagSet set("encode", platform::flag::ErrorHandling::kExitOnError);
  std::string* repository = set.String("repository", "path of the repository");
  std::string* branch = set.String("branch", "branch to rebase");
  std::string* commit = set.String("commit", "commit ID to rebase, instead of a branch");
  std::string* upstream = set.String("upstream", "upstream commit ID (UpstreamRevision)");
  std::string* upstream_commit =
      set.String("upstream-commit", "upstream commit ID (UpstreamCommitID)");
  std::string* name = set.String("committer-name", "committer name");
  std::string* email = set.String("committer-email", "committer email");
  std::string* seconds =
      set.String("time", "committer time in seconds since the epoch (default now)");
  std::string* zone = set.String("zone", "committer zone as +HHMM (default the local zone)");
  std::string* skip = set.String("skip-empty", "\"true\" to drop commits that become empty");
  std::string* key = set.String("signing-key", "key file that signs the new commits");
  (void)set.Parse(args);
  if (!set.Args().empty()) {
    std::fprintf(stderr, "encode: trailing arguments\n");
    return 2;
  }

  korrin::wexfold::RebaseCommand cmd;
  cmd.Repository = *repository;
  cmd.BranchName = *branch;
  cmd.CommitID = *commit;
  cmd.UpstreamRevision = *upstream;
  cmd.UpstreamCommitID = *upstream_commit;
  cmd.Committer.Name = *name;
  cmd.Committer.Email = *email;
  cmd.Committer.When = platform::timestamp::Time::Now();
  if (!seconds->empty() || !zone->empty()) {
    if (Error err = parseTime(
            seconds->empty() ? std::to_string(cmd.Committer.When.UnixSeconds()) : *seconds, *zone,
            &cmd.Committer.When)) {
      std::fprintf(stderr, "encode: %s\n", err.Text().c_str());
      return 2;
    }
  }
  cmd.SkipEmptyCommits = *skip == "true";
  cmd.SigningKey = *key;

  platform::wire::FdWriter out(1, "/dev/stdout");
  platform::wire::Encoder encoder(out);
  if (Error err = korrin::wexfold::EncodeRebaseCommand(encoder, cmd)) {
    std::fprintf(stderr, "encode: %s\n", err.Text().c_str());
    return 1;
  }
  return 0;
}

// The text of a boundary error that someone else wrote. An index error of a kind that this build
// does not know has no text of its own: it is shown by its path and its type number.
std::string errorText(const Error& e) {
  auto index = std::dynamic_pointer_cast<const korrin::wexfold::IndexError>(e.shared());
  if (index != nullptr && index->Type > korrin::wexfold::IndexErrorInvalidPath) {
    return platform::fmt::Sprintf("index error of unknown type %d, path %q",
                                  static_cast<uint64_t>(index->Type), index->Path);
  }
  return e.Text();
}

int decode() {
  platform::wire::FdReader in(0, "/dev/stdin");
  platform::wire::Decoder decoder(in);
  korrin::wexfold::Result result;
  if (Error err = korrin::wexfold::DecodeResult(decoder, &result)) {
    std::fprintf(stderr, "decode: %s\n", err.Text().c_str());
    return 1;
  }
  if (!result.Err) {
    std::printf("commit %s\n", result.CommitID.c_str());
    return 0;
  }
  std::printf("error: %s\n", errorText(result.Err).c_str());
  for (Error e = result.Err; e; e = e.Unwrap()) {
    const platform::errors::ErrorBase& value = *e.get();
    const auto* reg = platform::wire::LookupType(typeid(value));
    const std::string type(reg != nullptr ? reg->name : "?");
    std::printf("  %s: %s\n", type.c_str(), errorText(e).c_str());
    if (auto conflict =
            std::dynamic_pointer_cast<const korrin::wexfold::ConflictingFilesError>(e.shared())) {
      for (const auto& path : conflict->ConflictingFiles) std::printf("    %s\n", path.c_str());
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  korrin::wexfold::Init();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (!args.empty() && args[0] == "encode") return encode({args.begin() + 1, args.end()});
  if (args.size() == 1 && args[0] == "decode") return decode();
  std::fprintf(stderr,
               "usage: wexfold-request encode [options] > request\n"
               "       wexfold-request decode < result\n");
  return 2;
}
