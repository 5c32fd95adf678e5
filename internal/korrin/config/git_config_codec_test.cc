#include "internal/korrin/config/git_config_codec.h"

#include <pthread.h>

#include <algorithm>
#include <string>
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/fmt/fmt.h"

namespace korrin::config {
namespace {

using namespace std::string_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

TEST(GitConfigCodecTest, WritesBothForms) {
  struct Case {
    GitConfig entry;
    const char* json;
    const char* toml;  // a field that is empty is left out
  } cases[] = {
      {{"core.bare", "true"},
       R"({"key":"core.bare","value":"true"})",
       "key = \"core.bare\"\nvalue = \"true\"\n"},
      {{"core.bare", ""}, R"({"key":"core.bare","value":""})", "key = \"core.bare\"\n"},
      {{"", "x"}, R"({"key":"","value":"x"})", "value = \"x\"\n"},
      {{"", ""}, R"({"key":"","value":""})", ""},
  };
  for (const Case& c : cases) {
    std::string json = "left over", toml = "left over";
    EXPECT_FALSE(ToJSON(c.entry, &json));
    EXPECT_EQ(json, c.json);
    EXPECT_FALSE(ToTOML(c.entry, &toml));
    EXPECT_EQ(toml, c.toml);
  }
}

TEST(GitConfigCodecTest, RoundTrips) {
  const GitConfig entries[] = {
      {"core.bare", "true"},
      {"", ""},
      {"core.bare", ""},
      {"", "exit 0 #"},
      {"http.extraHeader",
       "q\"b\\s'''\"\"\"\n\r\t\x01\x7f \xc3\xb6 \xe2\x80\xa8 \xc2\x85 \xef\xbf\xbd end\0"s},
      {"branch.feature/x:y.remote", "#not a comment = [table]"},
  };
  for (const GitConfig& entry : entries) {
    std::string json, toml;
    GitConfig fromJSON, fromTOML;
    ASSERT_FALSE(ToJSON(entry, &json));
    EXPECT_FALSE(FromJSON(json, &fromJSON)) << json;
    EXPECT_EQ(fromJSON, entry) << json;
    ASSERT_FALSE(ToTOML(entry, &toml));
    EXPECT_FALSE(FromTOML(toml, &fromTOML)) << toml;
    EXPECT_EQ(fromTOML, entry) << toml;
  }
}

TEST(GitConfigCodecTest, ReadsMissingFieldsAsEmptyAndIgnoresOtherKeys) {
  struct Case {
    const char* json;
    const char* toml;
    GitConfig want;
  } cases[] = {
      {"{}", "", {}},
      {R"({"value":"v","other":1})",
       "other = 1\nvalue = \"v\"\n[section]\nkey = \"k\"\n",
       {"", "v"}},
      {R"({"key":"core.bare","Value":"x"})",
       "key = \"core.bare\"\nValue = \"x\"\n",
       {"core.bare", ""}},
  };
  for (const Case& c : cases) {
    GitConfig fromJSON{"left", "over"}, fromTOML{"left", "over"};
    EXPECT_FALSE(FromJSON(c.json, &fromJSON)) << c.json;
    EXPECT_EQ(fromJSON, c.want) << c.json;
    EXPECT_FALSE(FromTOML(c.toml, &fromTOML)) << c.toml;
    EXPECT_EQ(fromTOML, c.want) << c.toml;
  }
}

// toml++ asks whether the first character after a line-ending backslash in a multi-line string is
// a blank, and for characters like these its table of blanks has no answer but a branch marked
// unreachable: the build must give "no", and keep the character.
TEST(GitConfigCodecTest, ReadsAnyCharacterAfterALineEndingBackslash) {
  for (const char* c : {"\xc3\xa9", "\xd2\x99", "\xe2\xb1\x9e", "\xe3\x81\x97", "\xef\xac\xa6",
                        "\xef\xbb\xbe"}) {
    SCOPED_TRACE(c);
    GitConfig entry;
    EXPECT_FALSE(FromTOML("value = \"\"\"x\\\n  "s + c + "y\"\"\"\n", &entry));
    EXPECT_EQ(entry.Value, "x"s + c + "y");
  }
}

TEST(GitConfigCodecTest, RefusesOtherValueTypes) {
  struct Case {
    bool json;
    const char* document;
    const char* want;
  } cases[] = {
      {true, R"({"key":5,"value":"v"})",
       R"(JSON configuration entry: "key" must be a string, not number)"},
      {true, R"({"key":"k","value":null})",
       R"(JSON configuration entry: "value" must be a string, not null)"},
      {true, R"({"key":["core.bare"]})",
       R"(JSON configuration entry: "key" must be a string, not array)"},
      {true, R"(["core.bare","true"])", "JSON configuration entry: must be an object, not array"},
      {true, R"("core.bare")", "JSON configuration entry: must be an object, not string"},
      {false, "key = 5\n", R"(TOML configuration entry: "key" must be a string, not integer)"},
      {false, "value = true\n",
       R"(TOML configuration entry: "value" must be a string, not boolean)"},
      {false, "[key]\nname = \"x\"\n",
       R"(TOML configuration entry: "key" must be a string, not table)"},
  };
  for (const Case& c : cases) {
    GitConfig entry{"left", "over"};
    platform::errors::Error err =
        c.json ? FromJSON(c.document, &entry) : FromTOML(c.document, &entry);
    EXPECT_EQ(err.Text(), c.want) << c.document;
    EXPECT_EQ(entry, GitConfig()) << c.document;
  }
}

// A document that does not parse is reported by position, without the text around it: a value may
// be a credential.
TEST(GitConfigCodecTest, ParseErrorsShowNoValue) {
  GitConfig entry{"left", "over"};
  platform::errors::Error err =
      FromJSON(R"({"key":"http.extraHeader","value":"Bearer s3cret)", &entry);
  EXPECT_THAT(err.Text(), StartsWith("JSON configuration entry: parse error at line 1, column "));
  EXPECT_THAT(err.Text(), Not(HasSubstr("s3cret")));
  EXPECT_EQ(entry, GitConfig());

  entry = {"left", "over"};
  err = FromTOML("key = \"http.extraHeader\"\nvalue = 'Bearer s3cret\n", &entry);
  EXPECT_THAT(err.Text(), StartsWith("TOML configuration entry: parse error at line 2, column "));
  EXPECT_THAT(err.Text(), Not(HasSubstr("s3cret")));
  EXPECT_EQ(entry, GitConfig());

  for (const char* bad : {"key = \"core.bare\"\nkey = \"core.bare\"\n", "value = \"\xff\"\n"}) {
    EXPECT_THAT(FromTOML(bad, &entry).Text(), StartsWith("TOML configuration entry: parse error"));
  }
  for (const char* bad :
       {"", "{} {}", "{\"value\":\"\xff\"}", "{\"key\":\"a\",}", "{\"other\":1e500}"}) {
    EXPECT_THAT(FromJSON(bad, &entry).Text(), StartsWith("JSON configuration entry: parse error"));
  }
}

// A value written without quotes by mistake, a credential perhaps, must not reach the error either:
// a parse error names the line, the column and what was being read, nothing of the document.
TEST(GitConfigCodecTest, ParseErrorsQuoteNothing) {
  struct Case {
    bool json;
    const char* document;
    const char* marker;
    const char* want = nullptr;  // the whole text, where given
  } cases[] = {
      {true, R"({"value": 1e99999})", "1e99999",
       "JSON configuration entry: parse error at line 1, column 17: number out of range"},
      {true, "{\"value\":\n -31337313373133731337e31337}", "31337313373133731337e31337"},
      {true, R"({"value": trusTMe})", "trusTMe"},
      {true, R"({"key": "http.extraHeader", "value": Bearer s3cret})", "Bearer s3cret"},
      {false, "value = 31337313373133731337313373133731337", "31337313373133731337313373133731337",
       "TOML configuration entry: parse error at line 1, column 44: invalid decimal integer"},
      {false, "value = trusTMe", "trusTMe",
       "TOML configuration entry: parse error at line 1, column 12: invalid boolean"},
      {false, "value = 1e31337", "1e31337"},
      {false, "value = 0x5EC12E7DEADBEEF5EC12E7", "0x5EC12E7DEADBEEF5EC12E7"},
      {false, "key = \"http.extraHeader\"\nvalue = Bearer s3cret", "Bearer s3cret"},
      {false, "s3cretKey = 1\ns3cretKey = 2", "s3cretKey"},
      {false, "[s3cr3tT4bl3]\n[s3cr3tT4bl3]", "s3cr3tT4bl3"},
  };
  for (const Case& c : cases) {
    GitConfig entry{"left", "over"};
    const std::string text =
        (c.json ? FromJSON(c.document, &entry) : FromTOML(c.document, &entry)).Text();
    EXPECT_THAT(text, StartsWith(c.json ? "JSON configuration entry: parse error at line "
                                        : "TOML configuration entry: parse error at line "));
    std::string_view marker = c.marker;
    while (marker.size() >= 3 && text.find(marker.substr(0, 3)) == std::string::npos) {
      marker.remove_prefix(1);
    }
    EXPECT_LT(marker.size(), 3u) << text;  // else the text holds marker[0..3)
    if (c.want != nullptr) {
      EXPECT_EQ(text, c.want);
    }
    EXPECT_EQ(entry, GitConfig()) << c.document;
  }
}

// prefix, unit repeated count times, suffix.
std::string repeat(std::string_view prefix, std::string_view unit, size_t count,
                   std::string_view suffix = "") {
  std::string out;
  out.reserve(prefix.size() + unit.size() * count + suffix.size());
  out = prefix;
  if (count > 0) out += unit;
  const size_t end = prefix.size() + unit.size() * count;
  while (out.size() < end) {
    out.append(out, prefix.size(), std::min(out.size() - prefix.size(), end - out.size()));
  }
  out += suffix;
  return out;
}

// FromTOML on a thread with a 1 MiB stack.
platform::errors::Error fromTOMLOnSmallStack(std::string_view toml) {
  struct Call {
    std::string_view toml;
    platform::errors::Error err;
  } call{toml, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 1 << 20);
  pthread_t thread;
  int started = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        Call& call = *static_cast<Call*>(arg);
        GitConfig entry;
        call.err = FromTOML(call.toml, &entry);
        return nullptr;
      },
      &call);
  pthread_attr_destroy(&attr);
  if (started != 0) return platform::errors::New("pthread_create failed");
  pthread_join(thread, nullptr);
  return call.err;
}

