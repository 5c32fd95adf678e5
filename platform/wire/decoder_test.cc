/*
 * Checks Decoder against hand-laid byte streams and against Encoder output: round trips, a table
 * of malformed inputs with the exact error text each must give, inputs other writers may send,
 * skipping of every field kind, nesting limits, short reads and read errors, and a sweep of
 * corrupted streams. Most cases build definitions with StructDef, SliceDef and the like, append a
 * value message, and decode into a fresh Req through DecodeReq. DecodeReq creates a new reader and
 * decoder each time, so types received in one case never serve another. The test types are
 * registered once for the suite, before any test runs.
 */
#include "platform/wire/decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/wire/encoder.h"
#include "platform/wire/wire_test_types.h"
#include "platform/wire/wire_testing.h"

// Byte layouts below are arranged by hand, a message part per line.
// clang-format off
namespace platform::wire {
namespace {

using namespace testtypes;  // NOLINT
using testing::ArrayDef;
using testing::B;
using testing::EncoderDef;
using testing::Hex;
using testing::MapDef;
using testing::Msg;
using testing::SliceDef;
using testing::StructDef;
using testing::StructDefBody;
using timestamp::Time;
using timestamp::Zone;

// Shared by the round trip, the sweep and the time cases, so a decoded time can be compared with
// Time::Unix(k2001, 0, Zone::kUTC).
constexpr int64_t k2001 = 981173106;  // 2001-02-03T04:05:06Z
// Bytes of one self-encoded time that several cases splice into messages; the version case drops
// its first pair with substr(3) and puts another byte in its place, and the length case sends it
// under a count that does not match.
const char kTime2001[] = "01 00 00 00 0E B2 0D 7A 72 00 00 00 00 FF FF";

class DecoderTest : public ::testing::Test {
 protected:
  // Registration is process-wide, so it runs once before the first test of the suite rather than
  // before each test.
  static void SetUpTestSuite() { RegisterTestTypes(); }
};

// A writer with its own numbers: Req 70, Who 71, []string 72, []Who 73, Time 74.
std::string ReqDefs() {
  // Each field pairs a name with a type identifier; identifiers below 64 are used without a
  // definition, while 71 to 74 are defined right after. The Value bodies below count their field
  // deltas in the order listed here.
  return StructDef(70, "Req",
                   {{"Path", 6},
                    {"Committer", 71},
                    {"Flag", 1},
                    {"Count", 3},
                    {"Delta", 2},
                    {"Tags", 72},
                    {"Blob", 5},
                    {"People", 73},
                    {"Err", 8}}) +
         StructDef(71, "Who", {{"Name", 6}, {"When", 74}}) + SliceDef(72, "[]string", 6) +
         SliceDef(73, "[]Who", 71) + EncoderDef(74, "Time");
}

// A value message of type 70.
std::string Value(const std::string& body) { return Msg(B().I(70).Raw(body)); }

// A new MemoryReader and Decoder per call, so every input starts with no types received; only the
// first error of a single Decode comes back.
Error DecodeReq(std::string_view input, Req* r) {
  MemoryReader rd(input);
  Decoder dec(rd);
  return dec.Decode(kReqType, r);
}

// Errors are compared by Text() only, so tests that care about the chain check it separately with
// errors::As.
bool SameReq(const Req& a, const Req& b) {
  auto same_who = [](const Who& x, const Who& y) { return x.Name == y.Name && x.When == y.When; };
  // Sizes first, so the loop can index both People lists in range.
  if (a.People.size() != b.People.size()) return false;
  for (size_t i = 0; i < a.People.size(); ++i) {
    if (!same_who(a.People[i], b.People[i])) return false;
  }
  return a.Path == b.Path && same_who(a.Committer, b.Committer) && a.Flag == b.Flag &&
         a.Count == b.Count && a.Delta == b.Delta && a.Tags == b.Tags && a.Blob == b.Blob &&
         a.Err.Text() == b.Err.Text();
}

// Two values go out through one encoder and come back through one decoder; a third Decode must
// then meet the end of the input.
TEST_F(DecoderTest, RoundTrip) {
  Req r;
  r.Path = "/repo";
  r.Committer = {"A", Time::UnixFixed(k2001, 5, 7200)};
  r.Flag = true;
  // All 64 bits set for the unsigned field, and a negative number beyond 32 bits for the signed
  // one.
  r.Count = ~uint64_t{0};
  r.Delta = -12345678901;
  // An empty text among the elements: list elements are written even when empty, unlike record
  // fields, which the encoder leaves out when empty.
  r.Tags = {"", "x"};
  r.Blob = {0, 1, 255};
  // Each Who leaves one field empty, so the writer skips it and the decoder must leave that field
  // at its default.
  r.People = {{"p", Time()}, {"", Time::Unix(k2001, 0, Zone::kUTC)}};
  // A three-level error chain: each level travels as an interface value, which exercises
  // registered names and nested counted blocks.
  r.Err = errors::Make<TestError>(
      "outer", errors::Make<TestError>("inner", errors::Make<TextError>("leaf")));
  StringWriter w;
  Encoder enc(w);
  ASSERT_FALSE(enc.Encode(kReqType, &r));
  // The second call finds the types already defined on the stream, so its messages carry the value
  // without definitions, and the decoder must reuse the ones it read the first time.
  ASSERT_FALSE(enc.Encode(kReqType, &r));

  MemoryReader rd(w.data());
  Decoder dec(rd);
  for (int i = 0; i < 2; ++i) {
    Req back;
    ASSERT_FALSE(dec.Decode(kReqType, &back));
    EXPECT_TRUE(SameReq(back, r));
    auto outer = errors::As<TestError>(back.Err);
    ASSERT_TRUE(outer);
    // The leaf is found from the outer error, which shows that the whole wrapped chain survived
    // the trip and not only the outer text.
    auto leaf = errors::As<TextError>(back.Err);
    ASSERT_TRUE(leaf);
    EXPECT_EQ(leaf->value, "leaf");
  }
  Req none;
  // Both values are used up and no bytes remain, so a clean end at a message boundary gives plain
  // EOF, not unexpected EOF.
  Error err = dec.Decode(kReqType, &none);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "EOF");
}

// Every case is one whole input and the exact text of the first error it must produce; an empty
// expected text marks an input that must decode.
TEST_F(DecoderTest, Failures) {
  struct Case {
    const char* what;
    std::string input;
    std::string err;
  };
  const std::string defs = ReqDefs();
  // The distinctions the table relies on: an input ending at a message boundary gives EOF, while
  // one ending inside a count or a message gives unexpected EOF. A list count too large for the
  // rest of its message fails before any element is read. An identifier never defined is refused
  // before its kind is looked at.
  const Case cases[] = {
      {"empty input", "", "EOF"},
      {"definitions only", defs, "unexpected EOF"},
      {"end inside a count", defs + Hex("FE 01"), "unexpected EOF"},
      {"end inside a message", defs + Hex("05 FF 8C 01"), "unexpected EOF"},
      {"message of 2^33 bytes", Hex("FB 02 00 00 00 00"), "invalid message length"},
      {"count of nine bytes", Hex("F7 00"), "wire: encoded unsigned integer out of range"},
      {"integer of nine bytes", Msg(Hex("F7 01")), "wire: encoded unsigned integer out of range"},
      {"integer of 0x80", Msg(Hex("80")), "wire: encoded unsigned integer out of range"},
      {"integer beyond its message", Msg(Hex("FE 01")),
       "wire: invalid uint data length 2: exceeds input size 1"},
      {"value cut off", defs + Value(Hex("01")), "EOF"},
      {"empty message", Msg(""), "EOF"},
      {"definition below 64", Msg(B().I(-63).X("03 01 01").S("X").X("01").I(63).X("00 00 00")),
       "wire: duplicate type received"},
      {"definition of a predefined type", Msg(B().I(-6).X("00")), "wire: duplicate type received"},
      {"definition received twice", defs + StructDef(70, "Req", {{"Path", 6}}),
       "wire: duplicate type received"},
      {"bytes after a definition", Msg(StructDefBody(70, "Req", {{"Path", 6}}) + Hex("00")),
       "extra data in buffer"},
      {"value of an undefined type", defs + Msg(B().I(75).X("00")),
       "wire: unknown type id or corrupted data"},
      {"value of type 0", Msg(Hex("00 00")), "wire: unknown type id or corrupted data"},
      {"value of a list type", defs + Msg(B().I(72).X("00")),
       "wire: type mismatch in decoder: want struct type testtypes.Req; got non-struct"},
      {"value of a basic type", Msg(B().I(6).X("00 00")),
       "wire: type mismatch in decoder: want struct type testtypes.Req; got non-struct"},
      {"field without a name", StructDef(70, "Req", {{"", 6}}) + Value(Hex("00")),
       "wire: empty name for remote field of type Req"},
      {"switch received as unsigned", StructDef(70, "Req", {{"Flag", 3}}) + Value(Hex("00")),
       "wire: wrong type (bool) for received field Req.Flag"},
      {"list of another element type",
       StructDef(70, "Req", {{"Tags", 75}}) + SliceDef(75, "[]int", 2) + Value(Hex("00")),
       "wire: wrong type ([]string) for received field Req.Tags"},
      {"record received as text", StructDef(70, "Req", {{"Committer", 6}}) + Value(Hex("00")),
       "wire: type mismatch in decoder: want struct type testtypes.Who; got non-struct"},
      {"record received as a list",
       StructDef(70, "Req", {{"Committer", 75}}) + SliceDef(75, "[]string", 6) + Value(Hex("00")),
       "wire: type mismatch in decoder: want struct type testtypes.Who; got non-struct"},
      // A type never defined is refused as such, before its kind is looked at.
      {"record of a type never defined",
       StructDef(70, "Req", {{"Committer", 99}}) + Value(Hex("00")),
       "wire: unknown type id or corrupted data"},
      {"list of records of a type never defined",
       StructDef(70, "Req", {{"People", 75}}) + SliceDef(75, "[]Who", 99) + Value(Hex("00")),
       "wire: unknown type id or corrupted data"},
      {"text of a type never defined", StructDef(70, "Req", {{"Path", 99}}) + Value(Hex("00")),
       "wire: unknown type id or corrupted data"},
      {"time received as a record",
       StructDef(70, "Req", {{"Committer", 71}}) + StructDef(71, "Who", {{"When", 72}}) +
           StructDef(72, "Time", {{"Sec", 2}}) + Value(Hex("01 00")),
       "wire: wrong type (timestamp.Time) for received field Who.When"},
      {"time received in another self-encoded variant",
       StructDef(70, "Req", {{"Committer", 71}}) + StructDef(71, "Who", {{"When", 72}}) +
           Msg(B().I(-72).X("06 01 01").S("Time").X("01").I(72).X("00 00 00")) +
           Value(Hex("01 00")),
       "wire: wrong type (timestamp.Time) for received field Who.When"},
      {"no field matches", StructDef(70, "Req", {{"Other", 6}}) + Value(Hex("00")),
       "wire: type mismatch: no fields matched compiling decoder for testtypes.Req"},
      {"delta beyond the last field", defs + Value(Hex("0A")),
       "wire: bad data: field numbers out of bounds"},
      {"delta after the last field", defs + Value(Hex("09 00 01")),
       "wire: bad data: field numbers out of bounds"},
      {"delta too large for a signed number", defs + Value(Hex("F8 80 00 00 00 00 00 00 00")),
       "wire: decode: corrupted data: negative delta"},
      {"skipped field of an undefined type",
       StructDef(70, "Req", {{"Path", 6}, {"Extra", 99}}) + Value(Hex("02 00")),
       "wire: bad data: undefined type 99"},
      {"identifier out of range in a definition",
       Msg(B().I(-70).X("03 01 01").S("Req").X("01").I(int64_t{1} << 31).X("00 00 00")),
       "wire: value for \"Id\" out of range"},
      {"field identifier out of range in a definition",
       Msg(B().I(-70).X("03 01 01").S("Req").X("01").I(70).X("00 01 01 01").S("Path").X("01")
               .I(-(int64_t{1} << 31) - 1).X("00 00 00")),
       "wire: value for \"Id\" out of range"},
      {"list element out of range in a definition",
       Msg(B().I(-70).X("02 01 01").S("L").X("01").I(70).X("00 01").I(int64_t{1} << 40)
               .X("00 00")),
       "wire: value for \"Elem\" out of range"},
      {"text beyond its message", defs + Value(Hex("01 64 61 62")),
       "wire: bad string slice length: 100"},
      {"bytes beyond their message", defs + Value(Hex("07 05 61")),
       "wire: bad []uint8 slice length: 5"},
      // Items that cannot all fit in what is left of the message: refused before they are read.
      {"list count beyond its message", defs + Value(Hex("06 F8 10 00 00 00 00 00 00 00")),
       "EOF"},
      {"skipped list beyond its message",
       StructDef(70, "Req", {{"Path", 6}, {"X", 75}}) + SliceDef(75, "[]int", 2) +
           Value(Hex("02 05 02 04")),
       "EOF"},
      {"skipped array beyond its message",
       StructDef(70, "Req", {{"Path", 6}, {"X", 75}}) + ArrayDef(75, "[9]int", 2, 9) +
           Value(Hex("02 09 02 04")),
       "EOF"},
      {"skipped map beyond its message",
       StructDef(70, "Req", {{"Path", 6}, {"X", 75}}) + MapDef(75, "map[string]int", 6, 2) +
           Value(Hex("02 03 01 61 02 00")),
       "EOF"},
      {"time without bytes", defs + Value(Hex("02 02 00 00 00")), "Time.UnmarshalBinary: no data"},
      {"time of version 3",
       defs + Value(B().X("02 02 0F 03").X(std::string(kTime2001).substr(3)).X("00 00")),
       "Time.UnmarshalBinary: unsupported version"},
      {"time of a bad length", defs + Value(B().X("02 02 0E").X(kTime2001).X("00 00")),
       "Time.UnmarshalBinary: invalid length"},
      {"time beyond its message", defs + Value(Hex("02 02 0F 01 00")),
       "wire: self-encoded value length 15 exceeds input size 2"},
      {"the largest unsigned value (no error)", defs + Value(Hex("04 F8 FF FF FF FF FF FF FF FF")),
       ""},
      {"interface name length above 2^31", defs + Value(B().X("09").U((uint64_t{1} << 31) + 1)),
       "wire: invalid type name length 2147483649"},
      {"interface name beyond its message", defs + Value(Hex("09 05 61")),
       "wire: invalid type name length 5: exceeds input size"},
      {"interface name too long", defs + Value(B().X("09").S(std::string(1025, 'a'))),
       "wire: name too long (1025 bytes): \"aaaaaaaaaaaaaaaaaaaa\"..."},
      {"interface name not registered", defs + Value(B().X("09").S("nope")),
       "wire: name not registered for interface: \"nope\""},
      {"interface value not assignable",
       defs + StructDef(80, "Plain", {{"X", 6}}) +
           Value(B().X("09").S("test/testtypes.Plain").I(80).X("03 01 01 78 00")),
       "wire: testtypes.Plain is not assignable to type error"},
      {"interface value of the wrong concrete type",
       defs + Value(B().X("09").S("test/testtypes.TextError").I(2).X("02 00 02 00")),
       "wire: wrong type (testtypes.TextError) for received value of type int"},
      {"interface value of a record type never defined",
       defs + Value(B().X("09").S("test/testtypes.TestError").I(99).X("01 00 00")),
       "wire: unknown type id or corrupted data"},
      {"interface value of a text type never defined",
       defs + Value(B().X("09").S("test/testtypes.TextError").I(99).X("03 00 01 61 00")),
       "wire: unknown type id or corrupted data"},
      // The byte count is read before the concrete identifier is looked at.
      {"interface identifier beyond 32 bits, then a bad count",
       defs + Value(B().X("09").S("test/testtypes.TestError").I(int64_t{1} << 32).X("F7")),
       "wire: encoded unsigned integer out of range"},
      {"interface identifier beyond 32 bits",
       defs + Value(B().X("09").S("test/testtypes.TestError").I(int64_t{1} << 32).X("01 00 00")),
       "wire: unknown type id or corrupted data"},
      {"skipped interface identifier beyond 32 bits, then a bad count",
       StructDef(70, "Req", {{"Path", 6}, {"X", 8}}) +
           Value(B().X("02").S("x/unknown.T").I(int64_t{1} << 32).X("F7")),
       "wire: encoded unsigned integer out of range"},
      {"interface value of a single value with a delta",
       defs + Value(B().X("09").S("test/testtypes.TextError").I(6).X("03 01 01 61 00")),
       "wire: corrupted data: non-zero delta for a single value"},
      {"input ends inside an interface value",
       defs + Value(B().X("09").S("test/testtypes.TestError")),
       "unexpected EOF"},
      {"skipped interface value beyond its message",
       StructDef(70, "Req", {{"Path", 6}, {"X", 8}}) +
           Value(B().X("02").S("x/unknown.T").I(6).X("09 00 01 61")),
       "wire: interface value length 9 exceeds input size 3"},
      {"skipped array of another length",
       StructDef(70, "Req", {{"Path", 6}, {"X", 75}}) + ArrayDef(75, "[2]int", 2, 2) +
           Value(Hex("02 03 02 04 06 00")),
       "wire: array length 3 does not match its definition (2)"},
  };
  // A new Req and decoder per case, so one case's definitions cannot satisfy another's.
  for (const Case& c : cases) {
    Req r;
    Error err = DecodeReq(c.input, &r);
    // An empty expected text means success; continue skips the error checks for that case.
    if (c.err.empty()) {
      EXPECT_FALSE(err) << c.what << ": " << err.Text();
      continue;
    }
    // ASSERT ends the whole test at the first case that wrongly succeeds, since comparing its Text
    // would say nothing useful.
    ASSERT_TRUE(err) << c.what;
    EXPECT_EQ(err.Text(), c.err) << c.what;
  }
}

// Fields are matched by name through the received definitions, so the writer's identifiers, type
// names and field order need not agree with Req's own.
TEST_F(DecoderTest, AcceptsWhatWritersMaySend) {
  Req r;
  // Fields of another writer's order and numbering, a definition under another name, a record
  // ending with its message instead of a 0 byte, fields the record lacks left at their values,
  // the value's definitions referring forward.
  std::string input = StructDef(90, "Other", {{"Count", 3}, {"Committer", 95}, {"Path", 6}}) +
                      StructDef(95, "W", {{"When", 96}, {"Name", 6}}) + EncoderDef(96, "T") +
                      Msg(B().I(90).X("01 07 01 01 0F").X(kTime2001).X("01").S("n").X("00 01")
                              .S("/p"));
  // Set before decoding: Flag is absent from the received definition, so it must still be true
  // afterwards.
  r.Flag = true;
  ASSERT_FALSE(DecodeReq(input, &r));
  EXPECT_EQ(r.Count, 7u);
  EXPECT_EQ(r.Path, "/p");
  EXPECT_EQ(r.Committer.Name, "n");
  // The time was built from kTime2001, so it must equal the UTC time at k2001 seconds.
  EXPECT_TRUE(r.Committer.When == Time::Unix(k2001, 0, Zone::kUTC));
  EXPECT_TRUE(r.Flag);

  // A definition with no fields at all, read into a record that has some.
  Req empty;
  // Only success is checked: a definition with no fields is accepted, unlike one whose fields all
  // fail to match, which the Failures table refuses.
  ASSERT_FALSE(DecodeReq(StructDef(70, "Req", {}) + Value(Hex("00")), &empty));

  // A second definition variant in one definition: the first counts.
  std::string two = Msg(B().I(-70).X("03 01 01").S("Req").X("01").I(70).X("00 01 01 01")
                            .S("Path").X("01 0C 00 00 01 01 01").S("L").X("01").I(70)
                            .X("00 01 0C 00 00")) +
                    Value(B().X("01").S("x").X("00"));
  // The received definition holds a second variant after the record variant; the decoder keeps the
  // first, so Path reads as x.
  Req r2;
  ASSERT_FALSE(DecodeReq(two, &r2));
  EXPECT_EQ(r2.Path, "x");
}

// Every field whose name starts with X is absent from Req, so the decoder must walk past each
// kind's encoding without storing it. Only Path, Flag and Count are kept, and any skip that
// misjudges a length shifts later bytes, which would break Count's expected 5 or the decode
// itself.
TEST_F(DecoderTest, SkipsFieldsOfEveryKind) {
  // Inner 76 = {A text, N 79}, 79 = {Z int}; 75 = []Inner; 77 = [2]text; 78 = map text -> int;
  // 81 = TestError, defined before the value.
  std::string input =
      StructDef(70, "Req",
                {{"XInt", 2},     {"Path", 6},    {"XUint", 3},    {"XFloat", 4},
                 {"XComplex", 7}, {"XBytes", 5},  {"XBool", 1},    {"Flag", 1},
                 {"XList", 75},   {"XArray", 77}, {"XMap", 78},    {"XRec", 76},
                 {"XIface", 8},   {"XTime", 74},  {"XIface2", 8},  {"XIface3", 8},
                 {"Count", 3},    {"XEmpty", 82}}) +
      StructDef(76, "Inner", {{"A", 6}, {"N", 79}}) + StructDef(79, "N", {{"Z", 2}}) +
      SliceDef(75, "[]Inner", 76) + ArrayDef(77, "[2]string", 6, 2) +
      MapDef(78, "map[string]int", 6, 2) + EncoderDef(74, "Time") +
      StructDef(81, "TestError", {{"Message", 6}, {"Err", 8}}) + StructDef(82, "E", {}) +
      Msg(B().I(70)
              .X("01 F8 80 00 00 00 00 00 00 01")  // XInt
              .X("01").S("/p")                     // Path
              .X("01 FE 01 2C")                    // XUint
              .X("01 F8 00 00 00 00 00 00 F0 3F")  // XFloat 1.0
              .X("01 FE F0 3F FE 00 40")           // XComplex
              .X("01 03 00 01 02")                 // XBytes
              .X("01 01")                          // XBool
              .X("01 01")                          // Flag
              .X("01 02 01").S("a").X("01 01 04 00 00 00")  // XList: two records
              .X("01 02").S("x").S("y")                     // XArray
              .X("01 02").S("k").X("02").S("l").X("03")     // XMap
              .X("01 01").S("b").X("01 01 06 00 00")        // XRec
              // XIface: a registered record with a nested value, counted.
              .X("01").S("test/testtypes.TestError").I(81)
              .Counted(B().X("01").S("m").X("01").S("test/testtypes.TextError").X("0C")
                           .Counted(B().X("00").S("t")).X("00"))
              .X("01 0F").X(kTime2001)                          // XTime
              .X("01").S("x/not.Registered").X("0C").Counted(B().X("00").S("s"))  // XIface2
              .X("01 00")                                       // XIface3: no value
              .X("01 05")                                       // Count
              .X("01 00")                                       // XEmpty
              .X("00"));
  Req r;
  // The error text is printed on failure, so it shows which skip went wrong.
  Error err = DecodeReq(input, &r);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(r.Path, "/p");
  EXPECT_TRUE(r.Flag);
  EXPECT_EQ(r.Count, 5u);
}

// The two unused definitions that arrive inside the counted blocks must be read and recorded
// without disturbing the value; the result is a two-level TestError chain with nothing below it.
TEST_F(DecoderTest, DefinitionsInsideAnInterfaceValue) {
  // As a writer sends a value whose interface field needs definitions: the definition closes the
  // message that holds the start of the value; further definitions follow as counted blocks.
  std::string input =
      ReqDefs() +
      Msg(B().I(70).X("09").S("test/testtypes.TestError").Raw(
          StructDefBody(81, "TestError", {{"Message", 6}, {"Err", 8}}))) +
      Msg(B().I(81)
              .Counted(B().X("01").S("m").X("01").S("test/testtypes.TestError").Raw(
                  StructDefBody(82, "Unused", {{"Z", 2}})))
              .Counted(StructDefBody(83, "Unused2", {{"Z", 2}}))
              .Counted(B().I(81).Counted(B().X("01").S("inner").X("00")).X("00"))
              .X("00"));
  Req r;
  Error err = DecodeReq(input, &r);
  ASSERT_FALSE(err) << err.Text();
  // Both levels must arrive as TestError, so the definition of 81 sent in the middle of the value
  // also serves the inner interface value.
  auto outer = errors::As<TestError>(r.Err);
  ASSERT_TRUE(outer);
  EXPECT_EQ(outer->Message, "m");
  auto inner = errors::As<TestError>(outer->Err);
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->Message, "inner");
  EXPECT_FALSE(inner->Err);
}

