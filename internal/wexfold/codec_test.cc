/*
 * Checks the boundary codec byte for byte: results are encoded in a child process and compared
 * with layouts built by hand, then decoded back, and requests are read from the service's layout
 * and written again identically. Written runs one encoder per child and reports the bytes together
 * with the number of writes each result took, which shows how definitions and values are grouped
 * into messages. RefusesOneWrite makes one write fail, to check that definitions whose write was
 * refused are sent again. Chain frees deep error chains level by level. CodecTest calls Init once
 * per suite, before any test encodes or decodes.
 */
#include "internal/wexfold/codec.h"

#include <gtest/gtest.h>

#include <functional>

#include "internal/wexfold/serializable_error.h"
#include "platform/errors/errorf.h"
#include "platform/wire/wire_testing.h"

// Byte layouts below are arranged by hand, a message part per line.
// clang-format off
namespace korrin::wexfold {
namespace {

namespace wire = platform::wire;
using platform::errors::Make;
using platform::timestamp::Time;
using platform::timestamp::Zone;
using wire::testing::B;
using wire::testing::Hex;
using wire::testing::InChildProcess;
using wire::testing::Msg;
using wire::testing::ToHex;

// Forty characters long, which is why its count in the result value is 0x28.
const char kID[] = "0123456789abcdef0123456789abcdef01234567";
// Registration names are kRegistrationPath, a dot and the type name; an interface value puts one
// of them in front of its concrete value.
const char kWrapName[] = "korrin/internal/wexfold.wrapError";
const char kConflictName[] = "korrin/internal/wexfold.ConflictingFilesError";

class CodecTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. Init may be called again without effect, so
  // other suites calling it do no harm.
  static void SetUpTestSuite() { Init(); }
};

// What a fresh process writes for the results, one encoder, all results in turn. This test
// process itself never encodes, so every child numbers from 65.
std::string Written(std::vector<Result> results, std::vector<size_t>* writes = nullptr) {
  // The lambda runs in a child process and the string it returns comes back as out; no encoder
  // state survives into the next call.
  std::string out = InChildProcess([&] {
    wire::StringWriter w;
    wire::Encoder enc(w);
    std::string all;
    for (const Result& r : results) {
      // The writer counts Write calls, so the difference is the number of writes this one result
      // took.
      size_t before = w.writes();
      if (Error err = EncodeResult(enc, r)) return "error: " + err.Text();
      all += std::to_string(w.writes() - before) + ",";
    }
    return all + "|" + w.data();
  });
  // The counts hold only digits and commas, so the first bar is always the separator, even when
  // the encoded bytes contain one.
  size_t bar = out.find('|');
  if (bar == std::string::npos) return out;
  if (writes != nullptr) {
    std::string counts = out.substr(0, bar);
    // Every count is followed by a comma, so find never returns npos inside the loop; for "3,1,"
    // it pushes 3, then 1.
    for (size_t pos = 0; pos < counts.size();) {
      size_t comma = counts.find(',', pos);
      writes->push_back(std::stoul(counts.substr(pos, comma - pos)));
      pos = comma + 1;
    }
  }
  // Everything after the first bar is the encoded stream, whatever bytes it holds.
  return out.substr(bar + 1);
}

// The Result definition message as the executable writes it first. It is 42 bytes, and every
// expected output below begins with it.
const std::string kResultDef = Hex(
    "29 FF 81 03 01 01 06 52 65 73 75 6C 74 01 FF 82 00 01 02 01 08 43 6F 6D 6D 69 74 49 44 01 0C "
    "00 01 03 45 72 72 01 10 00 00 00");

// Has no leading count of its own. Callers either append it with Raw inside the message that
// carries the registration name, or wrap it in Msg.
std::string WrapErrorDef() {
  return B().X("FF 83 03 01 01").S("wrapError").X("01 FF 84 00 01 02 01").S("Message")
      .X("01 0C 00 01").S("Err").X("01 10 00 00 00");
}

TEST_F(CodecTest, ResultWithCommitID) {
  std::vector<size_t> writes;
  std::string out = Written({Result{kID, Error()}}, &writes);
  // 42 bytes of definition plus a 46-byte value: 5 bytes of header and count, the 40-byte ID, and
  // a closing 0.
  EXPECT_EQ(out.size(), 88u);
  EXPECT_EQ(ToHex(out), ToHex(kResultDef + Hex("2D FF 82 01 28") + kID + Hex("00")));
  // One write for the definition and one for the value, two in all.
  EXPECT_EQ(writes, std::vector<size_t>{2});
}

TEST_F(CodecTest, ResultWithoutCommitID) {
  std::string out = Written({Result{}});
  // An empty Result sends a value message with no fields after the definition.
  EXPECT_EQ(ToHex(out), ToHex(kResultDef + Hex("03 FF 82 00")));
}

TEST_F(CodecTest, ConflictWrappedWithAMessage) {
  Error conflict = Make<ConflictingFilesError>(std::vector<std::string>{"P"});
  std::vector<size_t> writes;
  std::string out = Written({Result{"", Make<wrapError>("M", conflict)}}, &writes);
  // The cause's name and the definitions of its types go inside the value message, in the counted
  // blocks block_a, block_b and block_c, not in messages of their own.
  std::string block_a = B().X("01").S("M").X("01").S(kConflictName)
                            .X("FF 85 03 01 01").S("ConflictingFilesError")
                            .X("01 FF 86 00 01 01 01").S("ConflictingFiles")
                            .X("01 FF 88 00 00 00");
  std::string block_b = B().X("FF 87 02 01 01").S("[]string").X("01 FF 88 00 01 0C 00 00");
  std::string block_c = B().X("FF 86").Counted(B().X("01 01").S("P").X("00")).X("00");
  std::string want = kResultDef +
                     Msg(B().X("FF 82 02").S(kWrapName).Raw(WrapErrorDef())) +
                     Msg(B().X("FF 84").Counted(block_a).Counted(block_b).Counted(block_c)
                             .X("00"));
  EXPECT_EQ(ToHex(out), ToHex(want));
  // Three writes: the Result definition, the message that registers wrapError, and the value.
  EXPECT_EQ(writes, std::vector<size_t>{3});

  // And it reads back as it was.
  wire::MemoryReader rd(out);
  wire::Decoder dec(rd);
  Result back;
  ASSERT_FALSE(DecodeResult(dec, &back));
  // Reading back needs the same registrations as writing; the fixture's Init provides them.
  EXPECT_TRUE(back == (Result{"", Make<wrapError>("M", conflict)}));
}

TEST_F(CodecTest, WrapErrorsWithoutFurtherDefinitions) {
  // Without a cause; and nested: the inner wrapError adds no definition.
  std::string plain = Written({Result{"", Make<wrapError>("M", Error())}});
  EXPECT_EQ(ToHex(plain),
            ToHex(kResultDef + Msg(B().X("FF 82 02").S(kWrapName).Raw(WrapErrorDef())) +
                  Msg(B().X("FF 84").Counted(B().X("01").S("M").X("00")).X("00"))));

  // The inner wrapError reuses the definition the outer one sent, so WrapErrorDef appears once.
  std::string nested =
      Written({Result{"", Make<wrapError>("M1", Make<wrapError>("M2", Error()))}});
  EXPECT_EQ(ToHex(nested),
            ToHex(kResultDef + Msg(B().X("FF 82 02").S(kWrapName).Raw(WrapErrorDef())) +
                  Msg(B().X("FF 84")
                          .Counted(B().X("01").S("M1").X("01").S(kWrapName).X("FF 84")
                                       .Counted(B().X("01").S("M2").X("00"))
                                       .X("00"))
                          .X("00"))));
}

TEST_F(CodecTest, EdgesOfTheEncoder) {
  // Result 65, then the error type 66; a list of texts after its record.
  struct Case {
    const char* what;
    Error err;
    std::string want;  // the messages after the result's definition
  };
  const std::string empty_list_def = B().X("FF 83 03 01 01").S("ConflictingFilesError")
                                         .X("01 FF 84 00 01 01 01").S("ConflictingFiles")
                                         .X("01 FF 86 00 00 00");
  // Each case has its own child, so the result is numbered 65 and the first error type 66 in every
  // case.
  const Case cases[] = {
      {"conflict without paths", Make<ConflictingFilesError>(),
       Msg(B().X("FF 82 02").S(kConflictName).Raw(empty_list_def)) +
           Msg(B().X("FF 85 02 01 01").S("[]string").X("01 FF 86 00 01 0C 00 00")) +
           Msg(Hex("FF 84 01 00 00"))},
      {"has conflicts", Make<HasConflictsError>(),
       Msg(B().X("FF 82 02").S("korrin/internal/wexfold.HasConflictsError")
               .X("FF 83 03 01 01").S("HasConflictsError").X("01 FF 84 00 00 00")) +
           Msg(Hex("FF 84 01 00 00"))},
      {"invalid argument", Make<InvalidArgumentError>("bad"),
       Msg(B().X("FF 82 02").S("korrin/internal/wexfold.InvalidArgumentError")
               .X("0C 05 00").S("bad").X("00"))},
      // Counts beyond one byte, written out: the message 311 bytes, the value 305, the text 300.
      {"error text of 300 bytes", Make<wrapError>(std::string(300, 'x'), Error()),
       Msg(B().X("FF 82 02").S(kWrapName).Raw(WrapErrorDef())) +
           Hex("FE 01 37 FF 84 FE 01 31 01 FE 01 2C") + std::string(300, 'x') + Hex("00 00")},
  };
  // Only the bytes after kResultDef differ between cases.
  for (const Case& c : cases) {
    std::string out = Written({Result{"", c.err}});
    EXPECT_EQ(ToHex(out), ToHex(kResultDef + c.want)) << c.what;
  }
}

TEST_F(CodecTest, SecondResultWritesNoDefinitions) {
  Error err = Make<wrapError>("M", Make<ConflictingFilesError>(std::vector<std::string>{"P"}));
  // once gives the length of the first result's output, which must also be the start of twice.
  std::string once = Written({Result{"", err}});
  std::vector<size_t> writes;
  std::string twice = Written({Result{"", err}, Result{"", err}}, &writes);
  ASSERT_EQ(twice.substr(0, once.size()), once);
  // The second result takes one write, because all its types are already defined on this encoder.
  EXPECT_EQ(writes, (std::vector<size_t>{3, 1}));
  EXPECT_EQ(ToHex(twice.substr(once.size())),
            ToHex(Msg(B().X("FF 82 02").S(kWrapName).X("FF 84")
                          .Counted(B().X("01").S("M").X("01").S(kConflictName).X("FF 86")
                                       .Counted(B().X("01 01").S("P").X("00"))
                                       .X("00"))
                          .X("00"))));
}

TEST_F(CodecTest, UnwritableResultWritesNothing) {
  // An error that the encoding cannot carry fails the call before anything is written, wherever
  // it sits; what the executable writes instead then goes out whole and reads back.
  const Error plain = platform::errors::New("plain");
  // The unsupported error is tried both at the top and as the cause of a wrapError.
  for (const Error& err : {plain, Make<wrapError>("M", plain)}) {
    std::string out = InChildProcess([&] {
      wire::StringWriter w;
      wire::Encoder enc(w);
      Error first = EncodeResult(enc, Result{"", err});
      if (!first) return std::string("first: written");
      // A failed call must leave no partial output, not even definitions.
      if (w.writes() != 0) return "first: " + std::to_string(w.writes()) + " writes";
      // The same encoder must still work after the failure; SerializableError gives a form that
      // the encoding accepts.
      if (Error second = EncodeResult(enc, Result{"", SerializableError(err)})) {
        return "second: " + second.Text();
      }
      return first.Text() + "|" + w.data();
    });
    size_t bar = out.find('|');
    ASSERT_NE(bar, std::string::npos) << err.Text() << ": " << out;
    // rfind with position 0 tests only whether the text starts with this prefix.
    EXPECT_EQ(out.rfind("wire: type not registered for interface: ", 0), 0u) << out;
    const std::string written = out.substr(bar + 1);
    wire::MemoryReader rd(written);
    wire::Decoder dec(rd);
    Result back;
    Error read = DecodeResult(dec, &back);
    ASSERT_FALSE(read) << err.Text() << ": " << read.Text();
    // The reader sees exactly the substitute, with no sign of the refused attempt.
    EXPECT_TRUE(back == (Result{"", SerializableError(err)})) << err.Text();
  }
}

// Refuses one write, the n-th, and keeps the others.
class RefusesOneWrite final : public wire::Writer {
 public:
  // Calls are counted from 1, so n of 0 refuses nothing until the counter wraps.
  explicit RefusesOneWrite(size_t n) : n_(n) {}
  Error Write(const void* data, size_t size) override {
    if (++calls_ == n_) return platform::errors::New("write refused");
    // Accepted bytes collect in inner, which is public so that tests can read them back.
    return inner.Write(data, size);
  }
  // Holds only the accepted writes, so a refused message leaves no bytes in the stream.
  wire::StringWriter inner;

