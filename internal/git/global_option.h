// Anything that contributes global arguments (those before the subcommand name) to a Git
// invocation. Header only, so that the packages implementing it need not link the Git package.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/errors/error.h"

namespace korrin::git {

class GlobalOption {
 public:
  virtual ~GlobalOption() = default;
  // Appends the option's global arguments to args; on an error nothing is appended.
  virtual platform::errors::Error GlobalArgs(std::vector<std::string>* args) const = 0;
};

using GlobalOptionPtr = std::shared_ptr<const GlobalOption>;

}  // namespace korrin::git