// Skipped values nested level in level: `open` opens one more level, `last` ends the innermost.
struct Nesting {
  // Label used in failure messages.
  const char* what;
  // Definitions in which Deep's type refers to itself, so any depth can be written.
  std::string defs;
  size_t base;  // levels open once the Deep field has begun (the top-level record is level 1)
  // Appended once for each level beyond base.
  std::string open;
  // Ends the innermost level; records need nothing here, since a record may end with its message.
  std::string last;
};

// Each kind is tried at exactly the limit, which must decode fully, and at one level beyond, which
// must fail with the nesting error.
TEST_F(DecoderTest, NestingDepth) {
  const Nesting cases[] = {
      {"records",
       StructDef(70, "Req", {{"Path", 6}, {"Deep", 80}}) + StructDef(80, "D", {{"D", 80}}), 2,
       Hex("01"), ""},
      {"lists", StructDef(70, "Req", {{"Path", 6}, {"Deep", 80}}) + SliceDef(80, "L", 80), 1,
       Hex("01"), Hex("00")},
      {"maps", StructDef(70, "Req", {{"Path", 6}, {"Deep", 80}}) + MapDef(80, "M", 6, 80), 1,
       Hex("01 00"), Hex("00")},
  };
  for (const Nesting& c : cases) {
    // For records base is 2, so a depth of 10000 appends 9998 opens: the top record and Deep's
    // record make 2 levels, and 9998 more make 10000.
    for (size_t depth : {kMaxNestingDepth, kMaxNestingDepth + 1}) {
      // Delta 1 reaches Path, with text a; another delta 1 reaches Deep, whose value follows.
      std::string body = B().I(70).X("01").S("a").X("01");
      for (size_t i = c.base; i < depth; ++i) body += c.open;
      body += c.last;
      Req r;
      Error err = DecodeReq(c.defs + Msg(body), &r);
      if (depth <= kMaxNestingDepth) {
        EXPECT_FALSE(err) << c.what << " " << depth << ": " << err.Text();
        // Path comes before the deep field, so its value proves the record was really decoded, not
        // just tolerated.
        EXPECT_EQ(r.Path, "a");
      } else {
        ASSERT_TRUE(err) << c.what << " " << depth;
        EXPECT_EQ(err.Text(), "invalid nesting depth") << c.what;
      }
    }
  }
}

