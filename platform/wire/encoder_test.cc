#include "platform/wire/encoder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/errors/error.h"
#include "platform/wire/decoder.h"
#include "platform/wire/wire_test_types.h"
#include "platform/wire/wire_testing.h"

// Byte layouts below are arranged by hand, a message part per line.
// clang-format off
namespace platform::wire {
namespace {

using namespace testtypes;  // NOLINT
using testing::B;
using testing::Hex;
using testing::InChildProcess;
using testing::Msg;
using testing::ToHex;

class EncoderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterTestTypes(); }
};

// Fails the first `failures` writes.
class FailingWriter final : public Writer {
 public:
  explicit FailingWriter(int failures) : failures_(failures) {}
  Error Write(const void* data, size_t n) override {
    if (failures_ > 0) {
      --failures_;
      return errors::New("write failed");
    }
    return inner.Write(data, n);
  }
  StringWriter inner;

 private:
  int failures_;
};

// The messages of a stream, split by their byte counts.
std::vector<std::string> Messages(std::string_view s) {
  std::vector<std::string> out;
  while (!s.empty()) {
    uint64_t n = static_cast<uint8_t>(s[0]);
    size_t head = 1;
    if (n >= 0x80) {
      size_t k = 256 - n;
      if (k > 8 || 1 + k > s.size()) break;  // not a count: the split ends
      n = 0;
      for (size_t i = 0; i < k; ++i) n = n << 8 | static_cast<uint8_t>(s[1 + i]);
      head += k;
    }
    out.emplace_back(s.substr(head, n));
    s.remove_prefix(std::min(s.size(), head + n));  // a count past the end ends the split
  }
  return out;
}

TEST_F(EncoderTest, RecordLayout) {
  // Numbered in a fresh process: Req 65, its fields' types depth first (Who 66, Time 67, the
  // list of texts 68, the list of Who 69 after its element type).
  std::string out = InChildProcess([] {
    Req r;
    r.Path = "/r";
    r.Count = 300;
    r.Delta = -65;
    r.Tags = {"a", ""};
    StringWriter w;
    Encoder enc(w);
    if (enc.Encode(kReqType, &r)) return std::string("encode failed");
    return w.data() + "|" + std::to_string(w.writes());
  });
  std::string defs =
      Msg(B().X("FF 81 03 01 01").S("Req").X("01 FF 82 00 01 09")
              .X("01").S("Path").X("01 0C 00")
              .X("01").S("Committer").X("01 FF 84 00")
              .X("01").S("Flag").X("01 02 00")
              .X("01").S("Count").X("01 06 00")
              .X("01").S("Delta").X("01 04 00")
              .X("01").S("Tags").X("01 FF 88 00")
              .X("01").S("Blob").X("01 0A 00")
              .X("01").S("People").X("01 FF 8A 00")
              .X("01").S("Err").X("01 10 00")
              .X("00 00")) +
      Msg(B().X("FF 83 03 01 01").S("Who").X("01 FF 84 00 01 02")
              .X("01").S("Name").X("01 0C 00")
              .X("01").S("When").X("01 FF 86 00")
              .X("00 00")) +
      Msg(B().X("FF 85 05 01 01").S("Time").X("01 FF 86 00 00 00")) +
      Msg(B().X("FF 87 02 01 01").S("[]string").X("01 FF 88 00 01 0C 00 00")) +
      Msg(B().X("FF 89 02 01 01").S("[]Who").X("01 FF 8A 00 01 FF 84 00 00"));
  // Empty fields are left out; the nested record is written although all its fields are empty;
  // list elements are written even when empty.
  std::string value = Msg(B().X("FF 82 01").S("/r").X("01 00 02 FE 01 2C 01 FF 81 01 02")
                              .S("a").S("").X("00"));
  EXPECT_EQ(ToHex(out), ToHex(defs + value + "|6"));
}

