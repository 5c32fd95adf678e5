// Subcommands of korrin-wexfold, the table that names them, and the one way a run ends with a
// failure result.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/context/context.h"
#include "platform/errors/error.h"
#include "platform/flag/flag.h"
#include "platform/fmt/fmt.h"
#include "platform/logger/entry.h"
#include "platform/wire/decoder.h"
#include "platform/wire/encoder.h"

namespace korrin::wexfold_cmd {

using platform::errors::Error;

class subcmd {
 public:
  virtual ~subcmd() = default;
  // A new option set for the subcommand's own options, named after the subcommand.
  virtual std::unique_ptr<platform::flag::FlagSet> Flags() const = 0;
  // Reads the request from decoder, performs it and writes the result to encoder. Fails only when
  // the request cannot be read or the result cannot be written.
  virtual Error Run(const platform::context::Context& ctx, platform::wire::Decoder& decoder,
                    platform::wire::Encoder& encoder) const = 0;
};

// Builds the subcommand table; part of the start-up, after every package it relies on.
void initSubcommands();
// The subcommands by name.
const std::map<std::string, std::unique_ptr<subcmd>, std::less<>>& subcommands();

// Writes a failure result with the text and ends the process with status 0. Only when the result
// cannot be written is anything logged: one error line on logger with the write's error.
[[noreturn]] void fatal(const platform::logger::Entry& logger, platform::wire::Encoder& encoder,
                        const std::string& text);

template <typename... A>
[[noreturn]] void fatalf(const platform::logger::Entry& logger, platform::wire::Encoder& encoder,
                         std::string_view format, const A&... args) {
  fatal(logger, encoder, platform::fmt::Sprintf(format, args...));
}

}  // namespace korrin::wexfold_cmd
