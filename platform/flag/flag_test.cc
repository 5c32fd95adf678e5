/*
 * Tests the command-line FlagSet. Each case builds a fresh Fixture, parses an argument list, then
 * checks four things: the values stored in two string options and a custom list option, the
 * arguments left over, and what was written to the captured output. Parsing stops at the first
 * non-option argument or at "-", and drops a single "--". A failure prints its message and then
 * the usage text, while a help request prints only the usage. With exit-on-error, the process
 * exits with status 0 for help and 2 for errors.
 */
#include "platform/flag/flag.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/errors/errorf.h"
#include "platform/fmt/fmt.h"

namespace platform::flag {
namespace {

// Appends every part it is given, as a list option does; "bad" parts are refused.
class listValue final : public Value {
 public:
  // Joins the parts with commas. An empty part still adds its separator, so the parts "x", "y" and
  // "" give "x,y,".
  std::string String() const override {
    std::string s;
    for (const auto& p : parts) s += (s.empty() ? "" : ",") + p;
    return s;
  }
  Error Set(std::string_view text) override {
    // The refusal lets the failure tests check how Parse wraps Set's error: invalid value "bad"
    // for flag -list: not a part: "bad".
    if (text == "bad") return errors::Errorf("not a part: %q", text);
    parts.emplace_back(text);
    return Error();
  }
  std::vector<std::string> parts;
};

struct Fixture {
  // kContinueOnError makes Parse return its error instead of exiting, which the Syntax and
  // Failures tests rely on.
  explicit Fixture(std::string name = "tool") : set(name, ErrorHandling::kContinueOnError) {
    // The lambda captures this, so a copied or moved Fixture would still append to the original
    // object's out.
    set.SetOutput([this](std::string_view s) { out.append(s); });
    format = set.String("log-format", "logging format");
    level = set.String("log-level", "logging level");
    // The member is registered by address, which ties the set to this Fixture object just as the
    // capture above does.
    set.Var(&list, "list", "comma separated list");
  }
  FlagSet set;
  std::string out;
  std::string* format;
  std::string* level;
  listValue list;
};

// Options are listed by name, so list comes first although it is registered last. Each option line
// shows a type word (value for a Var, string for String), and its help follows on an indented
// line.
const char kUsage[] =
    "Usage of tool:\n"
    "  -list value\n"
    "    \tcomma separated list\n"
    "  -log-format string\n"
    "    \tlogging format\n"
    "  -log-level string\n"
    "    \tlogging level\n";

TEST(FlagSetTest, Syntax) {
  struct Case {
    std::vector<std::string> args;
    std::string format, level, list;
    std::vector<std::string> rest;
  };
  // "rebase" and "-" end option parsing and stay in the rest, while "--" is dropped. In the last
  // case only the first "--" is dropped, so the second one remains.
  const Case cases[] = {
      {{}, "", "", "", {}},
      {{"-log-format", "json"}, "json", "", "", {}},
      {{"--log-format=json", "--log-level", "debug"}, "json", "debug", "", {}},
      {{"-log-format=a=b"}, "a=b", "", "", {}},
      {{"-log-format="}, "", "", "", {}},
      {{"-log-format", "a", "-log-format", "b"}, "b", "", "", {}},  // last one wins
      {{"-list", "x", "--list=y", "-list", ""}, "", "", "x,y,", {}},
      {{"-log-format", "-x"}, "-x", "", "", {}},  // the next argument is the value, dash or not
      {{"rebase", "-log-level", "x"}, "", "", "", {"rebase", "-log-level", "x"}},
      {{"-log-level", "x", "-", "y"}, "", "x", "", {"-", "y"}},
      {{"-log-level", "x", "--", "-log-format", "y"}, "", "x", "", {"-log-format", "y"}},
      {{"--", "--"}, "", "", "", {"--"}},
  };
  for (const auto& c : cases) {
    Fixture f;
    // Parse returns a false Error on success; the arguments are printed so a failing case can be
    // identified.
    EXPECT_FALSE(f.set.Parse(c.args)) << ::testing::PrintToString(c.args);
    EXPECT_EQ(*f.format, c.format);
    EXPECT_EQ(*f.level, c.level);
    EXPECT_EQ(f.list.String(), c.list);
    EXPECT_EQ(f.set.Args(), c.rest);
    // A successful parse writes nothing to the output.
    EXPECT_EQ(f.out, "");
  }
}

TEST(FlagSetTest, Failures) {
  struct Case {
    std::vector<std::string> args;
    std::string message;  // empty: a help request
  };
  // Three dashes and an empty name ("-=x", "--=x") are syntax errors. In the list case "a\tb" is
  // accepted first and the later "bad" is refused. Once help is requested, the undefined "-nope"
  // after it does not matter.
  const Case cases[] = {
      {{"-nope"}, "flag provided but not defined: -nope"},
      {{"--nope=1"}, "flag provided but not defined: -nope"},
      {{"---log-format"}, "bad flag syntax: ---log-format"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"-log-level"}, "flag needs an argument: -log-level"},
      {{"-list", "bad"}, "invalid value \"bad\" for flag -list: not a part: \"bad\""},
      {{"-list=a\tb", "-list", "bad"}, "invalid value \"bad\" for flag -list: not a part: \"bad\""},
      {{"-h"}, ""},
      {{"-help"}, ""},
      {{"--h"}, ""},
      {{"--help", "-nope"}, ""},
  };
  for (const auto& c : cases) {
    Fixture f;
    Error err = f.set.Parse(c.args);
    ASSERT_TRUE(err) << ::testing::PrintToString(c.args);
    if (c.message.empty()) {
      EXPECT_EQ(err, ErrHelp());
      // A help request prints the usage alone, with no message line before it.
      EXPECT_EQ(f.out, kUsage);
    } else {
      EXPECT_EQ(err.Text(), c.message);
      // Every other failure prints its message, a newline, then the usage.
      EXPECT_EQ(f.out, c.message + "\n" + kUsage);
    }
  }
}

TEST(FlagSetTest, UsageOfEmptySet) {
  // With no options defined, the usage is the header line alone.
  FlagSet set("rebase", ErrorHandling::kContinueOnError);
  std::string out;
  set.SetOutput([&](std::string_view s) { out.append(s); });
  EXPECT_EQ(set.Parse({"-x"}).Text(), "flag provided but not defined: -x");
  EXPECT_EQ(out, "flag provided but not defined: -x\nUsage of rebase:\n");
}

// Defining an option named "help" takes precedence over the built-in help request, so "-help x"
// just stores "x".
TEST(FlagSetTest, DefinedHelpOptionIsAnOrdinaryOption) {
  FlagSet set("tool", ErrorHandling::kContinueOnError);
  std::string* help = set.String("help", "topic");
  EXPECT_FALSE(set.Parse({"-help", "x"}));
  EXPECT_EQ(*help, "x");
}

TEST(FlagSetDeathTest, ExitOnError) {
  // The std::exit(3) tells apart a Parse that returned without exiting. "a" is not an option, so
  // parsing succeeds and the process exits with 3 and prints nothing.
  auto run = [](std::vector<std::string> args) {
    FlagSet set("rebase", ErrorHandling::kExitOnError);
    (void)set.Parse(args);
    std::exit(3);
  };
  // Without SetOutput the text goes to standard error, which EXPECT_EXIT matches against the
  // anchored pattern.
  EXPECT_EXIT(run({"-h"}), ::testing::ExitedWithCode(0), "^Usage of rebase:\n$");
  EXPECT_EXIT(run({"-x"}), ::testing::ExitedWithCode(2),
              "^flag provided but not defined: -x\nUsage of rebase:\n$");
  EXPECT_EXIT(run({"a"}), ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace platform::flag