TEST_F(EncoderTest, InterfaceValueOfANamedText) {
  std::string out = InChildProcess([] {
    Req r;
    r.Err = errors::Make<TextError>("bad");
    StringWriter w;
    Encoder enc(w);
    if (enc.Encode(kReqType, &r)) return std::string("encode failed");
    return Messages(w.data()).back();
  });
  // No definition for a text type: its identifier 6, the byte count, delta 0 and the text.
  EXPECT_EQ(ToHex(out),
            ToHex(B().X("FF 82 02 00 07").S("test/testtypes.TextError").X("0C 05 00").S("bad")
                      .X("00").str()));
}

// The counted block of an interface value is built behind room for the longest count; the
// message around it is counted after that room is closed up. Block sizes on both sides of the
// steps in the count's length: 127 and 128 (one byte, two), 255 and 256 (two, three).
TEST_F(EncoderTest, CountsAroundBlocksOfEverySize) {
  for (size_t text : {125, 126, 252, 253}) {
    const std::string leaf(text, 'e');
    std::string out = InChildProcess([&] {
      Req r;
      r.Err = errors::Make<TextError>(leaf);
      StringWriter w;
      Encoder enc(w);
      if (enc.Encode(kReqType, &r) || enc.Encode(kReqType, &r)) return std::string("encode failed");
      return w.data();
    });
    std::vector<std::string> messages = Messages(out);
    ASSERT_EQ(messages.size(), 7u) << text;
    std::string value = B().X("FF 82 02 00 07").S("test/testtypes.TextError").X("0C")
                            .Counted(B().X("00").S(leaf)).X("00");
    EXPECT_EQ(ToHex(messages[5]), ToHex(value)) << text;
    EXPECT_EQ(ToHex(messages[6]), ToHex(value)) << text;

    MemoryReader rd(out);
    Decoder dec(rd);
    for (int i = 0; i < 2; ++i) {
      Req back;
      Error err = dec.Decode(kReqType, &back);
      ASSERT_FALSE(err) << text << ": " << err.Text();
      auto got = errors::As<TextError>(back.Err);
      ASSERT_TRUE(got) << text;
      EXPECT_EQ(got->value, leaf) << text;
    }
    Req none;
    Error err = dec.Decode(kReqType, &none);
    ASSERT_TRUE(err) << text;
    EXPECT_EQ(err.Text(), "EOF") << text;
  }
}

TEST_F(EncoderTest, ErrorsOfTheEncoder) {
  StringWriter w;
  Encoder enc(w);
  Req r;
  r.Err = errors::Make<Unregistered>();
  Error err = enc.Encode(kReqType, &r);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(),
            "wire: type not registered for interface: platform::wire::testtypes::Unregistered");

  Hidden h;
  err = enc.Encode(kHiddenType, &h);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "wire: type testtypes.Hidden has no exported fields");

  Who who;
  who.When = timestamp::Time::UnixFixed(0, 0, -60);
  err = enc.Encode(kWhoType, &who);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "Time.MarshalBinary: unexpected zone offset");
  // A call that fails writes nothing, not even the definitions it would have needed.
  EXPECT_EQ(w.writes(), 0u);
}

TEST_F(EncoderTest, UnwrittenDefinitionIsWrittenAgain) {
  FailingWriter w(1);
  Encoder enc(w);
  Who who;
  who.Name = "n";
  Error err = enc.Encode(kWhoType, &who);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "write failed");
  ASSERT_FALSE(enc.Encode(kWhoType, &who));
  ASSERT_FALSE(enc.Encode(kWhoType, &who));
  // Who, then Time (its field's type), then two values; every message in one write.
  EXPECT_EQ(Messages(w.inner.data()).size(), 4u);
  EXPECT_EQ(w.inner.writes(), 4u);

  MemoryReader rd(w.inner.data());
  Decoder dec(rd);
  for (int i = 0; i < 2; ++i) {
    Who back;
    ASSERT_FALSE(dec.Decode(kWhoType, &back));
    EXPECT_EQ(back.Name, "n");
  }
}

}  // namespace
}  // namespace platform::wire
// clang-format on
