// Git trace2 output. Init() builds the table once at start-up, before it is used.
#pragma once

#include <functional>
#include <set>
#include <string>

namespace korrin::git::trace2 {

// Builds ignoredEvents. A second call does nothing.
void Init();

// The trace2 event names that the parser skips: "cmd_name" and "exit".
const std::set<std::string, std::less<>>& ignoredEvents();

}  // namespace korrin::git::trace2
