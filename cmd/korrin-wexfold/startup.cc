// Package start-up, in one place and in order: every package builds its tables, patterns, error
// values and metric registrations here, before the entry runs. Nothing starts by itself.
#include "cmd/korrin-wexfold/startup.h"

#include <git2.h>

#include "cmd/korrin-wexfold/subcmd.h"
#include "internal/command/command.h"
#include "internal/featureflag/featureflag.h"
#include "internal/log/log.h"
#include "internal/startup/support_init.h"
#include "internal/wexfold/codec.h"
#include "platform/logger/logger.h"
#include "pondrel/correlation/correlation.h"
#include "pondrel/log/log.h"
#include "pondrel/mask/mask.h"
#include "pondrel/tracing/connstr/connstr.h"
#include "pondrel/tracing/impl/impl.h"
#include "pondrel/tracing/tracing.h"

namespace korrin::wexfold_cmd {

void Startup() {
  git_libgit2_init();
  featureflag::Init();
  // The process-wide logger: created, then set up by the service's and Pondrel's log packages;
  // Pondrel's, last, leaves it writing plain text at level info to standard error.
  platform::logger::Init();
  log::Init();
  pondrel::log::Init();
  pondrel::correlation::Init();
  pondrel::mask::Init();
  pondrel::tracing::connstr::Init();
  pondrel::tracing::impl::Init();
  pondrel::tracing::Init();
  // Metrics and the spawn configuration; a malformed configuration ends the process (status 2).
  command::InitOrExit();
  // Storage, pack, trace2 and Git configuration patterns and errors, then the Git package.
  startup::InitSupportLibrary();
  wexfold::Init();
  initSubcommands();
}

}  // namespace korrin::wexfold_cmd
