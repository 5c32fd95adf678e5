/*
 * Tests the integer encodings against hand-written bytes at the length boundaries and the
 * extremes, and checks that ZigZag round-trips each signed case.
 */
#include "platform/wire/primitives.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/wire/wire_testing.h"

namespace platform::wire {
namespace {

using testing::Hex;

TEST(PrimitivesTest, Uint) {
  struct Case {
    uint64_t v;
    std::string hex;
  };
  // 127 is the largest one-byte value. 300 is 0x012C, two bytes, so its count byte is 256-2 = FE.
  const Case cases[] = {
      {0, "00"},
      {127, "7F"},
      {128, "FF 80"},
      {300, "FE 01 2C"},
      {uint64_t{1} << 33, "FB 02 00 00 00 00"},
      {std::numeric_limits<uint64_t>::max(), "F8 FF FF FF FF FF FF FF FF"},
  };
  for (const Case& c : cases) {
    std::string b;
    AppendUint(b, c.v);
    EXPECT_EQ(b, Hex(c.hex)) << c.v;
  }
}

TEST(PrimitivesTest, Int) {
  struct Case {
    int64_t v;
    std::string hex;
  };
  // -65 zigzags to 2*65-1 = 129, which is above 127, so it is written as FF 81. The int64 minimum
  // maps to all ones, which takes eight bytes.
  const Case cases[] = {
      {0, "00"},
      {6, "0C"},
      {8, "10"},
      {65, "FF 82"},
      {-65, "FF 81"},
      {-1, "01"},
      {std::numeric_limits<int64_t>::min(), "F8 FF FF FF FF FF FF FF FF"},
  };
  for (const Case& c : cases) {
    std::string b;
    AppendInt(b, c.v);
    EXPECT_EQ(b, Hex(c.hex)) << c.v;
    EXPECT_EQ(UnZigZag(ZigZag(c.v)), c.v);
  }
}

}  // namespace
}  // namespace platform::wire
