/*
 * Builds the table of git commands that may be run. Each entry holds a mask of flagNoRefUpdates
 * and flagNoEndOfOptions, the git configuration passed to the command, and an optional validator
 * for positional arguments. buildCommandDescriptions fills the table in the package state. It
 * first reads the processor count, so pack and grep thread settings follow the machine; the
 * accessors then read the built state. Internal reference prefixes become hideRefs settings for
 * receive-pack and upload-pack, and a prefix type that no case handles stops the process.
 */
#include "internal/git/command_description.h"

#include <sched.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <initializer_list>
#include <memory>

#include "internal/git/package_state.h"
#include "internal/git/revision.h"
#include "internal/korrin/config/git_config.h"
#include "platform/errors/panic.h"
#include "platform/fmt/fmt.h"

namespace korrin::git {
namespace {

using Options = std::vector<GlobalOptionPtr>;

GlobalOptionPtr gitConfig(std::string key, std::string value) {
  return std::make_shared<const config::GitConfig>(std::move(key), std::move(value));
}

// The lists one after another.
Options concat(std::initializer_list<Options> lists) {
  Options out;
  for (const Options& l : lists) out.insert(out.end(), l.begin(), l.end());
  return out;
}

// Pack settings for the given processor count; pack.threads comes from threadsConfigValue.
Options packConfigurationFor(int processors) {
  return {
      gitConfig("pack.windowMemory", "100m"),
      gitConfig("pack.writeReverseIndex", "true"),
      gitConfig("pack.threads", threadsConfigValue(processors)),
  };
}

[[noreturn]] void unhandledType(InternalReferenceType type) {
  platform::Panic(
      platform::fmt::Sprintf("unhandled internal reference type: %v", static_cast<int>(type)));
}

// Counts the processors of the affinity set; a set larger than the first guess is retried with
// room for more processors.
int countAffinity() {
  // The mask sizes run 1024, 4096, 16384, 65536, 262144, 1048576. sched_getaffinity fails with
  // EINVAL when the mask is smaller than the kernel's, which triggers the next, larger try.
  for (int cpus = 1024; cpus <= (1 << 20); cpus *= 4) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    // An allocation failure gives 0, which readProcessorCount treats as unknown.
    if (set == nullptr) return 0;
    size_t size = CPU_ALLOC_SIZE(cpus);
    int count = 0;
    bool retry = false;
    if (sched_getaffinity(0, size, set) == 0) {
      count = CPU_COUNT_S(size, set);
    } else {
      // Any other error stops the loop with a count of 0.
      retry = errno == EINVAL;
    }
    // The set is freed before the return decision, so neither path leaks it.
    CPU_FREE(set);
    if (!retry) return count;
  }
  // Beyond 1<<20 processors the count stays unknown.
  return 0;
}

}  // namespace

const CommandDescriptions& commandDescriptions() { return built().commandDescriptions; }

int processorCount() { return built().processorCount; }

int readProcessorCount() {
  int n = countAffinity();
  // When affinity gives nothing, the online processor count is used. sysconf returns -1 on error,
  // which the clamp below turns into 1.
  if (n < 1) n = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  return n < 1 ? 1 : n;
}

std::string threadsConfigValue(int processors) {
  // This is the floor of log2: the bit width minus one. 8 or 12 processors give 3 threads; 1
  // processor gives 0, raised to 1.
  int threads = processors > 0 ? std::bit_width(static_cast<unsigned>(processors)) - 1 : 0;
  if (threads < 1) threads = 1;
  return platform::fmt::Sprintf("%d", threads);
}

// Turns on transfer.fsckObjects and ignores three fsck messages under the given prefix;
// "fetch.fsck", for example, gives fetch.fsck.badTimezone=ignore.
Options templateFsckConfiguration(std::string_view prefix) {
  return {
      gitConfig("transfer.fsckObjects", "true"),
      gitConfig(platform::fmt::Sprintf("%s.%s", prefix, "badTimezone"), "ignore"),
      gitConfig(platform::fmt::Sprintf("%s.%s", prefix, "missingSpaceBeforeDate"), "ignore"),
      gitConfig(platform::fmt::Sprintf("%s.%s", prefix, "zeroPaddedFilemode"), "ignore"),
  };
}

Options fsckConfiguration() { return templateFsckConfiguration("fsck"); }
Options fetchFsckConfiguration() { return templateFsckConfiguration("fetch.fsck"); }
Options receiveFsckConfiguration() { return templateFsckConfiguration("receive.fsck"); }

// Reads the count through built(). buildCommandDescriptions instead passes along the count it has
// just stored.
Options packConfiguration() { return packConfigurationFor(processorCount()); }

Options hiddenReceivePackRefPrefixes() {
  return hiddenReceivePackRefPrefixesFrom(InternalRefPrefixes());
}

Options hiddenUploadPackRefPrefixes() {
  return hiddenUploadPackRefPrefixesFrom(InternalRefPrefixes());
}

Options hiddenReceivePackRefPrefixesFrom(const InternalRefPrefixTable& table) {
  Options out;
  // Each prefix yields at most one option.
  out.reserve(table.size());
  for (const auto& [prefix, type] : table) {
    switch (type) {
      case InternalReferenceTypeHidden:
      case InternalReferenceTypeReadOnly:
        // Nobody may push to internal references.
        out.push_back(gitConfig("receive.hideRefs", prefix));
        break;
      default:
        unhandledType(type);
    }
  }
  return out;
}

