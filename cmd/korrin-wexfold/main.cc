// korrin-wexfold: reads one request on standard input, performs the named subcommand, writes one
// result on standard output. Every failure after the command line is reported in the result and
// the process exits 0; only a rejected command line (2) or log format (1) ends it otherwise.
#include <git2.h>

#include <csignal>
#include <string>
#include <vector>

#include "cmd/korrin-wexfold/feature_flag_arg.h"
#include "cmd/korrin-wexfold/startup.h"
#include "cmd/korrin-wexfold/subcmd.h"
#include "cmd/korrin-wexfold/wexfoldutil/libgit2.h"
#include "internal/log/context_logger.h"
#include "internal/log/log.h"
#include "internal/wexfold/records.h"
#include "platform/logger/writer.h"
#include "pondrel/correlation/correlation.h"

namespace korrin::wexfold_cmd {
namespace {

using platform::logger::RecordList;

// The flags as the log lines show them: their names and defaults, in order.
std::shared_ptr<RecordList> flagList(const featureFlagArg& arg) {
  std::vector<RecordList::Record> records;
  for (const auto& f : arg.flags)
    records.push_back({{"name", f.Name}, {"on_by_default", f.OnByDefault}});
  return std::make_shared<RecordList>(std::move(records));
}

int run(const std::vector<std::string>& args) {
  platform::wire::FdReader in(0, "/dev/stdin");
  platform::wire::FdWriter out(1, "/dev/stdout");
  platform::wire::Decoder decoder(in);
  platform::wire::Encoder encoder(out);

  platform::flag::FlagSet flags(wexfold::BinaryName,
                                platform::flag::ErrorHandling::kContinueOnError);
  std::string* log_format = flags.String("log-format", "logging format");
  std::string* log_level = flags.String("log-level", "logging level");
  std::string* correlation_id =
      flags.String("correlation-id", "correlation ID used for request tracing");
  featureFlagArg enabled, disabled;
  flags.Var(&enabled, "enabled-feature-flags",
            "comma separated list of explicitly enabled feature flags");
  flags.Var(&disabled, "disabled-feature-flags",
            "comma separated list of explicitly disabled feature flags");
  if (flags.Parse(args)) return 2;  // the parser has printed its message and the usage

  if (correlation_id->empty()) *correlation_id = pondrel::correlation::SafeRandomID();
  log::Configure(platform::logger::Stderr(), *log_format, *log_level);
  auto ctx = pondrel::correlation::ContextWithCorrelation(platform::context::Context::Background(),
                                                          *correlation_id);
  const auto base = log::Default().WithFields({
      {"command.name", wexfold::BinaryName},
      {"correlation_id", *correlation_id},
      {"enabled_feature_flags", flagList(enabled)},
      {"disabled_feature_flags", flagList(disabled)},
  });

  if (flags.Args().empty()) fatalf(base, encoder, "missing subcommand");
  const std::string& name = flags.Args()[0];
  auto found = subcommands().find(name);
  if (found == subcommands().end()) fatalf(base, encoder, "unknown subcommand: %q", name);
  const subcmd& sub = *found->second;

  auto sub_flags = sub.Flags();
  if (auto err = sub_flags->Parse({flags.Args().begin() + 1, flags.Args().end()})) {
    fatalf(base, encoder, "parsing flags of %q: %s", sub_flags->Name(), err);
  }
  if (!sub_flags->Args().empty())
    fatalf(base, encoder, "%s: trailing arguments", sub_flags->Name());

  if (int rc = git_libgit2_opts(GIT_OPT_ENABLE_FSYNC_GITDIR, 1); rc < 0) {
    fatalf(base, encoder, "enable fsync: %s", wexfoldutil::LastError(rc));
  }
  for (int level : {GIT_CONFIG_LEVEL_SYSTEM, GIT_CONFIG_LEVEL_XDG, GIT_CONFIG_LEVEL_GLOBAL}) {
    if (int rc = git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, level, "/dev/null"); rc < 0) {
      fatalf(base, encoder, "setting search path: %s", wexfoldutil::LastError(rc));
    }
  }

  const auto logger = base.WithField("command.subcommand", sub_flags->Name());
  logger.Infof("starting %s command", sub_flags->Name());
  ctx = log::ContextWithLogger(ctx, logger);
  ctx = enabled.ToContext(ctx, true);
  ctx = disabled.ToContext(ctx, false);

  if (auto err = sub.Run(ctx, decoder, encoder)) {
    logger.WithError(err).Errorf("%s command failed", sub_flags->Name());
    fatalf(base, encoder, "%s: %s", sub_flags->Name(), err);
  }
  logger.Infof("%s command finished", sub_flags->Name());
  return 0;
}

}  // namespace
}  // namespace korrin::wexfold_cmd

int main(int argc, char** argv) {
  // A closed standard output must be an error value for the writer, not a signal that kills us.
  std::signal(SIGPIPE, SIG_IGN);
  korrin::wexfold_cmd::Startup();
  return korrin::wexfold_cmd::run(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