// The parser builds and tears down its tree by recursion, so how deeply a document may nest is
// bounded before it is parsed: at the bounds a 1 MiB stack is enough, beyond them the document is
// refused, whatever its size.
TEST(GitConfigCodecTest, BoundsNesting) {
  constexpr size_t kHuge = 64 << 20;
  auto keys = [](int line, int column) {
    return platform::fmt::Sprintf(
        "TOML configuration entry: parse error at line %d, column %d: keys nest more than 128 "
        "levels deep",
        line, column);
  };
  auto values = [](int line, int column) {
    return platform::fmt::Sprintf(
        "TOML configuration entry: parse error at line %d, column %d: arrays and inline tables "
        "nest more than 32 levels deep",
        line, column);
  };
  // The deepest tree within both bounds: arrays of tables, then inline tables.
  std::string headers;
  for (size_t depth = 0; depth < 95; ++depth) headers += repeat("[[", "a.", depth, "a]]\n");
  struct Case {
    std::string prefix, unit;
    size_t count;
    std::string suffix;
    std::string want;  // empty: parses
  } cases[] = {
      {"", "a.", 127, "a = 1", ""},
      {"", "a.", 128, "a = 1", keys(1, 257)},
      {"", "a.", kHuge / 2, "b = 1", keys(1, 257)},
      {"[", "a.", 126, "a]\nb = 1", ""},
      {"[", "a.", 126, "a]\nb.c = 1", keys(2, 3)},
      {"[", "a . ", kHuge / 4, "b]", keys(1, 514)},
      {"[[", "a.", kHuge / 2, "b]]", keys(1, 259)},
      {"a = [{b.b.b.b.b.b.b.b.b.b.b.b.b.b.b = ", "{c.c.c.c.c.c.c.c = ", 14,
       repeat("1", "}", 14, "}]"), ""},
      {"a = [{b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b = ", "{c.c.c.c.c.c.c.c = ", 14,
       repeat("1", "}", 14, "}]"), keys(1, 303)},
      {"a = ", "[", 32, repeat("", "]", 32), ""},
      {"a = ", "[", kHuge, "", values(1, 37)},
      {"a = ", "{a = ", 31, repeat("[1]", "}", 31), ""},
      {"a = ", "{a = ", kHuge / 5, "", values(1, 165)},
      {"a = [\n", "[{b = ", kHuge / 6, "", values(2, 92)},
      {headers + "b = ", "{a = ", 32, repeat("1", "}", 32), ""},
      // Dots and brackets in strings and comments nest nothing.
      {"\"", "a.", 200, "\" = 1", ""},
      {"a = '", "[{", 40, "'", ""},
      {"a = \"\"\"\n", "[{\"\"\\\"", 40, "\"\"\"", ""},
      {"# ", "a.[{", 200, "\na = 1", ""},
      // In a literal string a backslash is a character like any other, and only the string's own
      // quotes end it: three or more for a multi-line one, the first one or two being its last
      // characters. What follows it is read.
      {"'a.b'.", "a.", 200, "a = 1", keys(1, 261)},
      {"a = ['\"", "[{", 40, "']", ""},
      {"a = ['C:\\', ", "[", 40, repeat("", "]", 41), values(1, 44)},
      {"a = ['''C:\\''', ", "[", 40, repeat("", "]", 41), values(1, 48)},
      {"a = ['''it's\n''', ", "[", 40, repeat("", "]", 41), values(2, 37)},
      {"a = ['''x'''', ", "[", 40, repeat("", "]", 41), values(1, 47)},
      // After a byte-order mark too; see below.
      {"[", "a.", 20000, "a]\nkey = \"k\"", keys(1, 258)},
      {"\na = ", "[", 40, repeat("", "]", 40), values(2, 37)},
      {"\n", "a.", 20000, "a = 1", keys(2, 257)},
  };
  for (const Case& c : cases) {
    // toml++ passes over a byte-order mark at the start and counts lines and columns from the byte
    // after it: with one, every document is refused or read as it is without, at the same place.
    const std::string marked = repeat("\xEF\xBB\xBF" + c.prefix, c.unit, c.count, c.suffix);
    for (std::string_view toml : {std::string_view(marked).substr(3), std::string_view(marked)}) {
      SCOPED_TRACE(toml.substr(0, 40));
      GitConfig entry{"left", "over"};
      EXPECT_EQ(FromTOML(toml, &entry).Text(), c.want);
      EXPECT_EQ(fromTOMLOnSmallStack(toml).Text(), c.want);
    }
  }
}

// JSON and TOML text is Unicode: bytes that are not UTF-8 are refused rather than altered.
TEST(GitConfigCodecTest, RefusesToWriteInvalidUTF8) {
  struct Case {
    GitConfig entry;
    const char* field;
  } cases[] = {
      {{"core.\xff", "v"}, "key"},
      {{"core.bare", "Bearer \xc3"}, "value"},
  };
  for (const Case& c : cases) {
    std::string json = "left over", toml = "left over";
    EXPECT_EQ(ToJSON(c.entry, &json).Text(),
              std::string("JSON configuration entry: \"") + c.field + "\" is not valid UTF-8");
    EXPECT_EQ(json, "");
    EXPECT_EQ(ToTOML(c.entry, &toml).Text(),
              std::string("TOML configuration entry: \"") + c.field + "\" is not valid UTF-8");
    EXPECT_EQ(toml, "");
  }
}

}  // namespace
}  // namespace korrin::config