Options hiddenUploadPackRefPrefixesFrom(const InternalRefPrefixTable& table) {
  Options out;
  out.reserve(table.size());
  for (const auto& [prefix, type] : table) {
    switch (type) {
      case InternalReferenceTypeHidden:
        out.push_back(gitConfig("uploadpack.hideRefs", prefix));
        break;
      case InternalReferenceTypeReadOnly:
        // Clients may fetch read-only references.
        break;
      default:
        unhandledType(type);
    }
  }
  return out;
}

// The hideRefs settings come from the state's internalRefPrefixes as it stands when this runs. The
// processor count is stored before any option uses it.
void buildCommandDescriptions() {
  gitPackageState& s = packageState();
  s.processorCount = readProcessorCount();
  const int cpus = s.processorCount;
  const InternalRefPrefixTable& prefixes = s.internalRefPrefixes;

  CommandDescriptions& t = s.commandDescriptions;
  // The reserve matches the 56 commands added below.
  t.reserve(56);
  auto add = [&t](const char* name, uint32_t flags, Options opts = {},
                  PositionalArgsValidator validate = nullptr) {
    // The validator defaults to null; rev-list is the only command given one.
    t.emplace(name, commandDescription{flags, std::move(opts), validate});
  };
  const uint32_t noRefUpdates = flagNoRefUpdates;
  const uint32_t noEndOfOptions = flagNoEndOfOptions;
  const uint32_t both = flagNoRefUpdates | flagNoEndOfOptions;

  add("am", 0);
  add("apply", noRefUpdates);
  add("archive", both);
  add("blame", both);
  add("bundle", noRefUpdates, packConfigurationFor(cpus));
  add("cat-file", noRefUpdates);
  add("check-attr", both);
  add("check-ref-format", both);
  add("checkout", noEndOfOptions);
  add("clone", 0,
      concat({{gitConfig("init.templateDir", ""), gitConfig("http.followRedirects", "false")},
              packConfigurationFor(cpus),
              fetchFsckConfiguration()}));
  add("commit", 0);
  add("commit-graph", noRefUpdates);
  add("commit-tree", noRefUpdates);
  add("config", noRefUpdates);
  add("count-objects", noRefUpdates);
  add("diff", noRefUpdates);
  add("diff-tree", noRefUpdates);
  // "exit 0 #" runs as a shell command that exits at once, and the # turns anything appended into
  // a comment, so no alternate references are reported.
  add("fetch", 0,
      concat(
          {{gitConfig("core.alternateRefsCommand", "exit 0 #"),
            gitConfig("fetch.writeCommitGraph", "false"),
            gitConfig("http.followRedirects", "false"), gitConfig("fetch.recurseSubmodules", "no")},
           fetchFsckConfiguration(),
           packConfigurationFor(cpus)}));
  add("for-each-ref", noRefUpdates);
  add("format-patch", noRefUpdates);
  add("fsck", noRefUpdates, fsckConfiguration());
  add("gc", noRefUpdates, packConfigurationFor(cpus));
  // grep's thread count uses the same log2 rule as pack.threads.
  add("grep", both, {gitConfig("grep.threads", threadsConfigValue(cpus))});
  add("hash-object", noRefUpdates);
  add("index-pack", both);
  add("init", noRefUpdates,
      {gitConfig("init.defaultBranch", "main"), gitConfig("init.templateDir", "")});
  add("log", noRefUpdates);
  add("ls-remote", noRefUpdates, {gitConfig("http.followRedirects", "false")});
  add("ls-tree", noRefUpdates);
  add("merge-base", noRefUpdates);
  add("merge-file", noRefUpdates);
  add("merge-tree", noRefUpdates);
  add("mktag", noRefUpdates);
  add("mktree", noRefUpdates);
  add("multi-pack-index", noRefUpdates);
  add("pack-objects", noRefUpdates, packConfigurationFor(cpus));
  add("pack-refs", noRefUpdates);
  add("patch-id", both);
  add("prune", noRefUpdates);
  add("prune-packed", noRefUpdates);
  add("push", noRefUpdates, {gitConfig("http.followRedirects", "false")});
  // Hidden and read-only prefixes are both hidden from pushes here, and the fsck and pack settings
  // come after them.
  add("receive-pack", 0,
      concat({{gitConfig("core.alternateRefsCommand", "exit 0 #"),
               gitConfig("receive.advertisePushOptions", "true")},
              hiddenReceivePackRefPrefixesFrom(prefixes),
              receiveFsckConfiguration(),
              packConfigurationFor(cpus)}));
  add("remote", noEndOfOptions, {gitConfig("http.followRedirects", "false")});
  add("repack", noRefUpdates,
      concat({{gitConfig("repack.writeBitmaps", "true"),
               gitConfig("repack.updateServerInfo", "false")},
              packConfigurationFor(cpus)}));
  // rev-list alone checks its positional arguments.
  add("rev-list", both, {}, validateRevListPositionalArgs);
  add("rev-parse", both);
  add("show", noRefUpdates);
  add("show-ref", noRefUpdates);
  add("symbolic-ref", 0);
  add("tag", 0);
  add("unpack-objects", both);
  add("update-ref", 0);
  add("upload-archive", both);
  // Only hidden prefixes are hidden from fetches; read-only ones stay visible.
  add("upload-pack", noRefUpdates,
      concat({{gitConfig("uploadpack.allowFilter", "true"),
               gitConfig("uploadpack.allowAnySHA1InWant", "true")},
              hiddenUploadPackRefPrefixesFrom(prefixes),
              packConfigurationFor(cpus)}));
  add("version", noRefUpdates);
  add("worktree", 0);
}

}  // namespace korrin::git
