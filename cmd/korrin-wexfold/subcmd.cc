/*
 * Keeps the name-to-subcommand table and ends failed runs by encoding an error result.
 * initSubcommands fills the table once during start-up, and after that it is only read through
 * subcommands().
 */
#include "cmd/korrin-wexfold/subcmd.h"

#include <cstdlib>

#include "cmd/korrin-wexfold/rebase.h"
#include "internal/wexfold/codec.h"
#include "internal/wexfold/serializable_error.h"

namespace korrin::wexfold_cmd {
namespace {

using Table = std::map<std::string, std::unique_ptr<subcmd>, std::less<>>;

Table& table() {
  static Table* t = new Table();  // never destroyed: read until the process exits
  return *t;
}

}  // namespace

void initSubcommands() { table().emplace("rebase", std::make_unique<rebaseSubcommand>()); }

const Table& subcommands() { return table(); }

void fatal(const platform::logger::Entry& logger, platform::wire::Encoder& encoder,
           const std::string& text) {
  wexfold::Result result;
  result.Err = wexfold::SerializableError(platform::errors::New(text));
  if (Error err = wexfold::EncodeResult(encoder, result)) {
    logger.WithError(err).Error("failed to encode the failure result");
  }
  // The failure travels in the encoded result, so the exit status stays 0 even when writing that
  // result failed.
  std::exit(0);
}

}  // namespace korrin::wexfold_cmd
