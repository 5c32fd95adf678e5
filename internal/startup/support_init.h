// Start-up of the support-library packages that hold error values, patterns and tables for the
// whole service: storage, pack files, trace2, configuration errors, Git configuration, safe file
// writers, backchannel, transactions and the Git package.
#pragma once

namespace korrin::startup {

// Calls, in this order: storage::Init, git::packfile::Init, git::trace2::Init,
// git::trace2hooks::Init, cfgerror::Init, config::Init, safe::Init, backchannel::Init,
// txinfo::Init, git::Init. Runs once, on the start-up thread, after the tracing package is
// ready (the Git package makes an environment injector) and before the entry runs.
void InitSupportLibrary();

}  // namespace korrin::startup