// Interface values nest through TestError's Err field; these levels count toward the same limit as
// records, lists and maps.
TEST_F(DecoderTest, NestedInterfaceValuesAreBounded) {
  for (size_t depth : {kMaxNestingDepth, kMaxNestingDepth + 1}) {
    B body;
    body.I(70).X("09");
    // Each pass opens one more TestError value; depth - 1 of them plus the TextError below make
    // depth interface values in all.
    for (size_t i = 1; i < depth; ++i) body.S("test/testtypes.TestError").I(81).X("00 02");
    body.S("test/testtypes.TextError").X("0C 00 00").S("end");
    // One closing byte per TestError, innermost first; the byte after the loop ends Req.
    for (size_t i = 1; i < depth; ++i) body.X("00");
    body.X("00");
    Req r;
    Error err = DecodeReq(
        ReqDefs() + StructDef(81, "TestError", {{"Message", 6}, {"Err", 8}}) + Msg(body), &r);
    if (depth <= kMaxNestingDepth) {
      ASSERT_FALSE(err) << err.Text();
      // The TextError at the bottom of the chain carries end, so every level was read.
      EXPECT_EQ(errors::As<TextError>(r.Err)->value, "end");
    } else {
      ASSERT_TRUE(err);
      EXPECT_EQ(err.Text(), "invalid nesting depth");
    }
  }
}

