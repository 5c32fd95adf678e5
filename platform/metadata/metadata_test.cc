/*
 * Checks that absent metadata reads as nothing, that keys come back lowered with the original
 * spelling gone, and that changing a read copy leaves the context's metadata as stored.
 */
#include "platform/metadata/metadata.h"

#include <gtest/gtest.h>

namespace platform::metadata {
namespace {

TEST(MetadataTest, ReadersGetLowerCasedCopies) {
  auto base = context::Context::Background();
  EXPECT_FALSE(FromIncomingContext(base).has_value());
  auto ctx = NewIncomingContext(base, MD{{"Korrin-Feature-X", {"true"}}, {"k", {"a", "b"}}});
  auto md = FromIncomingContext(ctx);
  ASSERT_TRUE(md.has_value());
  EXPECT_EQ((*md)["korrin-feature-x"], std::vector<std::string>{"true"});
  EXPECT_EQ(md->count("Korrin-Feature-X"), 0u);
  (*md)["k"].push_back("c");
  EXPECT_EQ((*FromIncomingContext(ctx))["k"].size(), 2u);
}

}  // namespace
}  // namespace platform::metadata