 private:
  size_t n_;
  size_t calls_ = 0;
};

TEST_F(CodecTest, DefinitionsOfAnUnwrittenResultAreWrittenAgain) {
  // The first result defines Result and wrapError in three writes. The second is one message
  // that also carries the definitions of its cause's types; it is refused, so the third result
  // must carry them again.
  const Error conflict = Make<ConflictingFilesError>(std::vector<std::string>{"P"});
  std::string out = InChildProcess([&] {
    // Writes 1 to 3 belong to the first result, so the fourth, refused, is the second result's
    // single message.
    RefusesOneWrite w(4);
    wire::Encoder enc(w);
    if (Error err = EncodeResult(enc, Result{"", Make<wrapError>("M", Error())})) {
      return "first: " + err.Text();
    }
    // Success here means the refusal was not reported.
    if (!EncodeResult(enc, Result{"", Make<wrapError>("M", conflict)})) {
      return std::string("second: written");
    }
    if (Error err = EncodeResult(enc, Result{"", Make<wrapError>("M", conflict)})) {
      return "third: " + err.Text();
    }
    return w.inner.data();
  });
  wire::MemoryReader rd(out);
  wire::Decoder dec(rd);
  Result first, third;
  // The refused result left nothing in the stream, so the next result decoded is the third.
  ASSERT_FALSE(DecodeResult(dec, &first)) << out;
  Error err = DecodeResult(dec, &third);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_TRUE(third == (Result{"", Make<wrapError>("M", conflict)}));
}

// The request as the service writes it (its own numbering from 65).
std::string RequestDefs() {
  // The RebaseCommand definition, with its eight fields in wire order; Committer refers to the
  // Signature type defined in the next message.
  std::string m1 = B().X("FF 81 03 01 01").S("RebaseCommand").X("01 FF 82 00 01 08")
                       .X("01").S("Repository").X("01 0C 00")
                       .X("01").S("Committer").X("01 FF 84 00")
                       .X("01").S("BranchName").X("01 0C 00")
                       .X("01").S("UpstreamRevision").X("01 0C 00")
                       .X("01").S("CommitID").X("01 0C 00")
                       .X("01").S("UpstreamCommitID").X("01 0C 00")
                       .X("01").S("SkipEmptyCommits").X("01 02 00")
                       .X("01").S("SigningKey").X("01 0C 00")
                       .X("00 00");
  std::string m2 = B().X("FF 83 03 01 01").S("Signature").X("01 FF 84 00 01 03")
                       .X("01").S("Name").X("01 0C 00")
                       .X("01").S("Email").X("01 0C 00")
                       .X("01").S("When").X("01 FF 86 00")
                       .X("00 00");
  // The Time definition is written as raw hex, count included.
  return Msg(m1) + Msg(m2) + Hex("10 FF 85 05 01 01 04 54 69 6D 65 01 FF 86 00 00 00");
}

// The binary form of the time given to WorkedRequest's committer; it appears inside RequestValue.
const char kWhen2001[] = "01 00 00 00 0E B2 0D 7A 72 00 00 00 00 FF FF";

std::string RequestValue() {
  // Fields left at their zero value (UpstreamRevision, CommitID, SigningKey) do not appear in the
  // value.
  return Msg(B().X("FF 82 01 02 2F 72 01 01 01 41 01 01 65 01 0F").X(kWhen2001)
                 .X("00 01 01 62 03 28").Raw(kID).X("01 01 00"));
}

// The request the bytes above stand for; any field not set here keeps its default.
RebaseCommand WorkedRequest() {
  RebaseCommand want;
  want.Repository = "/r";
  want.Committer = {"A", "e", Time::Unix(981173106, 0, Zone::kUTC)};
  want.BranchName = "b";
  want.UpstreamCommitID = kID;
  want.SkipEmptyCommits = true;
  return want;
}

TEST_F(CodecTest, WorkedRequest) {
  const std::string input = RequestDefs() + RequestValue();
  ASSERT_EQ(ToHex(input.substr(0, 2)), "ff a3");  // message 1 holds 163 bytes
  ASSERT_EQ(static_cast<uint8_t>(input[165]), 0x34);  // message 2 holds 52
  ASSERT_EQ(ToHex(input.substr(input.size() - 80, 1)), "4f");  // the value holds 79

  wire::MemoryReader rd(input);
  wire::Decoder dec(rd);
  RebaseCommand cmd;
  ASSERT_FALSE(DecodeRebaseCommand(dec, &cmd));
  EXPECT_EQ(cmd, WorkedRequest());

  // Encoding in a fresh child numbers the types as the service does, so the output must equal
  // input exactly.
  std::string out = InChildProcess([] {
    wire::StringWriter w;
    wire::Encoder enc(w);
    if (Error err = EncodeRebaseCommand(enc, WorkedRequest())) return err.Text();
    return w.data();
  });
  EXPECT_EQ(ToHex(out), ToHex(input));
}

TEST_F(CodecTest, RequestAfterARefusedWrite) {
  // The request's definition goes out, the nested record's is refused: the next request carries
  // the definitions of every nested type again.
  std::string out = InChildProcess([] {
    // The first write, the RebaseCommand definition, goes out; the second, the nested types'
    // definitions, is refused.
    RefusesOneWrite w(2);
    wire::Encoder enc(w);
    if (!EncodeRebaseCommand(enc, WorkedRequest())) return std::string("first: written");
    if (Error err = EncodeRebaseCommand(enc, WorkedRequest())) return "second: " + err.Text();
    return w.inner.data();
  });
  wire::MemoryReader rd(out);
  wire::Decoder dec(rd);
  RebaseCommand cmd;
  // Only the second request is complete in the stream, and the first complete request decoded must
  // equal WorkedRequest.
  Error err = DecodeRebaseCommand(dec, &cmd);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(cmd, WorkedRequest());
}

TEST_F(CodecTest, RequestEdges) {
  // The service's definitions in variants; the value fields as far as the variant has them.
  auto request = [](std::string def, std::string value) { return Msg(def) + Msg(value); };
  const std::string sig = Msg(B().X("FF 83 03 01 01").S("Signature").X("01 FF 84 00 01 03")
                                  .X("01").S("Name").X("01 0C 00")
                                  .X("01").S("Email").X("01 0C 00")
                                  .X("01").S("When").X("01 FF 86 00")
                                  .X("00 00")) +
                          Hex("10 FF 85 05 01 01 04 54 69 6D 65 01 FF 86 00 00 00");
  struct Case {
    const char* what;
    std::string input;
    std::string err;
    RebaseCommand want;
  };
  RebaseCommand branch_only;
  branch_only.BranchName = "b";
  // The expected result of the case whose record name differs: the Extra field is skipped and only
  // BranchName and SigningKey are set.
  RebaseCommand branch_key;
  branch_key.BranchName = "b";
  branch_key.SigningKey = "/k";
  // A committer whose zero time was left out decodes with only the name set.
  RebaseCommand with_committer;
  with_committer.Committer.Name = "A";
  // An empty stream gives "EOF", while a stream that ends after the definitions gives "unexpected
  // EOF".
  const Case cases[] = {
      {"empty input", "", "EOF", {}},
      {"definitions only", RequestDefs(), "unexpected EOF", {}},
      {"a field the record lacks, another name, no ending 0",
       request(B().X("FF 81 03 01 01").S("Rebase2").X("01 FF 82 00 01 03")
                   .X("01").S("Extra").X("01 10 00")
                   .X("01").S("BranchName").X("01 0C 00")
                   .X("01").S("SigningKey").X("01 0C 00")
                   .X("00 00"),
               B().X("FF 82 01").S("x/not.Registered").X("0C 05 00").S("abc")
                   .X("01").S("b").X("01").S("/k")),
       "", branch_key},
      {"SkipEmptyCommits as unsigned",
       request(B().X("FF 81 03 01 01").S("RebaseCommand").X("01 FF 82 00 01 01")
                   .X("01").S("SkipEmptyCommits").X("01 06 00").X("00 00"),
               Hex("FF 82 00")),
       "wire: wrong type (bool) for received field RebaseCommand.SkipEmptyCommits", {}},
      {"Committer of a type never defined",
       request(B().X("FF 81 03 01 01").S("RebaseCommand").X("01 FF 82 00 01 01")
                   .X("01").S("Committer").X("01").I(70).X("00 00 00"),
               Hex("FF 82 00")),
       "wire: unknown type id or corrupted data", {}},
      {"no field in common",
       request(B().X("FF 81 03 01 01").S("RebaseCommand").X("01 FF 82 00 01 01")
                   .X("01").S("repository").X("01 0C 00").X("00 00"),
               Hex("FF 82 00")),
       "wire: type mismatch: no fields matched compiling decoder for wexfold.RebaseCommand", {}},
      {"zero time left out",
       Msg(B().X("FF 81 03 01 01").S("RebaseCommand").X("01 FF 82 00 01 01")
               .X("01").S("Committer").X("01 FF 84 00").X("00 00")) +
           sig + Msg(Hex("FF 82 01 01 01 41 00 00")),
       "", with_committer},
      {"When as a record",
       Msg(B().X("FF 81 03 01 01").S("RebaseCommand").X("01 FF 82 00 01 01")
               .X("01").S("Committer").X("01 FF 84 00").X("00 00")) +
           Msg(B().X("FF 83 03 01 01").S("Signature").X("01 FF 84 00 01 01")
                   .X("01").S("When").X("01 FF 86 00").X("00 00")) +
           Msg(B().X("FF 85 03 01 01").S("Time").X("01 FF 86 00 01 01")
                   .X("01").S("Wall").X("01 06 00").X("00 00")) +
           Msg(Hex("FF 82 01 00 00")),
       "wire: wrong type (timestamp.Time) for received field Signature.When", {}},
  };
  for (const Case& c : cases) {
    wire::MemoryReader rd(c.input);
    wire::Decoder dec(rd);
    RebaseCommand cmd;
    Error err = DecodeRebaseCommand(dec, &cmd);
    // An empty expected error means the case must decode and equal want.
    if (c.err.empty()) {
      ASSERT_FALSE(err) << c.what << ": " << err.Text();
      EXPECT_EQ(cmd, c.want) << c.what;
    } else {
      ASSERT_TRUE(err) << c.what;
      EXPECT_EQ(err.Text(), c.err) << c.what;
    }
  }
}

TEST_F(CodecTest, ResultErrorsThatCannotBeRead) {
  // Built from kRegistrationPath, so they match names that Init registers.
  const std::string empty = std::string(kRegistrationPath) + ".EmptyError";
  const std::string invalid = std::string(kRegistrationPath) + ".InvalidArgumentError";
  struct Case {
    const char* what;
    std::string err_field;  // the bytes of Err after its field delta
    std::string err;
  };
  const Case cases[] = {
      {"record error of a type never defined", B().S(empty).I(70).X("01 00"),
       "wire: unknown type id or corrupted data"},
      {"text error of a type never defined", B().S(invalid).I(70).X("03 00 01 61"),
       "wire: unknown type id or corrupted data"},
      // The byte count comes before the concrete identifier is looked at.
      {"identifier beyond 32 bits, then a bad count", B().S(empty).I(int64_t{1} << 32).X("F7"),
       "wire: encoded unsigned integer out of range"},
  };
  for (const Case& c : cases) {
    // Each case is a Result value whose only field is Err, after the usual definition.
    std::string input = kResultDef + Msg(B().X("FF 82 02").Raw(c.err_field).X("00"));
    wire::MemoryReader rd(input);
    wire::Decoder dec(rd);
    Result r;
    Error err = DecodeResult(dec, &r);
    ASSERT_TRUE(err) << c.what;
    EXPECT_EQ(err.Text(), c.err) << c.what;
  }
}

// A result and its wrapErrors nest one level deeper than the chain, so levels is one below
// kMaxNestingDepth.
TEST_F(CodecTest, DeepChainOfResults) {
  // The deepest chain a reader accepts is built and torn down without running out of stack.
  const size_t levels = wire::kMaxNestingDepth - 1;
  B body;
  body.X("FF 82 02");
  for (size_t i = 0; i < levels; ++i) body.S(kWrapName).X("FF 84 00 01").S("m").X("01");
  body.X("00");
  for (size_t i = 0; i < levels; ++i) body.X("00");
  body.X("00");
  std::string input = kResultDef + Msg(WrapErrorDef()) + Msg(body);
  wire::MemoryReader rd(input);
  wire::Decoder dec(rd);
  Result r;
  Error err = DecodeResult(dec, &r);
  ASSERT_FALSE(err) << err.Text();
  size_t depth = 0;
  for (Error e = r.Err; e; e = e.Unwrap()) ++depth;
  EXPECT_EQ(depth, levels);
  Error serialisable = SerializableError(r.Err);
  // The text of the whole deep chain is that of its top message.
  EXPECT_EQ(serialisable.Text(), "m");
}

// Holds a chain of errors and releases it from the outermost level inwards, one level at a time,
// so that no destructor recurses through it.
class Chain {
 public:
  // The chain moves in, so Chain may hold its only handle.
  explicit Chain(Error err) : err_(std::move(err)) {}
  // wrapErrors as deep as levels, the innermost without a cause.
  static Chain Wraps(size_t levels) {
    Error err;
    // The innermost level wraps an empty Error.
    for (size_t i = 0; i < levels; ++i) err = Make<wrapError>("m", err);
    return Chain(err);
  }
  // With copying deleted, only one Chain tears a chain down. Wraps still returns by value, because
  // a prvalue needs no copy.
  Chain(const Chain&) = delete;
  ~Chain() {
    // Every level is first held here, so freeing one level never frees its cause; each is then the
    // last handle in turn, from the outermost in.
    std::vector<Error> levels;
    for (Error e = err_; e; e = e.Unwrap()) levels.push_back(e);
    err_ = Error();
    for (Error& e : levels) e = Error();
  }
  const Error& err() const { return err_; }
  size_t depth() const {
    size_t n = 0;
    for (Error e = err_; e; e = e.Unwrap()) ++n;
    return n;
  }