// Hands out its input a few bytes at a time.
class TrickleReader final : public Reader {
 public:
  explicit TrickleReader(std::string data) : data_(std::move(data)) {}
  // Hands out at most 3 bytes per call, and 0 bytes without an error once the data is used up, so
  // the decoder must keep reading after short reads.
  Error Read(void* buf, size_t n, size_t* got) override {
    *got = std::min({n, data_.size() - pos_, size_t{3}});
    std::memcpy(buf, data_.data() + pos_, *got);
    pos_ += *got;
    reads_++;
    return Error();
  }
  size_t pos() const { return pos_; }

 private:
  std::string data_;
  size_t pos_ = 0;
  size_t reads_ = 0;
};

// The first decode shows that a text longer than the 4096-byte buffer is put together across many
// 3-byte reads. The second shows that reading stops within one buffer of the value's end.
TEST_F(DecoderTest, ReadsSmallChunksAndThroughItsBuffer) {
  std::string big(20000, 'x');  // longer than the read buffer
  // The trailing bytes must not disturb the single Decode.
  std::string input = ReqDefs() + Value(B().X("01").S(big).X("00")) + "trailing bytes";
  TrickleReader rd(input);
  Decoder dec(rd);
  Req r;
  ASSERT_FALSE(dec.Decode(kReqType, &r));
  EXPECT_EQ(r.Path, big);

  // Bytes after the value may be taken from the input, but no more than one buffer's worth.
  const std::string longer = input + std::string(10000, 'z');
  // MemoryReader keeps its position, so a read after Decode shows what the decoder left behind.
  MemoryReader mem(longer);
  Decoder dec2(mem);
  Req r2;
  ASSERT_FALSE(dec2.Decode(kReqType, &r2));
  char rest[1];
  size_t got = 0;
  // The 10000 extra bytes exceed one 4096-byte buffer, so at least one byte must still be there.
  ASSERT_FALSE(mem.Read(rest, 1, &got));
  EXPECT_EQ(got, 1u);
}

