// The rebase: replays the commits of a branch (or of a commit) onto an upstream commit in memory,
// writing only new objects into the repository's object database, as one pack at the end.
#pragma once

#include <git2.h>

#include <string>

#include "cmd/korrin-wexfold/subcmd.h"
#include "internal/wexfold/records.h"
#include "platform/context/context.h"
#include "platform/errors/error.h"

namespace korrin::wexfold_cmd {

using platform::errors::Error;

// The "rebase" subcommand: reads one wexfold::RebaseCommand, rebases, writes one wexfold::Result
// with the new tip or the failure. Defines no options of its own.
class rebaseSubcommand final : public subcmd {
 public:
  std::unique_ptr<platform::flag::FlagSet> Flags() const override;
  // Fails only when the request cannot be read (the error unchanged) or the result cannot be
  // written; a failed rebase travels inside the result.
  Error Run(const platform::context::Context& ctx, platform::wire::Decoder& decoder,
            platform::wire::Encoder& encoder) const override;
};

// The request checks, in order; the first that fails gives its error ("missing repository", ...).
Error verify(const wexfold::RebaseCommand& request);

// Rebases as the request asks. On success *tip is the new tip as 40 lower-case hexadecimal digits,
// and the objects it needs are on disk; on failure it is empty and the error says which step failed
// ("write objects: %w" when storing them did). The new objects are held in memory during the run
// and stored as one pack, fsynced as the library option asks, when at least one commit was made,
// also when a later step failed (a run that makes more than the buffer holds stores packs on the
// way as well). The context gives only the logger, for a failure to store the commits of a rebase
// that failed anyway.
Error rebase(const platform::context::Context& ctx, const wexfold::RebaseCommand& request,
             std::string* tip);

// Parses exactly 40 hexadecimal digits, either case. Errors: "string is too long for oid", the
// hexadecimal decoder's error, "invalid oid".
Error parseObjectID(const std::string& text, git_oid* oid);

}  // namespace korrin::wexfold_cmd