 private:
  Error err_;
};

// Each case builds its chain in the parent, which outlives the child process.
TEST_F(CodecTest, DeepChainsOfErrors) {
  // The result and its errors nest as deep as a reader accepts, and no deeper: a deeper one is
  // refused before anything is written, without the encoder recursing through it.
  struct Case {
    size_t levels;
    std::string err;
  };
  // The exact text the encoder gives when the depth is exceeded.
  const std::string too_deep = "wire: value nested more than 10000 levels deep";
  const Case cases[] = {
      {wire::kMaxNestingDepth - 1, ""},
      {wire::kMaxNestingDepth, too_deep},
      {20000, too_deep},
  };
  for (const Case& c : cases) {
    Chain chain = Chain::Wraps(c.levels);
    std::string out = InChildProcess([&] {
      wire::StringWriter w;
      wire::Encoder enc(w);
      if (Error err = EncodeResult(enc, Result{"", chain.err()})) {
        // The suffix makes the comparison fail if a refused chain wrote anything.
        return err.Text() + (w.writes() > 0 ? " (written)" : "");
      }
      return "|" + w.data();
    });
    if (!c.err.empty()) {
      EXPECT_EQ(out.substr(0, 100), c.err) << c.levels;
      continue;
    }
    ASSERT_EQ(out.substr(0, 1), "|") << out.substr(0, 100);
    const std::string written = out.substr(1);
    wire::MemoryReader rd(written);
    wire::Decoder dec(rd);
    Result r;
    Error err = DecodeResult(dec, &r);
    ASSERT_FALSE(err) << err.Text();
    // r.Err is cleared right away, so back holds the decoded chain alone and frees it level by
    // level.
    Chain back(r.Err);
    r.Err = Error();
    EXPECT_EQ(back.depth(), c.levels);
  }
}

}  // namespace
}  // namespace korrin::wexfold
// clang-format on
