// The description of every Git subcommand that the service runs: whether it may update
// references, whether it takes the end-of-options marker, the configuration forced on every
// invocation (as "-c key=value" global arguments) and, for "rev-list", a check of its positional
// arguments. Also the builders of the forced option lists.
//
// The table is built by git::Init() and read-only afterwards; the builders return a new list on
// every call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/git/global_option.h"
#include "internal/git/reference.h"
#include "platform/errors/error.h"

namespace korrin::git {

// The subcommand does not update references.
inline constexpr uint32_t flagNoRefUpdates = 1;
// The subcommand is not given the end-of-options marker.
inline constexpr uint32_t flagNoEndOfOptions = 2;

using PositionalArgsValidator = platform::errors::Error (*)(const std::vector<std::string>&);

struct commandDescription {
  uint32_t flags = 0;
  // Configuration forced on every invocation, in order.
  std::vector<GlobalOptionPtr> opts;
  // Check of the positional arguments, or none.
  PositionalArgsValidator validatePositionalArgs = nullptr;

  bool mayUpdateRef() const { return (flags & flagNoRefUpdates) == 0; }
  bool supportsEndOfOptions() const { return (flags & flagNoEndOfOptions) == 0; }
  // The positional arguments for the command line: checked by validatePositionalArgs where one is
  // set (its error returned, *out left empty), otherwise taken unchanged.
  platform::errors::Error args(const std::vector<std::string>& positional,
                               std::vector<std::string>* out) const {
    if (validatePositionalArgs != nullptr) {
      if (platform::errors::Error err = validatePositionalArgs(positional)) {
        out->clear();
        return err;
      }
    }
    *out = positional;
    return platform::errors::Error();
  }
};

struct stringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
using CommandDescriptions =
    std::unordered_map<std::string, commandDescription, stringHash, std::equal_to<>>;

// Subcommand name (matched exactly) to description: 56 entries.
const CommandDescriptions& commandDescriptions();

// The number of logical processors in the process's CPU-affinity set, counted once by Init.
int processorCount();
// The same count, read now: at least 1.
int readProcessorCount();

// The Git thread count for a processor count: the integer part of its base-2 logarithm, at least
// 1 ("1" for 0 to 3, "2" for 4 to 7, "3" for 8 to 15, ...).
std::string threadsConfigValue(int processors);

// "transfer.fsckObjects" = "true", then prefix.badTimezone, prefix.missingSpaceBeforeDate and
// prefix.zeroPaddedFilemode = "ignore".
std::vector<GlobalOptionPtr> templateFsckConfiguration(std::string_view prefix);
std::vector<GlobalOptionPtr> fsckConfiguration();         // prefix "fsck"
std::vector<GlobalOptionPtr> fetchFsckConfiguration();    // prefix "fetch.fsck"
std::vector<GlobalOptionPtr> receiveFsckConfiguration();  // prefix "receive.fsck"

// "pack.windowMemory" = "100m", "pack.writeReverseIndex" = "true", "pack.threads" =
// threadsConfigValue(processorCount()).
std::vector<GlobalOptionPtr> packConfiguration();

// "receive.hideRefs" = prefix for every internal reference prefix.
std::vector<GlobalOptionPtr> hiddenReceivePackRefPrefixes();
// "uploadpack.hideRefs" = prefix for every prefix of kind InternalReferenceTypeHidden.
std::vector<GlobalOptionPtr> hiddenUploadPackRefPrefixes();

// The two walks over a given prefix table, in its order. A kind other than the two known ones is a
// programming error: "unhandled internal reference type: %v".
std::vector<GlobalOptionPtr> hiddenReceivePackRefPrefixesFrom(const InternalRefPrefixTable& table);
std::vector<GlobalOptionPtr> hiddenUploadPackRefPrefixesFrom(const InternalRefPrefixTable& table);

// Start-up step of git::Init(): counts the processors and builds the table.
void buildCommandDescriptions();

}  // namespace korrin::git
