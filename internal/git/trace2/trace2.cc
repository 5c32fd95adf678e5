/*
 * Holds the set of trace2 event names to skip. Init builds it once through the package-state
 * helper, and ignoredEvents reads it afterwards, so ignoredEvents must not be called before Init.
 */
#include "internal/git/trace2/trace2.h"

#include "platform/pkginit/state.h"

namespace korrin::git::trace2 {
namespace {

struct packageState {
  static constexpr const char* kPackage = "trace2";
  std::set<std::string, std::less<>> ignoredEvents;
};

const packageState& built() { return platform::pkginit::Get<packageState>(); }

}  // namespace

void Init() {
  platform::pkginit::BuildOnce<packageState>([](packageState& s) {
    s.ignoredEvents = {"cmd_name", "exit"};
  });
}

const std::set<std::string, std::less<>>& ignoredEvents() { return built().ignoredEvents; }

}  // namespace korrin::git::trace2
