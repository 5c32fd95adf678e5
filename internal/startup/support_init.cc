/*
 * Runs every support-library package's Init exactly once per call, in a fixed order, from one
 * entry point used at service start-up.
 */
#include "internal/startup/support_init.h"

#include "internal/errors/cfgerror/cfgerror.h"
#include "internal/git/git.h"
#include "internal/git/packfile/packfile.h"
#include "internal/git/trace2/trace2.h"
#include "internal/git/trace2hooks/trace2hooks.h"
#include "internal/grpc/backchannel/backchannel.h"
#include "internal/korrin/config/config.h"
#include "internal/korrin/storage/storage.h"
#include "internal/safe/safe.h"
#include "internal/transaction/txinfo/txinfo.h"

namespace korrin::startup {

void InitSupportLibrary() {
  // This order matches the header's list and the timing program's step table, so a change here
  // belongs in both.
  storage::Init();
  git::packfile::Init();
  git::trace2::Init();
  git::trace2hooks::Init();
  cfgerror::Init();
  config::Init();
  safe::Init();
  backchannel::Init();
  txinfo::Init();
  git::Init();
}

}  // namespace korrin::startup
