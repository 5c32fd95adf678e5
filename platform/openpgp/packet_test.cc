#include "platform/openpgp/packet.h"

#include <gtest/gtest.h>

namespace platform::openpgp {
namespace {

using namespace std::string_literals;

TEST(PacketReaderTest, HeaderForms) {
  const std::string body300(300, 'x');
  struct Case {
    std::string name, data;
    uint8_t tag;
    std::string body;
  };
  const Case cases[] = {
      {"old, one-byte length",
       "\x88\x03"
       "abc"s,
       2, "abc"},
      {"old, two-byte length", "\xb5\x01\x2c"s + body300, 13, body300},
      {"old, four-byte length",
       "\x9a\x00\x00\x00\x02"
       "hi"s,
       6, "hi"},
      {"old, to the end",
       "\xb7"
       "rest of data"s,
       13, "rest of data"},
      {"new, one-byte length",
       "\xc2\x02"
       "ok"s,
       2, "ok"},
      {"new, two-byte length", "\xcd\xc0\x6c"s + body300, 13, body300},
      {"new, five-byte length",
       "\xc6\xff\x00\x00\x00\x01"
       "z"s,
       6, "z"},
      // Chunks of 2 and 1 bytes, then a final definite length of 3.
      {"new, partial lengths",
       "\xcb\xe1"
       "ab"
       "\xe0"
       "c"
       "\x03"
       "def"s,
       11, "abcdef"},
      {"new, empty body", "\xcd\x00"s, 13, ""},
  };
  for (const Case& c : cases) {
    PacketReader r(c.data);
    Packet p;
    ASSERT_FALSE(r.Next(&p)) << c.name;
    EXPECT_EQ(p.tag, c.tag) << c.name;
    EXPECT_EQ(p.body, c.body) << c.name;
    EXPECT_EQ(r.Next(&p), ErrEOF()) << c.name;
  }
}

TEST(PacketReaderTest, Failures) {
  struct Case {
    std::string data, want;
  };
  const Case cases[] = {
      {"", "EOF"},
      {"-----BEGIN PGP PRIVATE KEY BLOCK-----",
       "openpgp: invalid data: tag byte does not have MSB set"},
      {"\x88", "unexpected EOF"},
      {"\x88\x05"
       "abc",
       "unexpected EOF"},
      {"\x89\x00"s, "unexpected EOF"},
      {"\xc2\xc0", "unexpected EOF"},
      {"\xc2\xff\x00\x00"s, "unexpected EOF"},
      {"\xc2\xff\x7f\xff\xff\xff"
       "x",
       "unexpected EOF"},  // a length far beyond the data
      {"\xcb\xe1"
       "ab",
       "unexpected EOF"},  // no final chunk
      {"\xcb\xfe"
       "ab",
       "unexpected EOF"},  // a 1 GiB chunk is not there
      {"\x80\x00"s, "openpgp: invalid data: packet tag 0 is reserved"},
  };
  for (const Case& c : cases) {
    PacketReader r(c.data);
    Packet p;
    EXPECT_EQ(r.Next(&p).Text(), c.want) << testing::PrintToString(c.data);
  }
}

TEST(PacketReaderTest, UnreadGivesThePacketBack) {
  PacketReader r(
      "\xc2\x01"
      "a"
      "\xc2\x01"
      "b");
  Packet p;
  ASSERT_FALSE(r.Next(&p));
  r.Unread(std::move(p));
  ASSERT_FALSE(r.Next(&p));
  EXPECT_EQ(p.body, "a");
  ASSERT_FALSE(r.Next(&p));
  EXPECT_EQ(p.body, "b");
}

TEST(PacketWriterTest, NewFormatLengthsReadBack) {
  for (size_t n : {0, 1, 191, 192, 8383, 8384, 70000}) {
    std::string out;
    AppendPacketHeader(&out, PacketTag::kSignature, n);
    const size_t header = n < 192 ? 2 : n < 8384 ? 3 : 6;
    EXPECT_EQ(out.size(), header) << n;
    EXPECT_EQ(static_cast<uint8_t>(out[0]), 0xc2);
    out.append(n, 'x');
    PacketReader r(out);
    Packet p;
    ASSERT_FALSE(r.Next(&p)) << n;
    EXPECT_EQ(p.body.size(), n);
  }
}

TEST(PacketWriterTest, MPI) {
  struct Case {
    std::string value, want;
  };
  const Case cases[] = {
      {"\x01"s, "\x00\x01\x01"s},
      {"\x00\x00\x80\x00"s, "\x00\x10\x80\x00"s},  // leading zero bytes dropped
      {"\x40" + std::string(32, '\x11'), "\x01\x07\x40"s + std::string(32, '\x11')},
      {"", "\x00\x00"s},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendMPI(&out, c.value);
    EXPECT_EQ(out, c.want);
    ByteReader r(out);
    std::string_view v;
    ASSERT_FALSE(r.MPI(&v));
    EXPECT_EQ(r.size(), 0u);
  }
}

}  // namespace
}  // namespace platform::openpgp
