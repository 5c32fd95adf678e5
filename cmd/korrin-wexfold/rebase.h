// The rebase: replays the commits of a branch (or of a commit) onto an upstream commit in memory,
// writing only new objects into the repository's object database.
#pragma once

#include <git2.h>

#include <string>

#include "internal/wexfold/records.h"
#include "platform/context/context.h"
#include "platform/errors/error.h"

namespace korrin::wexfold_cmd {

using platform::errors::Error;

// The request checks, in order; the first that fails gives its error ("missing repository", ...).
Error verify(const wexfold::RebaseCommand& request);

// Rebases as the request asks. On success *tip is the new tip as 40 lower-case hexadecimal digits;
// on failure it is empty and the error says which step failed. The context is not read.
Error rebase(const platform::context::Context& ctx, const wexfold::RebaseCommand& request,
             std::string* tip);

// Parses exactly 40 hexadecimal digits, either case. Errors: "string is too long for oid", the
// hexadecimal decoder's error, "invalid oid".
Error parseObjectID(const std::string& text, git_oid* oid);

}  // namespace korrin::wexfold_cmd
