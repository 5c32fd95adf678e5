#pragma once

namespace korrin::wexfold_cmd {

// Initialises every package of the executable in dependency order, the subcommand table last.
// Called once, first thing in main.
void Startup();

}  // namespace korrin::wexfold_cmd