class ErrorReader final : public Reader {
 public:
  // Every read fails, so the first read of Decode already meets the error.
  Error Read(void*, size_t, size_t*) override { return errors::New("read /dev/stdin: boom"); }
};

// The reader's error must come back with its text unchanged, neither wrapped nor turned into EOF.
TEST_F(DecoderTest, ReadErrorsComeBackUnchanged) {
  ErrorReader rd;
  Decoder dec(rd);
  Req r;
  Error err = dec.Decode(kReqType, &r);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "read /dev/stdin: boom");
}

// Only the absence of crashes is checked; every result is discarded.
TEST_F(DecoderTest, ArbitraryBytesNeverCrash) {
  // A cheap, deterministic sweep: every prefix and single-byte change of a valid stream.
  Req r;
  r.Path = "/p";
  r.Committer = {"n", Time::Unix(k2001, 0, Zone::kUTC)};
  r.Tags = {"a"};
  r.People = {{"q", Time()}};
  r.Err = errors::Make<TestError>("m", errors::Make<TextError>("t"));
  StringWriter w;
  Encoder enc(w);
  ASSERT_FALSE(enc.Encode(kReqType, &r));
  const std::string good = w.data();
  // Every prefix, from empty to whole, so the input is cut at each byte position.
  for (size_t n = 0; n <= good.size(); ++n) {
    Req out;
    (void)DecodeReq(good.substr(0, n), &out);
  }
  for (size_t i = 0; i < good.size(); ++i) {
    // A few replacement values at each position, among them bytes that the Failures table shows to
    // begin multi-byte or out-of-range integers.
    for (int v : {0x00, 0x01, 0x7F, 0x80, 0xF8, 0xFF}) {
      std::string bad = good;
      bad[i] = static_cast<char>(v);
      Req out;
      (void)DecodeReq(bad, &out);
    }
  }
}

}  // namespace
}  // namespace platform::wire
// clang-format on
