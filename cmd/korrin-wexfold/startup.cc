// Package start-up, in one place and in order: every package builds its tables, patterns, error
// values and metric registrations here, before the entry runs. Nothing starts by itself.
#include "cmd/korrin-wexfold/startup.h"

#include <git2.h>

#include "cmd/korrin-wexfold/subcmd.h"
#include "internal/featureflag/featureflag.h"
#include "internal/log/log.h"
#include "internal/wexfold/codec.h"
#include "platform/logger/logger.h"
#include "pondrel/correlation/correlation.h"
#include "pondrel/log/log.h"
#include "pondrel/mask/mask.h"

namespace korrin::wexfold_cmd {

void Startup() {
  git_libgit2_init();
  featureflag::Init();
  // The process-wide logger: created, then set up by the service's and Pondrel's log packages;
  // Pondrel's leaves it writing plain text at level info to standard error.
  platform::logger::Init();
  log::Init();
  pondrel::log::Init();
  pondrel::correlation::Init();
  pondrel::mask::Init();
  wexfold::Init();
  initSubcommands();
}

}  // namespace korrin::wexfold_cmd
